/*
 * Counts allocations against an armed position, so at most one fails per arming; the tally of live
 * blocks is separate and survives Arm.
 */
#include "platform/testing/faults.h"

namespace faults {
namespace {
long failAtCount = 0;
long counted = 0;
long live = 0;
}  // namespace

void Arm(long failAt) {
    failAtCount = failAt;
    counted = 0;
}

void Disarm() { Arm(0); }

long Counted() { return counted; }

bool Consume() {
    ++counted;
    return failAtCount != 0 && counted == failAtCount;
}

long LiveBlocks() { return live; }
void NoteAllocated() { ++live; }
void NoteFreed() { --live; }

}  // namespace faults
