// Checked allocation of the core library.
//
// Freed large blocks (256 KiB or more) are kept for the next import, up to
// 64 blocks and 64 MiB, shared by all importers under a lock held only
// while the slots are looked at, and the Windows build takes its blocks
// from a heap of its own (a serialized one), blocks of up to 16 KiB through
// a pool of size classes on regions of that heap (block_pool.h). All of
// this lives while anything the module made is alive (an importer, a
// scene, a mesh: each holds the memory, HoldMemory below), and goes back to
// the system with the last of them: a host that keeps one importer across
// imports keeps the speed of reused memory, and a host that has released
// every importer and scene has its memory back (the Windows build: within
// 1 MiB of what it held when loaded). Kept blocks also give way when the
// heap runs short.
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

// This stand-in's own: the same for a caller that knows how many bytes it
// last asked for the block (0 for null). Knowing it spares the heap the
// look at the block's size that free_chk and realloc_chk make (under Wine a
// call of its own, on a header long out of the cache when a scene goes).
void* realloc_sized_chk(void* block, size_t asked, size_t size);
void free_sized_chk(void* block, size_t asked);

// This stand-in's own. A hold on the memory kept for imports, taken by
// every object a host can hold (an importer, a scene, a mesh) before its
// block is asked for, and dropped once that block is freed; blocks are asked
// for and freed only under some hold. The last drop gives the kept memory
// back.
void HoldMemory() noexcept;
void DropMemory() noexcept;
// Gives the freed large blocks kept for the next import back to the heap;
// at any time.
void ReleaseKeptBlocks() noexcept;
// Gives back all the memory kept for imports, the Windows build's heap
// included, whatever still lives: for when the module is unloaded (the
// last DropMemory gives the same back by itself while it is loaded).
void ReleaseModuleMemory() noexcept;

}  // namespace ulx
