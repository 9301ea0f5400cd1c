// Checked allocation of the core library.
#pragma once

#include <cstddef>

namespace ulx {

// A block of size bytes, or null when none could be had.
void* malloc_chk(size_t size);
// A block of at least size bytes holding the old contents (a new one for a
// null block). Never returns null: running out of memory raises ErrorX.
void* realloc_chk(void* block, size_t size);
// Releases a block from malloc_chk or realloc_chk; null is allowed.
void free_chk(void* block);

// This stand-in's own. Gives the freed large blocks kept for the next
// import back to the heap; at any time.
void ReleaseKeptBlocks() noexcept;
// Gives back all the memory kept for imports, the Windows build's heap
// included: for when the module is unloaded, once nothing it made is alive.
void ReleaseModuleMemory() noexcept;

}  // namespace ulx
