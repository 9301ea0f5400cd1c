// The core library's kept blocks: a freed block of 256 KiB or more is kept
// for the next import and handed out again for a block it holds without
// wasting more than half of itself; kept blocks give way when the heap runs
// short, and go back to the heap with the last hold on the memory (an
// importer, a scene or a mesh holds it).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/testing/counters.h"
#include "platform/ulx/block_pool.h"
#include "platform/ulx/memory.h"

// The sanitizers stop a process at a block too large to give, and take
// address space of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED 1
#endif
#endif
#if defined(_WIN32) || defined(SANITIZED)
#define NO_ADDRESS_SPACE_LIMIT 1
#endif

namespace {

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

// Each case starts with nothing kept and one hold on the memory, as an
// importer takes while the host holds it: blocks are asked for and freed
// only under a hold.
class KeptMemory : public testing::Test {
protected:
    void SetUp() override {
        ulx::ReleaseKeptBlocks();
        ulx::HoldMemory();
        held = true;
        counters::ResetMemory();
    }
    void TearDown() override {
        if (held) ulx::DropMemory();
        ulx::ReleaseKeptBlocks();
    }
    bool held = false;
};

TEST_F(KeptMemory, KeptBlocksGoWithTheLastHold) {
    void* big = ulx::malloc_chk(MiB);
    ASSERT_TRUE(big);
    ulx::HoldMemory();  // a second holder: a scene beside its importer
    ulx::free_chk(big);
    EXPECT_EQ(counters::MemoryCounts().keptNow, 1);
    ulx::DropMemory();
    EXPECT_EQ(counters::MemoryCounts().keptNow, 1) << "one hold is left";
    EXPECT_EQ(counters::MemoryCounts().givenBack, 0);

    ulx::DropMemory();  // nothing holds now
    held = false;
    const counters::Memory after = counters::MemoryCounts();
    EXPECT_EQ(after.keptNow, 0);
    EXPECT_EQ(after.keptBytesNow, 0u);
    EXPECT_EQ(after.givenBack, 1);
    EXPECT_EQ(after.holdsNow, 0);

    // A new hold starts a new life: a block freed under it is kept again.
    ulx::HoldMemory();
    held = true;
    ulx::free_chk(ulx::malloc_chk(MiB));
    EXPECT_EQ(counters::MemoryCounts().keptNow, 1);
    EXPECT_EQ(counters::MemoryCounts().givenBack, 1);
}

TEST_F(KeptMemory, ABlockOfExactlyTheKeptSizeIsServedFromIt) {
    void* big = ulx::malloc_chk(MiB);
    ulx::free_chk(big);
    const size_t usable = counters::MemoryCounts().keptBytesNow;
    ASSERT_GE(usable, MiB);
    void* again = ulx::malloc_chk(usable);
    EXPECT_EQ(again, big);
    EXPECT_EQ(counters::MemoryCounts().keptNow, 0);
    EXPECT_EQ(counters::MemoryCounts().keptBytesNow, 0u);
    ulx::free_chk(again);
    // Exactly half of it is served too; less than half is not.
    void* half = ulx::malloc_chk(usable / 2 + usable % 2);
    EXPECT_EQ(half, big);
    ulx::free_chk(half);
    void* less = ulx::malloc_chk(usable / 2 - 4 * KiB);
    EXPECT_NE(less, big);
    ulx::free_chk(less);
}

// Freed at the size it was asked for, a block is kept exactly when free_chk
// would keep it, and a small one costs no look at its size: a 600 KiB ask
// served from a kept 1 MiB block, and a 300 KiB block, go back into the
// kept ones; blocks of 100 KiB and 1 KiB, and their moves, to the heap.
TEST_F(KeptMemory, ABlockFreedAtItsAskedSizeIsKeptAsFreeChkKeepsIt) {
    void* big = ulx::malloc_chk(MiB);
    ulx::free_chk(big);
    void* smaller = ulx::malloc_chk(600 * KiB);
    ASSERT_EQ(smaller, big);
    ulx::free_sized_chk(smaller, 600 * KiB);
    ulx::free_sized_chk(ulx::malloc_chk(300 * KiB), 300 * KiB);
    EXPECT_EQ(counters::MemoryCounts().keptNow, 2);
    EXPECT_EQ(counters::MemoryCounts().keptStored, 3);

    ulx::ReleaseKeptBlocks();
    counters::ResetMemory();
    for (size_t size : {100 * KiB, KiB}) {
        ulx::free_sized_chk(ulx::malloc_chk(size), size);
        ulx::free_sized_chk(ulx::realloc_sized_chk(ulx::malloc_chk(size / 2), size / 2, size), size);
    }
    const counters::Memory counts = counters::MemoryCounts();
    EXPECT_EQ(counts.freedBlocks, 4);
    EXPECT_EQ(counts.keptNow, 0);
    EXPECT_EQ(counts.sizeLookups, 0);
}

TEST_F(KeptMemory, MoreThanTheKeptBytesPassThroughOneAtATime) {
    // 100 MiB in all pass through the kept blocks, one 2 MiB block at a time:
    // taking a block must lower the kept bytes, or the list fills up.
    for (int i = 0; i < 50; ++i) ulx::free_chk(ulx::malloc_chk(2 * MiB));
    const counters::Memory counts = counters::MemoryCounts();
    EXPECT_EQ(counts.keptStored, 50);
    EXPECT_EQ(counts.keptTaken, 49);
    EXPECT_EQ(counts.largeFromHeap, 1);
    EXPECT_EQ(counts.keptNow, 1);
}

TEST_F(KeptMemory, KeepsAtMostItsSlotsAndItsBytes) {
    // One block more than the slots: the last goes to the heap.
    std::vector<void*> blocks;
    for (int i = 0; i < 65; ++i) blocks.push_back(ulx::malloc_chk(300 * KiB));
    for (void* block : blocks) ulx::free_chk(block);
    counters::Memory counts = counters::MemoryCounts();
    EXPECT_EQ(counts.keptNow, 64);
    EXPECT_EQ(counts.keptStored, 64);
    // Every kept block is handed out again, each once.
    std::vector<void*> again;
    for (int i = 0; i < 64; ++i) again.push_back(ulx::malloc_chk(300 * KiB));
    EXPECT_EQ(counters::MemoryCounts().keptTaken, 64);
    EXPECT_EQ(counters::MemoryCounts().keptNow, 0);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
    for (void* block : again) ulx::free_chk(block);
    ulx::ReleaseKeptBlocks();

    // 64 MiB in all: of five 15 MiB blocks, four are kept.
    blocks.clear();
    for (int i = 0; i < 5; ++i) blocks.push_back(ulx::malloc_chk(15 * MiB));
    for (void* block : blocks) ulx::free_chk(block);
    counts = counters::MemoryCounts();
    EXPECT_EQ(counts.keptNow, 4);
    EXPECT_LE(counts.keptBytesNow, 64 * MiB);
}

TEST_F(KeptMemory, ThreadsShareTheKeptBlocks) {
    // Eight threads take and give back large blocks at once, each writing its
    // own; the sanitizers see a block handed to two threads, and
    // ThreadSanitizer a slot read without the lock.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                const size_t size = (256 + 64 * ((t + i) % 8)) * KiB;
                auto* block = static_cast<unsigned char*>(ulx::malloc_chk(size));
                if (!block) continue;
                block[0] = block[size - 1] = static_cast<unsigned char>(t);
                std::this_thread::yield();
                if (block[0] != t || block[size - 1] != t) ++wrong;
                ulx::free_chk(block);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    const counters::Memory counts = counters::MemoryCounts();
    EXPECT_EQ(counts.newBlocks, counts.freedBlocks);
    EXPECT_GT(counts.keptTaken, 0);
    EXPECT_LE(counts.keptNow, 64);
}

// A hold that another thread takes while the last drop gives back counts
// once the giving back is over.
// It waits for the giving back to end before its hold returns.
std::thread lateHolder;
std::atomic<bool> givingBackOver{false}, heldAfterIt{false};

void HoldFromAnotherThread() {
    const long claimed = counters::MemoryCounts().holdsNow;
    lateHolder = std::thread([] {
        ulx::HoldMemory();
        heldAfterIt = givingBackOver.load();
    });
    // Its hold is counted before it waits for the giving back to end.
    for (int i = 0; i < 5000 && counters::MemoryCounts().holdsNow == claimed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    givingBackOver = true;
}

TEST_F(KeptMemory, AHoldTakenWhileGivingBackCounts) {
    counters::OnGiveBack(HoldFromAnotherThread);
    ulx::DropMemory();
    held = false;
    lateHolder.join();
    counters::OnGiveBack(nullptr);
    EXPECT_TRUE(heldAfterIt) << "the late hold returned while the heap was being given back";
    EXPECT_EQ(counters::MemoryCounts().givenBack, 1);
    EXPECT_EQ(counters::MemoryCounts().holdsNow, 1);
    // The late hold keeps what is freed under it.
    ulx::free_chk(ulx::malloc_chk(MiB));
    EXPECT_EQ(counters::MemoryCounts().keptNow, 1);
    held = true;  // the late hold, dropped by TearDown
}

TEST_F(KeptMemory, ThreadsStartingFromNothingNeverShareAGivingBack) {
    // Each thread holds the memory only around its block, so that drops
    // give back while other threads take new holds and blocks; each block
    // must stay its thread's own.
    ulx::DropMemory();
    held = false;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                ulx::HoldMemory();
                auto* block = static_cast<unsigned char*>(ulx::malloc_chk(300 * KiB));
                if (block) {
                    block[0] = static_cast<unsigned char>(t);
                    std::this_thread::yield();
                    if (block[0] != t) ++wrong;
                    ulx::free_chk(block);
                }
                ulx::DropMemory();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    const counters::Memory counts = counters::MemoryCounts();
    EXPECT_EQ(counts.holdsNow, 0);
    EXPECT_EQ(counts.keptNow, 0);
    EXPECT_GT(counts.givenBack, 0);
}

TEST_F(KeptMemory, AFreedLargeBlockServesTheNextItHoldsWithoutWaste) {
    void* big = ulx::malloc_chk(MiB);
    ASSERT_TRUE(big);
    ulx::free_chk(big);

    // Less than half of it, or more than it holds: from the heap.
    void* small = ulx::malloc_chk(MiB / 2 - 4 * KiB);
    void* larger = ulx::malloc_chk(2 * MiB);
    EXPECT_NE(small, big);
    EXPECT_NE(larger, big);
    void* again = ulx::malloc_chk(MiB - 100);
    EXPECT_EQ(again, big);
    // Handed out once only.
    void* next = ulx::malloc_chk(MiB - 100);
    EXPECT_NE(next, big);
    for (void* block : {small, larger, again, next}) ulx::free_chk(block);
}

TEST_F(KeptMemory, GrowthIntoAKeptBlockKeepsTheContents) {
    void* kept = ulx::malloc_chk(MiB);
    ulx::free_chk(kept);

    // A block that grows past 256 KiB moves into the kept one, bytes and all.
    auto* grown = static_cast<unsigned char*>(ulx::realloc_chk(nullptr, 300 * KiB));
    for (size_t i = 0; i < 300 * KiB; ++i) grown[i] = static_cast<unsigned char>(i * 31 + 7);
    void* old = grown;
    grown = static_cast<unsigned char*>(ulx::realloc_chk(grown, 900 * KiB));
    EXPECT_EQ(grown, kept);
    size_t wrong = 0;
    for (size_t i = 0; i < 300 * KiB; ++i) wrong += grown[i] != static_cast<unsigned char>(i * 31 + 7);
    EXPECT_EQ(wrong, 0u);
    // The block it left is kept in turn.
    void* reused = ulx::malloc_chk(260 * KiB);
    EXPECT_EQ(reused, old);
    ulx::free_chk(reused);
    ulx::free_chk(grown);
}

#ifndef NO_ADDRESS_SPACE_LIMIT
#include <sys/resource.h>
#include <unistd.h>

// The process's mapped bytes now.
size_t MappedBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long pages = 0;
    const int got = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return got == 1 ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Frees 60 MiB into the kept blocks, limits the address space to 24 MiB
// more than is mapped, then asks for 40 MiB: only the kept blocks' room can
// give it. Exits 0 when it came.
[[noreturn]] void AskWithKeptBlocksHeld(bool grow) {
    std::vector<void*> blocks;
    for (int i = 0; i < 30; ++i) blocks.push_back(ulx::malloc_chk(2 * MiB - 64 * KiB));
    for (void* block : blocks) ulx::free_chk(block);
    void* small = ulx::malloc_chk(64);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = MappedBytes() + 24 * MiB;
    if (MappedBytes() == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    void* block = nullptr;
    try {
        block = grow ? ulx::realloc_chk(small, 40 * MiB) : ulx::malloc_chk(40 * MiB);
    } catch (...) {
        std::_Exit(1);
    }
    std::_Exit(block ? 0 : 1);
}
#endif

TEST_F(KeptMemory, KeptBlocksGiveWayWhenTheHeapRunsShort) {
#ifdef NO_ADDRESS_SPACE_LIMIT
    GTEST_SKIP() << "needs an address-space limit (setrlimit), which Windows has not and the sanitizers defeat "
                    "by reserving address space";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(AskWithKeptBlocksHeld(false), testing::ExitedWithCode(0), "") << "malloc_chk";
    EXPECT_EXIT(AskWithKeptBlocksHeld(true), testing::ExitedWithCode(0), "") << "realloc_chk";
#endif
}

}  // namespace

#ifdef _WIN32
// The Windows build's small blocks have their size class's room
// (platform/ulx/block_pool.h): a block grown within that room stays where it
// is, one grown past it moves, with its bytes.
TEST_F(KeptMemory, ASmallBlockGrowsInItsClassAndMovesPastIt) {
    for (size_t asked : {size_t{100}, size_t{1000}, size_t{2000}, size_t{5000}, size_t{16000}}) {
        SCOPED_TRACE(asked);
        const size_t room = ulx::BlockPool::ClassSize(ulx::BlockPool::ClassOf(asked));
        ASSERT_GT(room, asked);
        auto* block = static_cast<unsigned char*>(ulx::malloc_chk(asked));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, asked);
        EXPECT_EQ(ulx::realloc_sized_chk(block, asked, room), block) << "within its class";
        auto* moved = static_cast<unsigned char*>(ulx::realloc_sized_chk(block, room, room + 1));
        EXPECT_NE(moved, block) << "past its class";
        EXPECT_EQ(std::count(moved, moved + asked, 0x5a), static_cast<std::ptrdiff_t>(asked));
        ulx::free_sized_chk(moved, room + 1);
    }
}
#endif
