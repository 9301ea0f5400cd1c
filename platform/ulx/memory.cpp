#include "platform/ulx/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>

#include <mutex>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ULX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULX_ASAN 1
#endif
#endif
#ifdef ULX_ASAN
#include <sanitizer/asan_interface.h>
#define ULX_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ULX_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#endif
#ifndef ULX_POISON
#define ULX_POISON(block, size) ((void)0)
#define ULX_UNPOISON(block, size) ((void)0)
#endif

#include "platform/ulx/block_pool.h"
#include "platform/ulx/error.h"
#include "platform/messages.h"

#ifdef ULX_FAULT_INJECTION
#include "platform/testing/counters.h"
#include "platform/testing/faults.h"
#define ULX_COUNT(field) counted.field.fetch_add(1, std::memory_order_relaxed)
#define ULX_INJECTED_FAILURE() faults::Consume()
#define ULX_NOTE_ALLOCATED() faults::NoteAllocated()
#define ULX_NOTE_FREED() faults::NoteFreed()
#define ULX_NOTE_UNHELD() NoteUnheld()
#else
#define ULX_COUNT(field) ((void)0)
#define ULX_SCRIBBLE(block, from, to) ((void)0)
#define ULX_INJECTED_FAILURE() false
#define ULX_NOTE_ALLOCATED() ((void)0)
#define ULX_NOTE_FREED() ((void)0)
#define ULX_NOTE_UNHELD() ((void)0)
#endif

namespace ulx {

namespace {

#ifdef ULX_FAULT_INJECTION
struct Counted {
    std::atomic<long> newBlocks{0}, freedBlocks{0}, reallocations{0}, moves{0}, keptTaken{0}, keptStored{0},
        givenBack{0}, largeFromHeap{0}, sizeLookups{0}, freedUnheld{0};
};
constinit Counted counted;
std::atomic<void (*)()> giveBackHook{nullptr};
#define ULX_GIVE_BACK_HOOK() \
    if (auto hook = giveBackHook.load()) hook()
#else
#define ULX_GIVE_BACK_HOOK() ((void)0)
#endif

// Where the blocks come from. Memory given back after an import should be
// at hand for the next one without being faulted in again page by page:
// glibc keeps freed memory in its arena (and raises its threshold for
// mapping large blocks once one is freed), but the Windows heaps decommit
// the free end of a heap and unmap an emptied part of it, so a C runtime
// heap gives the pages of a released scene back each time. The Windows
// build takes its blocks from a heap of its own instead, made at the first
// block, which stays committed up to KeptHeapBytes. Touched pages stay in
// the working set while the module is loaded, as in the glibc arena.
#ifdef _WIN32
constexpr size_t KeptHeapBytes = size_t{64} << 20;

std::atomic<HANDLE> moduleHeap{nullptr};

HANDLE MakeHeap() {
    HANDLE made = HeapCreate(0, KeptHeapBytes, 0);
    if (!made) made = HeapCreate(0, 0, 0);  // no room for all of it: a heap that grows
    if (!made) made = GetProcessHeap();
    HANDLE expected = nullptr;
    if (moduleHeap.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    if (made != GetProcessHeap()) HeapDestroy(made);  // another thread made it first
    return expected;
}

inline HANDLE Heap() {
    HANDLE heap = moduleHeap.load(std::memory_order_acquire);
    return heap ? heap : MakeHeap();
}

// Blocks of up to BlockPool::Largest bytes come from the pool, in regions
// of the module's heap; larger ones from the heap itself, behind the pool's
// header (block_pool.h).
constinit BlockPool pool;

void* TakeRegion(size_t bytes) { return HeapAlloc(Heap(), 0, bytes); }
void GiveRegion(void* region) { HeapFree(Heap(), 0, region); }
constexpr BlockPool::Source Regions{TakeRegion, GiveRegion};

void* HeapBlock(size_t size) {
    if (size <= BlockPool::Largest) return pool.Take(size, Regions);
    if (size > SIZE_MAX - BlockPool::Header) return nullptr;
    return BlockPool::MarkHeapBlock(HeapAlloc(Heap(), 0, size + BlockPool::Header));
}
void HeapRelease(void* block) {
    if (BlockPool::Pooled(block))
        pool.Give(block);
    else
        HeapFree(Heap(), 0, BlockPool::HeapBlockOf(block));
}
// The usable size of a block, which may exceed what was asked.
size_t HeapUsableSize(void* block) {
    if (BlockPool::Pooled(block)) return BlockPool::PooledSize(block);
    return HeapSize(Heap(), 0, BlockPool::HeapBlockOf(block)) - BlockPool::Header;
}
bool HeapLooksUpSize(void* block) { return !BlockPool::Pooled(block); }
// A block of the heap keeps to the heap, which may grow or shrink it in
// place; a pooled one stays while its class holds size and moves otherwise.
void* HeapRegrow(void* block, size_t size) {
    if (!block) return HeapBlock(size);
    if (!BlockPool::Pooled(block)) {
        if (size > SIZE_MAX - BlockPool::Header) return nullptr;
        void* raw = HeapReAlloc(Heap(), 0, BlockPool::HeapBlockOf(block), size + BlockPool::Header);
        return raw ? static_cast<char*>(raw) + BlockPool::Header : nullptr;
    }
    const size_t held = BlockPool::PooledSize(block);
    if (size <= held) return block;
    void* moved = HeapBlock(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, held);
    pool.Give(block);
    return moved;
}
// A pooled block's room is its class's, and asking for it costs nothing.
size_t RoomFor(void* block, size_t asked) { return BlockPool::Pooled(block) ? BlockPool::PooledSize(block) : asked; }
#else
void* HeapBlock(size_t size) { return std::malloc(size); }
void* HeapRegrow(void* block, size_t size) { return std::realloc(block, size); }
void HeapRelease(void* block) { std::free(block); }
size_t HeapUsableSize(void* block) { return malloc_usable_size(block); }
bool HeapLooksUpSize(void*) { return true; }
size_t RoomFor(void*, size_t asked) { return asked; }
#endif

// The usable size of a block; a look the heap makes at it is counted in the
// test build.
size_t UsableSize(void* block) {
    if (HeapLooksUpSize(block)) ULX_COUNT(sizeLookups);
    return HeapUsableSize(block);
}

// Large blocks are mapped one by one on every heap (the Windows heaps from
// about 512 KiB, glibc until one has been freed), and a freed one is
// unmapped. A freed block of at least LargeBlock bytes is therefore kept
// here, up to KeptSlots blocks and KeptBytes in all, and handed out again
// for a block it can hold without wasting more than half of itself. Kept
// blocks give way when the heap runs short. Every thread's importers share
// the list, under a lock held only to look at the slots.
constexpr size_t LargeBlock = size_t{256} << 10;
constexpr int KeptSlots = 64;
constexpr size_t KeptBytes = size_t{64} << 20;

#ifdef _WIN32
class Lock {
public:
    void Acquire() { AcquireSRWLockExclusive(&lock); }
    void Release() { ReleaseSRWLockExclusive(&lock); }

private:
    SRWLOCK lock = SRWLOCK_INIT;
};
#else
class Lock {
public:
    void Acquire() { mutex.lock(); }
    void Release() { mutex.unlock(); }

private:
    std::mutex mutex;
};
#endif

class Locked {
public:
    explicit Locked(Lock& held) : lock(held) { lock.Acquire(); }
    ~Locked() { lock.Release(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Lock& lock;
};

class KeptBlocks {
public:
    // A kept block of at least size bytes and at most twice that, or null.
    void* Take(size_t size) {
        Locked locked(lock);
        int best = -1;
        for (int i = 0; i < count; ++i)
            if (slots[i].size >= size && slots[i].size / 2 <= size && (best < 0 || slots[i].size < slots[best].size))
                best = i;
        if (best < 0) return nullptr;
        Slot taken = slots[best];
        slots[best] = slots[--count];
        bytes -= taken.size;
        ULX_UNPOISON(taken.block, taken.size);
        ULX_COUNT(keptTaken);
        return taken.block;
    }

    // Keeps a freed block of size usable bytes; false when there is no room.
    bool Keep(void* block, size_t size) {
        Locked locked(lock);
        if (count == KeptSlots || size > KeptBytes - bytes) return false;
        ULX_POISON(block, size);
        slots[count++] = Slot{block, size};
        bytes += size;
        ULX_COUNT(keptStored);
        return true;
    }

    // Gives every kept block back to the heap; false when none was kept.
    bool ReleaseAll() {
        Slot taken[KeptSlots];
        int n = 0;
        {
            Locked locked(lock);
            for (; n < count; ++n) taken[n] = slots[n];
            count = 0;
            bytes = 0;
        }
        for (int i = 0; i < n; ++i) {
            ULX_UNPOISON(taken[i].block, taken[i].size);
            HeapRelease(taken[i].block);
        }
        return n > 0;
    }

#ifdef ULX_FAULT_INJECTION
    void Count(long& blocks, size_t& held) {
        Locked locked(lock);
        blocks = count;
        held = bytes;
    }
#endif

private:
    struct Slot {
        void* block;
        size_t size;
    };
    Lock lock;
    Slot slots[KeptSlots]{};
    int count = 0;
    size_t bytes = 0;
};

constinit KeptBlocks kept;

// What is kept lives while anything made from these blocks does. Every
// object a host can hold on to (an importer, a scene, a mesh) holds the
// module's memory (HoldMemory) from before its own block is asked for until
// after it has been freed, and every block the module asks for or frees is
// asked for or freed while some object holds it. When the last hold goes
// (the host has released every importer, scene and mesh), the kept blocks
// go back to the heap and the Windows build's heap is destroyed, so the host
// has its memory back. A host that keeps an importer across its imports
// keeps the reused memory. Counting objects rather than blocks keeps the
// count off the path of every allocation.
//
// Giving back must not race a new object: a hold counts itself before its
// object's block touches the heap, and the giving back claims a count of 0
// by setting it to Retiring under retireLock. A hold that finds the count
// at or below 0 waits for the lock, so it never uses a heap that is being
// destroyed; one that finds it above 0 knows no giving back can start while
// it holds.
constexpr long Retiring = -(1L << 30);
std::atomic<long> holds{0};
constinit Lock retireLock;

#ifdef ULX_FAULT_INJECTION
// A block freed or moved while nothing holds the memory may come from a heap
// already given back: the test build counts such frees.
void NoteUnheld() {
    if (holds.load(std::memory_order_acquire) <= 0) ULX_COUNT(freedUnheld);
}
#endif

// The kept blocks and the Windows build's heap, back to the system.
void GiveBackEverything() {
    kept.ReleaseAll();
#ifdef _WIN32
    pool.Forget(Regions);
    HANDLE heap = moduleHeap.exchange(nullptr, std::memory_order_acq_rel);
    if (heap && heap != GetProcessHeap()) HeapDestroy(heap);
#endif
}

void GiveBackWhenNothingHolds() {
    Locked locked(retireLock);
    long expected = 0;
    if (!holds.compare_exchange_strong(expected, Retiring, std::memory_order_acq_rel)) return;
    GiveBackEverything();
    ULX_COUNT(givenBack);
    ULX_GIVE_BACK_HOOK();
    holds.fetch_sub(Retiring, std::memory_order_acq_rel);  // the holds taken meanwhile
}

// A new block from the kept ones or the heap; when the heap has none, the
// kept blocks go back to it and it is asked again.
void* NewBlock(size_t size) {
    if (size >= LargeBlock) {
        if (void* block = kept.Take(size)) return block;
        ULX_COUNT(largeFromHeap);
    }
    void* block = HeapBlock(size);
    if (!block && kept.ReleaseAll()) block = HeapBlock(size);
    return block;
}

// Gives back a block of size usable bytes: into the kept ones, or the heap.
void ReleaseBlock(void* block, size_t size) {
    if (size >= LargeBlock && kept.Keep(block, size)) return;
    HeapRelease(block);
}

}  // namespace

void ReleaseKeptBlocks() noexcept { kept.ReleaseAll(); }

void HoldMemory() noexcept {
    if (holds.fetch_add(1, std::memory_order_acq_rel) <= 0) {
        Locked waited(retireLock);  // a giving back may be under way: let it end
    }
}

void DropMemory() noexcept {
    if (holds.fetch_sub(1, std::memory_order_acq_rel) == 1) GiveBackWhenNothingHolds();
}

void ReleaseModuleMemory() noexcept { GiveBackEverything(); }

#ifndef _WIN32
namespace {
// The shared object's unloading (the Windows build's is in its entry
// notification).
[[gnu::destructor]] void ReleaseAtUnload() { ReleaseModuleMemory(); }
}  // namespace
#endif

#ifdef ULX_FAULT_INJECTION
namespace {

// Fills the bytes from..to of a block nobody has written yet, when the
// fault switch asks for it.
void ScribbleFresh(void* block, size_t from, size_t to) {
    if (faults::ScribblingFreshMemory() && to > from)
        std::memset(static_cast<char*>(block) + from, faults::Scribble, to - from);
}

// The bytes a block holds now: what a reallocation keeps.
size_t Held(void* block) { return block ? HeapUsableSize(block) : 0; }

}  // namespace
#define ULX_SCRIBBLE(block, from, to) ScribbleFresh(block, from, to)
#endif

void* malloc_chk(size_t size) {
    if (ULX_INJECTED_FAILURE()) return nullptr;
    void* block = NewBlock(size == 0 ? 1 : size);
    if (!block) return nullptr;
    ULX_COUNT(newBlocks);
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
// in place). Up to 1 KiB a move goes through a new block, an inline copy
// and a free rather than the heap's reallocation, with the same result:
// glibc's realloc takes the new block past the per-thread cache that malloc
// serves small blocks from, and the Windows heap's reallocation copies
// through a call of its own. Larger blocks keep the reallocation, which may
// grow them in place.
constexpr size_t SmallMove = 1024;

// Asked: the bytes last asked for the block, or Unknown.
constexpr size_t Unknown = SIZE_MAX;

void* Regrow(void* block, size_t size, size_t asked = Unknown) {
    if (!block) return NewBlock(size);
    if (size <= SmallMove) {
        // The block holds at least what it was asked for: enough to decide
        // and to copy (a block left larger by a shrink moves when it need not).
        const size_t old = asked != Unknown ? asked : UsableSize(block);
        if (RoomFor(block, old) >= size) return block;  // fits where it is (a shrink too), as realloc would keep it
        void* moved = NewBlock(size);
        if (!moved) return nullptr;  // the old block stays, as with realloc
        CopySmall(moved, block, old);
        HeapRelease(block);  // smaller than size: never a kept one
        return moved;
    }
    if (size >= LargeBlock) {
        // A kept block spares the heap mapping fresh pages for the move.
        const size_t old = UsableSize(block);
        if (old < size)
            if (void* taken = kept.Take(size)) {
                std::memcpy(taken, block, old);
                ReleaseBlock(block, old);
                return taken;
            }
    }
    if (size >= LargeBlock) ULX_COUNT(largeFromHeap);
    void* grown = HeapRegrow(block, size);
    if (!grown && kept.ReleaseAll()) grown = HeapRegrow(block, size);
    return grown;
}

}  // namespace

namespace {

void* Reallocate(void* block, size_t size, size_t asked) {
#ifdef ULX_FAULT_INJECTION
    const size_t held = Held(block);
#endif
    void* grown = ULX_INJECTED_FAILURE() ? nullptr : Regrow(block, size == 0 ? 1 : size, asked);
    if (!grown) throw ErrorX(import3ds::messages::AllocationError);
    if (!block) {
        ULX_COUNT(newBlocks);
        ULX_NOTE_ALLOCATED();
    } else {
        ULX_NOTE_UNHELD();
        ULX_COUNT(reallocations);
        if (grown != block) ULX_COUNT(moves);
    }
    ULX_SCRIBBLE(grown, held, size);
    return grown;
}

}  // namespace

void* realloc_chk(void* block, size_t size) { return Reallocate(block, size, Unknown); }

void* realloc_sized_chk(void* block, size_t asked, size_t size) {
    // A request of 0 bytes was served as 1.
    return Reallocate(block, size, block ? (asked == 0 ? 1 : asked) : Unknown);
}

void free_chk(void* block) {
    if (!block) return;
    ULX_NOTE_FREED();
    ULX_NOTE_UNHELD();
    ReleaseBlock(block, UsableSize(block));
    ULX_COUNT(freedBlocks);
}

void free_sized_chk(void* block, size_t asked) {
    // A block asked for at less than half a large one is no kept block (a
    // kept one serves only asks of at least half its size) and would not be
    // kept: it goes straight back to the heap. A block that a small
    // reallocation left where it was may be larger than it was asked for;
    // it goes back to the heap too, which is always right for it.
    if (!block || asked >= LargeBlock / 2) return free_chk(block);
    ULX_NOTE_FREED();
    ULX_NOTE_UNHELD();
    HeapRelease(block);
    ULX_COUNT(freedBlocks);
}

}  // namespace ulx

#ifdef ULX_FAULT_INJECTION
namespace counters {

Memory MemoryCounts() {
    using ulx::counted;
    Memory m;
    m.newBlocks = counted.newBlocks.load();
    m.freedBlocks = counted.freedBlocks.load();
    m.reallocations = counted.reallocations.load();
    m.moves = counted.moves.load();
    m.keptTaken = counted.keptTaken.load();
    m.keptStored = counted.keptStored.load();
    m.givenBack = counted.givenBack.load();
    m.largeFromHeap = counted.largeFromHeap.load();
    m.sizeLookups = counted.sizeLookups.load();
    m.freedUnheld = counted.freedUnheld.load();
    ulx::kept.Count(m.keptNow, m.keptBytesNow);
    m.holdsNow = ulx::holds.load();
    return m;
}

void ResetMemory() {
    using ulx::counted;
    for (auto* field :
         {&counted.newBlocks, &counted.freedBlocks, &counted.reallocations, &counted.moves, &counted.keptTaken,
          &counted.keptStored, &counted.givenBack, &counted.largeFromHeap, &counted.sizeLookups, &counted.freedUnheld})
        field->store(0);
}

void OnGiveBack(void (*hook)()) { ulx::giveBackHook.store(hook); }

}  // namespace counters
#endif
