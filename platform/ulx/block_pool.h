// Small blocks by size class, for the Windows build's heap.
//
// A scene is some thousands of blocks of a few bytes to some KiB (a mesh,
// its name and each of its arrays), made in one import and freed together
// with the scene. Each of them costs a Windows heap two calls under the
// heap's lock, and under Wine a first-fit search of its free lists. The
// pool serves blocks of up to Largest bytes from regions it asks for once:
// a block is taken from its class's list of freed blocks, or cut from the
// current region, and a freed block goes onto the end of its class's list.
// Regions stay with the pool until Forget, which gives them all back: the
// pool keeps what the largest import used of each class, as the module
// keeps its heap, while anything the module made is alive.
//
// Every block, pooled or not, starts after a header of Header bytes, which
// says which class it is (or that it came from the heap) and holds a freed
// block's link: a block's size is known without asking the heap, and a
// freed block's own bytes are not touched. Pooled blocks and Header are
// aligned as the heap aligns its blocks (8 bytes for 32 bits, 16 for 64).
// Thread-safe: a spin lock held for a few instructions. Nothing here
// raises, and nothing is declared noexcept: in the Microsoft ABI for 32
// bits a noexcept function that calls out registers a handler at each call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ulx {

namespace pool_classes {
// The size of class index: 16 to 128 by 16, then eight a doubling.
constexpr size_t Size(int index) {
    if (index < 8) return size_t{16} * static_cast<size_t>(index + 1);
    const int doubling = (index - 8) / 8;
    const int eighth = (index - 8) % 8;
    return (size_t{128} << doubling) + (size_t{16} << doubling) * static_cast<size_t>(eighth + 1);
}
constexpr int Count = 64;
struct Table {
    size_t of[Count];
};
constexpr Table MakeTable() {
    Table table{};
    for (int i = 0; i < Count; ++i) table.of[i] = Size(i);
    return table;
}
}  // namespace pool_classes

class BlockPool {
public:
    static constexpr size_t Largest = 16 * 1024;
    static constexpr size_t Header = 2 * sizeof(void*);
    static constexpr size_t RegionBytes = 256 * 1024;
    // Classes: 16 to 128 by 16, then eight a doubling up to Largest (144,
    // 160 ... 256, 288 ...), so that a block is at most 15 bytes larger
    // than what was asked up to 128, and at most an eighth above.
    static constexpr int Classes = pool_classes::Count;
    static_assert(pool_classes::Size(Classes - 1) == Largest);

    // Where regions come from and go back to: a block of RegionBytes (or
    // null), and its release.
    struct Source {
        void* (*take)(size_t bytes);
        void (*give)(void* region);
    };

    static int ClassOf(size_t size);  // 1 to Largest
    static size_t ClassSize(int index) { return classSizes.of[index]; }

    // A block of at least size bytes (1 to Largest), or null when no new
    // region could be had for it.
    void* Take(size_t size, const Source& source);
    // Gives back a block Take returned.
    void Give(void* block);
    // Gives every region back to source, after which no block the pool
    // handed out may be used: for when the heap goes.
    void Forget(const Source& source);

    // The header for a block of the heap: raw is the heap's block of
    // Header more bytes than the caller asked for; the result is the
    // caller's block, which Pooled tells apart and HeapBlockOf takes back.
    static void* MarkHeapBlock(void* raw);
    static void* HeapBlockOf(void* block) { return static_cast<char*>(block) - Header; }
    static bool Pooled(const void* block) { return HeaderOf(block).index != FromHeap; }
    // A pooled block's usable bytes: its class's size.
    static size_t PooledSize(const void* block) { return ClassSize(static_cast<int>(HeaderOf(block).index)); }

private:
    static constexpr pool_classes::Table classSizes = pool_classes::MakeTable();
    static constexpr uintptr_t FromHeap = ~uintptr_t{0};
    struct BlockHeader {
        uintptr_t index;
        BlockHeader* next;  // a freed block's: the next freed one of its class
    };
    static_assert(sizeof(BlockHeader) == Header);
    static BlockHeader& HeaderOf(const void* block) {
        return *reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - Header);
    }
    // A region starts with the link to the one made before it.
    struct Region {
        Region* previous;
    };
    static constexpr size_t RegionStart = (sizeof(Region) + Header - 1) / Header * Header;

    void Acquire();
    void Release() { busy.store(false, std::memory_order_release); }

    std::atomic<bool> busy{false};
    // Each class's freed blocks, the first freed first: the blocks of a
    // released scene come back in the order it gave them, so that the next
    // import writes its memory in about the order the last one did, which
    // the processor's prefetching follows (rather than backwards).
    BlockHeader* freed[Classes]{};
    BlockHeader* freedLast[Classes]{};
    char* cut = nullptr;  // the current region's unused bytes
    char* end = nullptr;
    Region* last = nullptr;
};

}  // namespace ulx
