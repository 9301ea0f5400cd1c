/*
 * Allocates and frees raw blocks on one heap per platform, so a block from here must be released
 * here.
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
    if (faults::Consume() || faults::RefuseForSize(bytes)) return nullptr;
#endif
#ifdef _WIN32
    // GMEM_FIXED makes the handle the pointer itself, so no GlobalLock is needed.
    void* block = static_cast<void*>(GlobalAlloc(GMEM_FIXED, bytes));
#else
    // malloc(0) may return null, which would read as failure.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
#endif
#ifdef ULX_FAULT_INJECTION
    if (block) faults::NoteAllocated();
#endif
    return block;
}

void GlobalFreeBlock(void* block) noexcept {
    if (!block) return;
#ifdef ULX_FAULT_INJECTION
    // Null returned above, so frees pair with noted allocations.
    faults::NoteFreed();
#endif
#ifdef _WIN32
    GlobalFree(static_cast<HGLOBAL>(block));
#else
    std::free(block);
#endif
}

}  // namespace win
