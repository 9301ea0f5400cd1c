// The Windows build's pool of small blocks, on regions of a test's own:
// every size gets a class that holds it and wastes at most an eighth, blocks
// never overlap, a freed block serves its class again, a refused region is
// a null block the pool survives, Forget gives every region back, and
// threads share the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ulx/block_pool.h"

using ulx::BlockPool;

namespace {

// Regions from malloc, counted, each followed by bytes that must stay as
// they were; refused once `allowed` are out.
struct Regions {
    static constexpr size_t Guard = 64;
    static constexpr unsigned char GuardByte = 0xa5;
    // Shared by all the tests of the program. `allowed` bounds the regions out at one time (taken
    // less given), not the total ever taken; 1 << 30 is in effect no bound.
    static inline int taken = 0, given = 0, allowed = 1 << 30;
    static void* Take(size_t bytes) {
        // Give gets no size and looks for the guard at RegionBytes, so a region of another length
        // would be checked in the wrong place.
        EXPECT_EQ(bytes, BlockPool::RegionBytes);
        if (taken - given >= allowed) return nullptr;
        ++taken;
        auto* region = static_cast<unsigned char*>(std::malloc(bytes + Guard));
        std::memset(region + bytes, GuardByte, Guard);
        last = region;
        return region;
    }
    // Whether a block and its header lie inside the region made last.
    static bool InLast(const void* block, size_t size) {
        const auto* at = static_cast<const unsigned char*>(block);
        // The header lies just before the block, so the low bound is tested Header bytes below it;
        // a block may end exactly at the region's end.
        return at - BlockPool::Header >= last && at + size <= last + BlockPool::RegionBytes;
    }
    static inline unsigned char* last = nullptr;
    static void Give(void* region) {
        ++given;
        const auto* guard = static_cast<unsigned char*>(region) + BlockPool::RegionBytes;
        for (size_t i = 0; i < Guard; ++i) EXPECT_EQ(guard[i], GuardByte) << "a block ran past its region's end";
        std::free(region);
    }
    static void Reset() { taken = given = 0, allowed = 1 << 30; }
};
constexpr BlockPool::Source Source{Regions::Take, Regions::Give};

class BlockPoolTest : public testing::Test {
protected:
    void SetUp() override { Regions::Reset(); }
    // Forget must come before the count. It also runs the guard check in Give for the regions
    // still out, and it takes back blocks a test never gave back, so a test may end while holding
    // some.
    void TearDown() override {
        pool.Forget(Source);
        EXPECT_EQ(Regions::given, Regions::taken) << "every region goes back";
    }
    BlockPool pool;
};

}  // namespace

TEST(BlockPoolClasses, EverySizeHasAClassThatHoldsItAndWastesAtMostAnEighth) {
    int previous = 0;
    for (size_t size = 1; size <= BlockPool::Largest; ++size) {
        // Sizes go up by one, so an index below the previous one would mean that a larger request
        // got an earlier class.
        const int index = BlockPool::ClassOf(size);
        ASSERT_GE(index, previous) << size;
        ASSERT_LT(index, BlockPool::Classes) << size;
        const size_t room = BlockPool::ClassSize(index);
        ASSERT_GE(room, size);
        ASSERT_EQ(room % 16, 0u) << size;
        // Up to 128 the bound is plain rounding to 16: 100 may get at most 115, so 112. Above that
        // it is an eighth, rounded down: 129 may get at most 129 + 16 = 145, so 144.
        ASSERT_LE(room, size <= 128 ? size + 15 : size + size / 8) << size;
        if (index > 0) {
            ASSERT_LT(BlockPool::ClassSize(index - 1), size) << "the smallest class that holds " << size;
        }
        previous = index;
    }
    EXPECT_EQ(BlockPool::ClassSize(BlockPool::Classes - 1), BlockPool::Largest);
}

TEST_F(BlockPoolTest, BlocksAreAlignedAndApart) {
    // Sizes across every class, more than one region's worth.
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    size_t total = 0;
    for (int i = 0; total < 3 * BlockPool::RegionBytes; ++i) {
        const size_t size = 1 + (static_cast<size_t>(i) * 7919) % BlockPool::Largest;
        auto* block = static_cast<unsigned char*>(pool.Take(size, Source));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % BlockPool::Header, 0u);
        ASSERT_TRUE(BlockPool::Pooled(block));
        ASSERT_EQ(BlockPool::PooledSize(block), BlockPool::ClassSize(BlockPool::ClassOf(size)));
        // The whole class size is filled, not just the size asked for, so an overlap in the
        // rounding shows too. Marks repeat only after 256 blocks, so neighbours differ.
        std::memset(block, i & 0xff, BlockPool::PooledSize(block));
        blocks.emplace_back(block, BlockPool::PooledSize(block));
        total += size;
    }
    // `total` leaves out headers and rounding, so the sizes asked for alone fill at least three
    // regions.
    EXPECT_GE(Regions::taken, 3);
    // Checked only once every block is written: a later block that overlaps an earlier one has by
    // then changed its bytes.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t at = 0; at < blocks[i].second; ++at)
            ASSERT_EQ(blocks[i].first[at], i & 0xff) << "block " << i << " byte " << at << " was written over";
    for (auto& [block, size] : blocks) pool.Give(block);
}

TEST_F(BlockPoolTest, ARegionHoldsAsManyBlocksOfAClassAsFitAndNoMore) {
    for (int index = 0; index < BlockPool::Classes; ++index) {
        pool.Forget(Source);
        // Leaves room for exactly one more region, so the loop below ends with a null block when
        // that region is full.
        Regions::allowed = Regions::taken - Regions::given + 1;
        const size_t size = BlockPool::ClassSize(index);
        size_t blocks = 0;
        while (void* block = pool.Take(size, Source)) {
            ASSERT_TRUE(Regions::InLast(block, size)) << "class " << size << ", block " << blocks;
            ++blocks;
        }
        // The region's first bytes are its link, at most a header's worth.
        EXPECT_GE(blocks, (BlockPool::RegionBytes - BlockPool::Header) / (BlockPool::Header + size)) << size;
    }
}

TEST_F(BlockPoolTest, AFreedBlockServesItsClassAndNoOther) {
    // 97, 100 and 112 all round up to the class of 112; 200 needs at least 208.
    void* first = pool.Take(100, Source);
    void* second = pool.Take(100, Source);
    pool.Give(first);
    // Asked while `first` is the free block of its class, before the next line takes it back.
    EXPECT_EQ(pool.Take(200, Source) == first, false) << "another class";
    EXPECT_EQ(pool.Take(97, Source), first) << "97 and 100 share a class";
    void* third = pool.Take(100, Source);
    // A class's free blocks form a queue. Freed as second, first, third, they come back in that
    // order; `second`, given back while `third` still waits, goes behind it. The last Take finds
    // the queue empty and must get a new block.
    pool.Give(second);
    pool.Give(first);
    pool.Give(third);
    EXPECT_EQ(pool.Take(112, Source), second) << "the first freed first";
    EXPECT_EQ(pool.Take(112, Source), first);
    pool.Give(second);
    EXPECT_EQ(pool.Take(112, Source), third);
    EXPECT_EQ(pool.Take(112, Source), second);
    EXPECT_NE(pool.Take(112, Source), second) << "an emptied list starts again";
    EXPECT_EQ(Regions::taken, 1);
}

TEST_F(BlockPoolTest, ARefusedRegionIsANullBlockAndThePoolGoesOn) {
    Regions::allowed = 1;
    void* kept = pool.Take(BlockPool::Largest, Source);
    ASSERT_NE(kept, nullptr);
    // The region's rest, large blocks and then small ones.
    int large = 1, small = 0;
    while (pool.Take(BlockPool::Largest, Source)) ++large;
    while (pool.Take(16, Source)) ++small;
    // Refused requests don't count as taken. Both loops ran until null, so the region now has no
    // room even for a block of 16.
    EXPECT_EQ(Regions::taken, 1);
    // `large` starts at 1 for `kept`. The count is exact: the region's own link has to fit in what
    // the division leaves over.
    EXPECT_EQ(large, static_cast<int>(BlockPool::RegionBytes / (BlockPool::Largest + BlockPool::Header)));
    EXPECT_GT(small, 0) << "what is left after the large blocks serves small ones";
    pool.Give(kept);
    // Largest is a multiple of 16, so Largest - 1 rounds up to the same class.
    EXPECT_EQ(pool.Take(BlockPool::Largest - 1, Source), kept) << "a freed block needs no region";
    EXPECT_EQ(pool.Take(16, Source), nullptr) << "a new block needs room";
    // The first region is still out, so this allows one more; the pool has to ask again after
    // having been refused.
    Regions::allowed = 2;
    EXPECT_NE(pool.Take(16, Source), nullptr);
    EXPECT_EQ(Regions::taken, 2);
}

TEST_F(BlockPoolTest, ForgetGivesEveryRegionBackAndStartsAfresh) {
    for (int i = 0; i < 100; ++i) ASSERT_NE(pool.Take(BlockPool::Largest, Source), nullptr);
    // Leaves a free block of this class behind. If Forget kept it listed, the Take of 32 below
    // would return memory already given back, and no new region would be taken.
    pool.Give(pool.Take(32, Source));
    const int taken = Regions::taken;
    ASSERT_GE(taken, 6);
    pool.Forget(Source);
    EXPECT_EQ(Regions::given, taken);
    EXPECT_NE(pool.Take(32, Source), nullptr);
    EXPECT_EQ(Regions::taken, taken + 1) << "nothing freed before Forget is handed out again";
}

TEST(BlockPoolHeader, AHeapBlockIsToldApart) {
    alignas(16) unsigned char raw[BlockPool::Header + 32];
    void* block = BlockPool::MarkHeapBlock(raw);
    EXPECT_EQ(block, raw + BlockPool::Header);
    EXPECT_FALSE(BlockPool::Pooled(block));
    EXPECT_EQ(BlockPool::HeapBlockOf(block), raw);
    // Null has to stay null, not become null plus Header, or a failed allocation would look like a
    // block.
    EXPECT_EQ(BlockPool::MarkHeapBlock(nullptr), nullptr);
}

TEST_F(BlockPoolTest, ThreadsShareThePool) {
    // Each thread writes its own mark into its blocks and checks it before
    // giving them back: a block handed to two threads at once shows.
    auto work = [this](unsigned char mark) {
        std::vector<std::pair<unsigned char*, size_t>> held;
        for (int i = 0; i < 20000; ++i) {
            // In the same round the threads' sizes differ by at most three bytes, except where the
            // remainder wraps, so they mostly compete for the same class.
            const size_t size = 1 + (static_cast<size_t>(i) * 131 + mark) % 2048;
            auto* block = static_cast<unsigned char*>(pool.Take(size, Source));
            // A failed ASSERT in here returns from the lambda only: it ends this thread's work,
            // and TearDown takes back the blocks it held.
            ASSERT_NE(block, nullptr);
            std::memset(block, mark, size);
            held.emplace_back(block, size);
            // Blocks stay held for a few rounds before the check, which gives the other threads
            // time to write into one handed out twice.
            if (held.size() == 64 || i % 7 == 0) {
                for (auto& [b, n] : held) {
                    for (size_t at = 0; at < n; ++at) ASSERT_EQ(b[at], mark);
                    pool.Give(b);
                }
                held.clear();
            }
        }
        for (auto& [b, n] : held) pool.Give(b);
    };
    std::vector<std::thread> threads;
    for (unsigned char mark = 1; mark <= 4; ++mark) threads.emplace_back(work, mark);
    // The threads use the fixture's pool, so all must end before TearDown calls Forget; destroying
    // a thread not yet joined would also end the program.
    for (auto& thread : threads) thread.join();
}
