/*
 * Pairs allocation with release on one heap chosen per platform, so a block obtained here must
 * also be freed here.
 */
#include "platform/win/global_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#ifdef ULX_FAULT_INJECTION
#include "platform/testing/faults.h"
#endif

namespace win {

void* GlobalAllocFixed(size_t bytes) noexcept {
#ifdef ULX_FAULT_INJECTION
    if (faults::Consume()) return nullptr;
#endif
#ifdef _WIN32
    return static_cast<void*>(GlobalAlloc(GMEM_FIXED, bytes));
#else
    // malloc(0) may return null, which a caller would take for failure, so 0 bytes becomes 1.
    return std::malloc(bytes == 0 ? 1 : bytes);
#endif
}

void GlobalFreeBlock(void* block) noexcept {
#ifdef _WIN32
    if (block) GlobalFree(static_cast<HGLOBAL>(block));
#else
    std::free(block);
#endif
}

}  // namespace win
