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

// This stand-in's own: gives back the memory it keeps for the next import
// (freed large blocks, and the Windows build's heap). For when the module
// is unloaded, once nothing it made is alive.
void ReleaseKeptMemory() noexcept;

}  // namespace ulx
