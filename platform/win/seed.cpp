#include "platform/win/seed.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace win {

namespace {

// splitmix64's finaliser: every input bit reaches every output bit.
uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Calls so far, from every thread: importers may be created on several at
// once, and each call must still count once. Lock-free on every target,
// the 32-bit Windows one included: no lock, and no runtime call.
std::atomic<uint64_t> calls{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

}  // namespace

uint64_t UnpredictableBits() noexcept {
    // Where this module and its stack were placed, and how many calls came
    // before, from the process itself.
    int local = 0;
    uint64_t bits = Mix(reinterpret_cast<uintptr_t>(&local) ^ (reinterpret_cast<uintptr_t>(&calls) << 17) ^
                        ((calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull));
#ifdef _WIN32
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    bits = Mix(bits ^ static_cast<uint64_t>(counter.QuadPart));
    bits = Mix(bits ^ (uint64_t{GetCurrentProcessId()} << 32 | GetTickCount()));
#else
    uint64_t entropy = 0;
    if (getentropy(&entropy, sizeof entropy) == 0) bits = Mix(bits ^ entropy);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    bits = Mix(bits ^ static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30));
#endif
    return bits;
}

}  // namespace win
