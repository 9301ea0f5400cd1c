// A pool of equal blocks, each big enough for a node of three words.
#pragma once

#include <cstddef>

namespace ulx {

class MemMgrBase {
public:
    // firstPageBlocks: blocks on the first page; pageBlocks: blocks on each
    // later page. Pages are obtained only when a block is asked for.
    MemMgrBase(int firstPageBlocks, int pageBlocks);
    ~MemMgrBase();
    MemMgrBase(const MemMgrBase&) = delete;
    MemMgrBase& operator=(const MemMgrBase&) = delete;

    static constexpr size_t BlockSize = 3 * sizeof(void*);

    // An uninitialised block, or null when no page could be had.
    void* New() noexcept;
    void Delete(void* block) noexcept;

private:
    struct Page {
        Page* next;
    };
    union Block {
        Block* next;
        void* words[3];
    };
    Page* pages = nullptr;
    Block* freeList = nullptr;
    int firstPageBlocks;
    int pageBlocks;
};

}  // namespace ulx

// new (pool) Node(...) takes a block from the pool; a null block gives a null
// result without constructing.
void* operator new(size_t size, ulx::MemMgrBase* pool) noexcept;
// Takes back the block of a node whose constructor raised.
void operator delete(void* block, ulx::MemMgrBase* pool) noexcept;
