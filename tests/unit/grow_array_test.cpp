#include "model/grow_array.h"

#include <gtest/gtest.h>

#include <vector>

using namespace import3ds;

TEST(GrowArray, AppendDoublesFromOne) {
    GrowArray<int32_t> array;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        Append(array, i);
        capacities.push_back(array.capacity);
    }
    // Capacity after each append: the fifth finds 4 of 4 in use and doubles to 8, the ninth finds
    // 8 of 8 and doubles to 16.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(array.items[i], i);
    Destroy(array);
}

TEST(GrowArray, ItemsSurviveEveryMoveOfTheirStorage) {
    // Two arrays growing in turn keep pushing each other's blocks to move,
    // small ones and ones past a kilobyte alike.
    GrowArray<int32_t> a, b;
    for (int32_t i = 0; i < 3000; ++i) {
        Append(a, i);
        Append(b, -i);
        // True when i + 1 is a power of two, as with 7 & 8 == 0 at eight items. Checking at those
        // points alone keeps the total work in proportion to the item count instead of its square.
        if ((i & (i + 1)) == 0) {  // full: every item has been through the moves so far
            for (int32_t k = 0; k <= i; ++k) {
                ASSERT_EQ(a.items[k], k) << "at " << i;
                ASSERT_EQ(b.items[k], -k) << "at " << i;
            }
        }
    }
    Destroy(a);
    Destroy(b);
}

TEST(GrowArray, SizeExactlyGrowsToTheCountAsked) {
    GrowArray<int32_t> array;
    Append(array, 1);
    SizeExactly(array, 5);
    EXPECT_EQ(array.count, 5);
    // Doubling from 1 would have stopped at 8.
    EXPECT_EQ(array.capacity, 5);
    SizeExactly(array, 3);  // shrinking the count keeps the storage
    EXPECT_EQ(array.capacity, 5);
    Destroy(array);
}

TEST(GrowArray, ClearKeepsOwnedStorageAndDropsBorrowedStorage) {
    GrowArray<int32_t> owned;
    Append(owned, 7);
    int32_t* storage = owned.items;
    Clear(owned);
    EXPECT_EQ(owned.count, 0);
    EXPECT_EQ(owned.items, storage);
    Destroy(owned);

    int32_t outside[2] = {1, 2};
    // Capacity 0 marks the two items as borrowed. Clear has no storage of its own to keep here, so
    // it must let go of the pointer, or a later append could write into outside.
    GrowArray<int32_t> borrowed{outside, 2, 0};
    Clear(borrowed);
    EXPECT_EQ(borrowed.items, nullptr);

    // Appending to borrowed storage copies it into storage of its own.
    GrowArray<int32_t> adopted{outside, 2, 0};
    Append(adopted, 3);
    EXPECT_NE(adopted.items, outside);
    EXPECT_EQ(adopted.items[0], 1);
    EXPECT_EQ(adopted.items[2], 3);
    Destroy(adopted);
}

TEST(GrowArray, GrowthThatWouldOverflowRaisesInsteadOfWrapping) {
    int32_t dummy = 0;
    // 2^30 items, all in use: doubling gives 2^31, one more than int32_t holds. Only one int
    // really stands behind the pointer, so the raise has to come before any item is copied.
    GrowArray<int32_t> full{&dummy, INT32_MAX / 2 + 1, INT32_MAX / 2 + 1};
    EXPECT_THROW(Append(full, 1), ulx::ErrorX);
    EXPECT_EQ(full.items, &dummy);  // nothing was changed
    EXPECT_EQ(full.count, INT32_MAX / 2 + 1);
}

TEST(GrowArray, GrowingForManyAppendsReachesTheCapacityOfAppendingThemOneByOne) {
    // From empty, partly full, full, off the doubling sequence (sized
    // exactly) and borrowed storage; n = 0, 1 and past several doublings.
    struct Case {
        int32_t count, capacity;
        bool borrowed;
    };
    const Case cases[] = {{0, 0, false}, {3, 4, false}, {4, 4, false}, {5, 5, false}, {0, 0, true}, {3, 0, true}};
    int32_t outside[3] = {7, 8, 9};
    for (const Case& c : cases) {
        for (int32_t n : {0, 1, 2, 5, 1000}) {
            // Called twice per case to give two equal arrays, one reserved in advance and one
            // grown append by append.
            auto make = [&] {
                GrowArray<int32_t> array{outside, c.count, 0};
                if (!c.borrowed) {
                    array = {};
                    SizeExactly(array, c.capacity);
                    // SizeExactly sets the count to the capacity as well, so the count is put back
                    // to leave the spare room the case asks for.
                    array.count = c.count;
                    for (int32_t i = 0; i < c.count; ++i) array.items[i] = 100 + i;
                }
                return array;
            };
            GrowArray<int32_t> once = make(), oneByOne = make();
            GrowForAppends(once, n);
            // Must be the doubled size and not the bare need: 5 of 5 with n = 1000 needs 1005 and
            // gets 5 * 256 = 1280. With n = 0 the capacity must stay as it was.
            const int32_t reserved = once.capacity;
            for (int32_t i = 0; i < n; ++i) {
                Append(once, i);
                Append(oneByOne, i);
            }
            SCOPED_TRACE(testing::Message() << "count " << c.count << ", capacity " << c.capacity
                                            << (c.borrowed ? " borrowed" : "") << ", n " << n);
            EXPECT_EQ(reserved, oneByOne.capacity);  // no growth in the loop
            EXPECT_EQ(once.capacity, oneByOne.capacity);
            ASSERT_EQ(once.count, c.count + n);
            for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(once.items[i], c.borrowed ? outside[i] : 100 + i);
            for (int32_t i = 0; i < n; ++i) EXPECT_EQ(once.items[c.count + i], i);
            if (c.borrowed && n > 0) {
                EXPECT_NE(once.items, outside);
            }
            // With n = 0 a borrowed array still points at outside, which is on the stack, so
            // Destroy must not free it.
            Destroy(once);
            Destroy(oneByOne);
        }
    }
    int32_t dummy = 0;
    GrowArray<int32_t> full{&dummy, INT32_MAX / 2 + 1, INT32_MAX / 2 + 1};
    EXPECT_THROW(GrowForAppends(full, 1), ulx::ErrorX);
    EXPECT_EQ(full.items, &dummy);
}

// A reader's Reserve gives an empty array exactly the records its list
// declares, so that fitting the array later has nothing to give back (on
// some heaps each such shrink leaves a free block that later allocations
// search through); a filled array grows as appending one by one would.
TEST(GrowArray, AppenderReservesExactlyIntoAnEmptyArrayAndByTheRuleIntoAFilledOne) {
    struct Case {
        int32_t count, capacity, n, reserved;
    };
    const Case cases[] = {
        {0, 0, 300, 300},    // a list's first records
        {0, 0, 0, 0},        // an empty list sets nothing aside
        {0, 512, 300, 512},  // room already there stays
        {5, 5, 300, 320},    // 5, 10, 20, 40, 80, 160, 320
        {3, 4, 1, 4},        // fits
    };
    for (const Case& c : cases) {
        GrowArray<int32_t> array;
        SizeExactly(array, c.capacity);
        array.count = c.count;
        {
            Appender appender(array);
            appender.Reserve(c.n);
            for (int32_t i = 0; i < c.n; ++i) appender.Append(i);
            appender.Done();
        }
        EXPECT_EQ(array.capacity, c.reserved) << c.count << "/" << c.capacity << " + " << c.n;
        EXPECT_EQ(array.count, c.count + c.n);
        Destroy(array);
    }
}
