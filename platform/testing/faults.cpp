#include "platform/testing/faults.h"

#include <atomic>

namespace faults {
namespace {
// Atomic, for the tests that take blocks on several threads at once (a test
// arms the switch on one thread only).
std::atomic<long> failAtCount{0};
std::atomic<long> counted{0};
std::atomic<long> live{0};
std::atomic<size_t> refuseAbove{0};
std::atomic<long> refusedForSize{0};
std::atomic<bool> scribbling{false};
}  // namespace

void Arm(long failAt) {
    failAtCount = failAt;
    counted = 0;
}

void Disarm() { Arm(0); }

long Counted() { return counted; }

bool Consume() {
    const long now = ++counted;
    return failAtCount != 0 && now == failAtCount;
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
