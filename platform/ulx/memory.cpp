#include "platform/ulx/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/ulx/error.h"
#include "platform/messages.h"

#ifdef ULX_FAULT_INJECTION
#include "platform/testing/faults.h"
#define ULX_INJECTED_FAILURE() faults::Consume()
#define ULX_NOTE_ALLOCATED() faults::NoteAllocated()
#define ULX_NOTE_FREED() faults::NoteFreed()
#else
#define ULX_INJECTED_FAILURE() false
#define ULX_NOTE_ALLOCATED() ((void)0)
#define ULX_NOTE_FREED() ((void)0)
#endif

namespace ulx {

void* malloc_chk(size_t size) {
    if (ULX_INJECTED_FAILURE()) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block) ULX_NOTE_ALLOCATED();
    return block;
}

void* realloc_chk(void* block, size_t size) {
    void* grown = ULX_INJECTED_FAILURE() ? nullptr : std::realloc(block, size == 0 ? 1 : size);
    if (!grown) throw ErrorX(import3ds::messages::AllocationError);
    if (!block) ULX_NOTE_ALLOCATED();
    return grown;
}

void free_chk(void* block) {
    if (!block) return;
    ULX_NOTE_FREED();
    std::free(block);
}

}  // namespace ulx
