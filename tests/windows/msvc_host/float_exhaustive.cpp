// Every one of the 2^32 float bit patterns through canonical::FormatFloat
// and through the JSON library's dump of the float-typed json that ruvhost
// prints with; reports the time taken and every pattern where the two texts
// differ (the first 50 in full). Exit status 0 only when none differs.
//
//   canonical_float_exhaustive [threads] [first-pattern last-pattern]
//
// Too slow for a normal test run (minutes on all cores); ctest -C exhaustive
// runs it.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/msvc_host/canonical_dump.h"
#include "tests/windows/msvc_host/float_reference.h"

int main(int argc, char** argv) {
    unsigned threads = std::thread::hardware_concurrency();
    uint64_t first = 0, last = 0xFFFFFFFFull;
    if (argc > 1) threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 0));
    if (argc > 3) {
        first = std::strtoull(argv[2], nullptr, 0);
        last = std::strtoull(argv[3], nullptr, 0);
    }
    if (threads == 0) threads = 1;
    if (last > 0xFFFFFFFFull || first > last) {
        std::fprintf(stderr, "usage: %s [threads] [first-pattern last-pattern]\n", argv[0]);
        return 2;
    }

    constexpr uint64_t kChunk = 1u << 20;
    std::atomic<uint64_t> next{first};
    std::atomic<uint64_t> mismatches{0};
    std::mutex printing;
    int printed = 0;
    const auto start = std::chrono::steady_clock::now();

    auto work = [&] {
        char mine[32];
        for (;;) {
            const uint64_t from = next.fetch_add(kChunk);
            if (from > last) return;
            const uint64_t to = from + kChunk - 1 < last ? from + kChunk - 1 : last;
            for (uint64_t pattern = from; pattern <= to; ++pattern) {
                const auto bits = static_cast<uint32_t>(pattern);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                const size_t n = canonical::FormatFloat(value, mine);
                const std::string reference = ReferenceFloatText(value);
                if (reference.size() == n && std::memcmp(reference.data(), mine, n) == 0) continue;
                mismatches.fetch_add(1);
                std::lock_guard<std::mutex> lock(printing);
                if (printed++ < 50)
                    std::printf("mismatch %08" PRIx32 ": canonical %.*s, library %s\n", bits, static_cast<int>(n), mine,
                                reference.c_str());
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("patterns %08" PRIx64 "..%08" PRIx64 " (%" PRIu64 "), threads %u, %.1f s, mismatches %" PRIu64 "\n",
                first, last, last - first + 1, threads, seconds, mismatches.load());
    return mismatches.load() == 0 ? 0 : 1;
}
