// Test-only allocation failure switch, built into the fault-injection variant
// of the platform libraries. The module's code knows nothing of it.
#pragma once

#include <cstddef>

namespace faults {

// From now on, the failAt-th counted allocation fails (1-based); 0 never.
void Arm(long failAt);
void Disarm();
// Counted allocations since the last Arm or Disarm.
long Counted();
// Counts one allocation and says whether it must fail. malloc_chk,
// realloc_chk, GlobalAllocFixed and the pool's New call it; a test's own
// allocator may too.
bool Consume();

// From now on, every skip block (GlobalAllocFixed) of more than bytes bytes
// is refused, as a 32-bit process refuses a block it has no room for; 0
// refuses none. Independent of Arm.
void RefuseSkipBlocksAbove(size_t bytes);
// Skip blocks refused for their size since the last RefuseSkipBlocksAbove.
long RefusedForSize();
// Whether a skip block of bytes bytes must be refused for its size; counts
// the refusal.
bool RefuseForSize(size_t bytes);

// Blocks from malloc_chk, realloc_chk and GlobalAllocFixed that are not
// yet freed.
long LiveBlocks();
void NoteAllocated();
void NoteFreed();

// While on, the bytes that an allocation adds (a new block, the grown part
// of a reallocated one) are filled with a byte that no zeroed memory holds,
// so that a reader of memory nobody wrote sees garbage rather than zeros.
void ScribbleFreshMemory(bool on);
bool ScribblingFreshMemory();
inline constexpr unsigned char Scribble = 0xA5;

}  // namespace faults
