// The Windows memory calls the chunk reader makes for its skip buffer:
// GlobalAlloc with GMEM_FIXED and GlobalFree on Windows, the C heap elsewhere.
#pragma once

#include <cstddef>

namespace win {

// A block of exactly bytes bytes, or null.
void* GlobalAllocFixed(size_t bytes) noexcept;
void GlobalFreeBlock(void* block) noexcept;

}  // namespace win
