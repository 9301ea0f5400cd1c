/*
 * Take gets a block from the head of its class's list or by cutting the current region, and writes
 * the class into the header of a block it cuts. Give reads the class back from there and appends
 * the block to the list's tail. The lists, the cut position and the head of the region chain
 * change only between Acquire and Release. MarkHeapBlock writes the same header without the lock,
 * since it touches no pool state. With the address sanitizer, a free block's bytes are poisoned
 * while its header stays readable.
 */
#include "platform/ulx/block_pool.h"

#include <bit>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ULX_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULX_POOL_ASAN 1
#endif
#endif
#ifdef ULX_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define ULX_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ULX_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ULX_POISON(block, size) ((void)0)
#define ULX_UNPOISON(block, size) ((void)0)
#endif

namespace ulx {

int BlockPool::ClassOf(size_t size) {
    if (size <= 128) return size == 0 ? 0 : static_cast<int>((size - 1) / 16);
    // 2^top <= size - 1 < 2^(top + 1), top >= 7: eight classes between.
    const size_t below = size - 1;
    // For size 300, below is 299, top is 8 and 299 >> 5 is 9, whose low three bits give eighth 1:
    // class 8 + 8 + 1 = 17, of 320 bytes.
    const int top = static_cast<int>(std::bit_width(below)) - 1;
    const int eighth = static_cast<int>((below >> (top - 3)) & 7);
    return 8 + (top - 7) * 8 + eighth;
}

void BlockPool::Acquire() {
    for (int spins = 0; busy.exchange(true, std::memory_order_acquire); ++spins) {
        // Held for a few instructions: another thread is about to let go,
        // unless it was taken off its core.
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
        if (spins >= 64) {
#ifdef _WIN32
            SwitchToThread();
#else
            sched_yield();
#endif
        }
    }
}

void* BlockPool::Take(size_t size, const Source& source) {
    const int index = ClassOf(size);
    Acquire();
    BlockHeader* header = freed[index];
    if (header) {
        // Freed blocks lie where their scene left them, long out of the
        // cache: the next one's header is fetched now, for the next take.
        freed[index] = header->next;
        if (header->next) __builtin_prefetch(header->next, 1);
    } else {
        const size_t stride = Header + ClassSize(index);
        // Both pointers are null at first and after Forget, so the difference is 0 and a region is
        // fetched.
        if (static_cast<size_t>(end - cut) < stride) {
            auto* region = static_cast<char*>(source.take(RegionBytes));
            if (!region) {
                Release();
                return nullptr;
            }
            // The rest of the old region stays unused.
            auto* made = reinterpret_cast<Region*>(region);
            made->previous = last;
            last = made;
            cut = region + RegionStart;
            end = region + RegionBytes;
            ULX_POISON(cut, RegionBytes - RegionStart);
        }
        ULX_UNPOISON(cut, stride);
        header = reinterpret_cast<BlockHeader*>(cut);
        header->index = static_cast<uintptr_t>(index);
        cut += stride;
    }
    Release();
    void* block = reinterpret_cast<char*>(header) + Header;
    ULX_UNPOISON(block, ClassSize(index));
    return block;
}

void BlockPool::Give(void* block) {
    BlockHeader& header = HeaderOf(block);
    const auto index = static_cast<int>(header.index);
    // Poisoned before the block joins the list: once it is there another thread could take it, and
    // its live bytes would be poisoned.
    ULX_POISON(block, ClassSize(index));
    Acquire();
    header.next = nullptr;
    // freedLast counts only while freed is not null: Take leaves it stale when it empties the
    // list.
    if (freed[index])
        freedLast[index]->next = &header;
    else
        freed[index] = &header;
    freedLast[index] = &header;
    Release();
}

void BlockPool::Forget(const Source& source) {
    Acquire();
    Region* region = last;
    last = nullptr;
    cut = end = nullptr;
    for (auto& list : freed) list = nullptr;
    for (auto& list : freedLast) list = nullptr;
    Release();
    while (region) {
        // The link lies inside the region, so it is read before the region goes back.
        Region* previous = region->previous;
        ULX_UNPOISON(region, RegionBytes);
        source.give(region);
        region = previous;
    }
}

void* BlockPool::MarkHeapBlock(void* raw) {
    if (!raw) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->index = FromHeap;
    header->next = nullptr;
    return static_cast<char*>(raw) + Header;
}

}  // namespace ulx
