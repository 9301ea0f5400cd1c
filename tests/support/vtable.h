// Calls an object's operation by slot number, as a host compiled against
// its own header does, and reads a header's slot number for a virtual
// member. Both assume the Itanium C++ ABI (GCC and Clang on Linux and MinGW).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32) && defined(__i386__)
#define IMPORT3DS_MEMBER_CC __attribute__((thiscall))
#else
#define IMPORT3DS_MEMBER_CC
#endif

template <class R, class... Args>
R CallSlot(void* object, int slot, Args... args) {
    using Fn = R(IMPORT3DS_MEMBER_CC*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// The slot a pointer to a virtual member names: Itanium encodes it as
// 1 + the byte offset into the table.
template <class Pmf>
int SlotOf(Pmf pmf) {
    static_assert(sizeof(Pmf) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t words[2];
    std::memcpy(words, &pmf, sizeof words);
    return static_cast<int>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}
