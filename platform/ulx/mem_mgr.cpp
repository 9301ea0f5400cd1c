/*
 * Hands out equal blocks cut from larger pages, keeping the unused ones in a free list threaded
 * through the blocks themselves. New takes the head of that list and obtains a page only when it
 * is empty; Delete pushes a block back for the next New. Pages are freed only by the destructor,
 * which runs no destructors of nodes still in them.
 */
#include "platform/ulx/mem_mgr.h"

#include <cstdint>

#include "platform/ulx/memory.h"

#ifdef ULX_FAULT_INJECTION
#include "platform/testing/faults.h"
#endif

namespace ulx {

MemMgrBase::MemMgrBase(int firstPage, int laterPages)
    : firstPageBlocks(firstPage < 1 ? 1 : firstPage), pageBlocks(laterPages < 1 ? 1 : laterPages) {}

MemMgrBase::~MemMgrBase() {
    while (pages) {
        Page* next = pages->next;
        free_chk(pages);
        pages = next;
    }
}

void* MemMgrBase::New() noexcept {
#ifdef ULX_FAULT_INJECTION
    if (faults::Consume()) return nullptr;
#endif
    if (!freeList) {
        int blocks = pages ? pageBlocks : firstPageBlocks;
        // The page header is padded to a block so that blocks stay aligned.
        size_t bytes = sizeof(Block) * (static_cast<size_t>(blocks) + 1);
        auto* page = static_cast<Page*>(malloc_chk(bytes));
        if (!page) return nullptr;
        page->next = pages;
        pages = page;
        Block* first = reinterpret_cast<Block*>(page) + 1;
        // Each block is pushed in turn, so the page's last block is handed out first.
        for (int i = 0; i < blocks; ++i) {
            first[i].next = freeList;
            freeList = &first[i];
        }
    }
    Block* block = freeList;
    freeList = block->next;
    return block;
}

void MemMgrBase::Delete(void* block) noexcept {
    if (!block) return;
    auto* b = static_cast<Block*>(block);
    b->next = freeList;
    freeList = b;
}

}  // namespace ulx

void* operator new(size_t size, ulx::MemMgrBase* pool) noexcept {
    // Null for an object larger than a block makes the new expression skip construction.
    return size <= ulx::MemMgrBase::BlockSize ? pool->New() : nullptr;
}

void operator delete(void* block, ulx::MemMgrBase* pool) noexcept { pool->Delete(block); }
