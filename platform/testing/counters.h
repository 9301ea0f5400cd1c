// Test-only counts of what the core library's memory does, built into the
// fault-injection variant of the platform libraries (the counts live in
// platform/ulx/memory.cpp). A test states an operation's cost with them:
// how many blocks it takes, how often it reallocates, what it takes from
// and leaves in the kept blocks. The shipped module has none of this.
#pragma once

#include <cstddef>

namespace counters {

struct Memory {
    long newBlocks = 0;       // blocks handed out: malloc_chk, and realloc_chk of null
    long freedBlocks = 0;     // free_chk or free_sized_chk of a block
    long reallocations = 0;   // realloc_chk or realloc_sized_chk of a block
    long moves = 0;           // reallocations that gave another block
    long keptTaken = 0;       // blocks served from the kept ones (new blocks and moves)
    long keptStored = 0;      // freed blocks that went into the kept ones
    long givenBack = 0;       // times the kept memory went back because nothing lived
    long largeFromHeap = 0;   // large blocks (new or grown) that the kept ones could not serve
    long sizeLookups = 0;     // looks at a block's size in the heap (a free or move of unknown size)
    long freedUnheld = 0;     // blocks freed or moved while nothing held the memory
    long keptNow = 0;         // kept blocks now
    size_t keptBytesNow = 0;  // their usable bytes
    long holdsNow = 0;        // holds on the kept memory now (ulx::HoldMemory)
};

// The counts since the last ResetMemory (the ...Now fields: as they stand).
Memory MemoryCounts();
void ResetMemory();

// Runs hook inside each giving back that the last drop makes, while the
// count of holds is claimed (null: none), so that a test can take a hold
// on another thread just then.
void OnGiveBack(void (*hook)());

}  // namespace counters
