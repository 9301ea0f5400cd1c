// Test-only allocation failure switch, built into the fault-injection variant
// of the platform libraries. The module's code knows nothing of it.
#pragma once

namespace faults {

// From now on, the failAt-th counted allocation fails (1-based); 0 never.
void Arm(long failAt);
void Disarm();
// Counted allocations since the last Arm or Disarm.
long Counted();
// Counts one allocation and says whether it must fail. malloc_chk,
// realloc_chk and the pool's New call it; a test's own allocator may too.
bool Consume();
// Blocks from malloc_chk and realloc_chk that are not yet freed.
long LiveBlocks();
void NoteAllocated();
void NoteFreed();

}  // namespace faults
