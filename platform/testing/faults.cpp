#include "platform/testing/faults.h"

namespace faults {
namespace {
long failAtCount = 0;
long counted = 0;
long live = 0;
size_t refuseAbove = 0;
long refusedForSize = 0;
bool scribbling = false;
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

void RefuseSkipBlocksAbove(size_t bytes) {
    refuseAbove = bytes;
    refusedForSize = 0;
}

long RefusedForSize() { return refusedForSize; }

bool RefuseForSize(size_t bytes) {
    if (refuseAbove == 0 || bytes <= refuseAbove) return false;
    ++refusedForSize;
    return true;
}

long LiveBlocks() { return live; }
void NoteAllocated() { ++live; }
void NoteFreed() { --live; }

void ScribbleFreshMemory(bool on) { scribbling = on; }
bool ScribblingFreshMemory() { return scribbling; }

}  // namespace faults
