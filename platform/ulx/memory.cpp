#include "platform/ulx/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "platform/ulx/error.h"
#include "platform/messages.h"

#ifdef ULX_FAULT_INJECTION
#include "platform/testing/faults.h"
#define ULX_INJECTED_FAILURE() faults::Consume()
#define ULX_NOTE_ALLOCATED() faults::NoteAllocated()
#define ULX_NOTE_FREED() faults::NoteFreed()
#else
#define ULX_SCRIBBLE(block, from, to) ((void)0)
#define ULX_INJECTED_FAILURE() false
#define ULX_NOTE_ALLOCATED() ((void)0)
#define ULX_NOTE_FREED() ((void)0)
#endif

namespace ulx {

namespace {

// The usable size of a heap block, which may exceed what was asked.
size_t UsableSize(void* block) {
#if defined(__GLIBC__)
    return malloc_usable_size(block);
#else
    return _msize(block);
#endif
}

}  // namespace

#ifdef ULX_FAULT_INJECTION
namespace {

// Fills the bytes from..to of a block nobody has written yet, when the
// fault switch asks for it.
void ScribbleFresh(void* block, size_t from, size_t to) {
    if (faults::ScribblingFreshMemory() && to > from)
        std::memset(static_cast<char*>(block) + from, faults::Scribble, to - from);
}

// The bytes a block holds now: what a reallocation keeps.
size_t Held(void* block) { return block ? UsableSize(block) : 0; }

}  // namespace
#define ULX_SCRIBBLE(block, from, to) ScribbleFresh(block, from, to)
#endif

void* malloc_chk(size_t size) {
    if (ULX_INJECTED_FAILURE()) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) return nullptr;
    ULX_NOTE_ALLOCATED();
    ULX_SCRIBBLE(block, 0, size);
    return block;
}

namespace {

// Copies a small block in a loop of word moves: a call of the C runtime's
// memcpy costs more than the copy at these sizes (Wine's msvcrt dispatches
// every copy through several functions). The empty asm keeps the compiler
// from turning the loop back into a memcpy call.
void CopySmall(void* to, const void* from, size_t bytes) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        asm("" : "+r"(i));
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        std::memcpy(d + i, &word, 8);
    }
    for (; i < bytes; ++i) d[i] = s[i];
}

// Growing arrays move small blocks all the time (a mesh's material list
// grows by one entry per face-material block, between arrays that hold it
// in place). Up to 1 KiB a move goes through malloc, an inline copy and
// free rather than realloc, with the same result: glibc's realloc takes the
// new block past the per-thread cache that malloc serves small blocks from,
// and the Windows heap's reallocation copies through the C runtime's
// memcpy. Larger blocks keep realloc, which may grow them in place.
constexpr size_t SmallMove = 1024;

void* Regrow(void* block, size_t size) {
    if (!block || size > SmallMove) return std::realloc(block, size);
    const size_t old = UsableSize(block);
    if (old >= size) return block;  // fits where it is (a shrink too), as realloc would keep it
    void* moved = std::malloc(size);
    if (!moved) return nullptr;  // the old block stays, as with realloc
    CopySmall(moved, block, old);
    std::free(block);
    return moved;
}

}  // namespace

void* realloc_chk(void* block, size_t size) {
#ifdef ULX_FAULT_INJECTION
    const size_t held = Held(block);
#endif
    void* grown = ULX_INJECTED_FAILURE() ? nullptr : Regrow(block, size == 0 ? 1 : size);
    if (!grown) throw ErrorX(import3ds::messages::AllocationError);
    if (!block) ULX_NOTE_ALLOCATED();
    ULX_SCRIBBLE(grown, held, size);
    return grown;
}

void free_chk(void* block) {
    if (!block) return;
    ULX_NOTE_FREED();
    std::free(block);
}

}  // namespace ulx
