// Faces grouped by material for the OBJ and glTF exports (host/face_groups.h):
// groups in order of first use, file order within each, and the work in
// proportion to the faces however many materials there are.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/face_groups.h"

namespace {

// A key that counts how often it is compared, to see the work done.
struct CountedKey {
    int value;
    static inline size_t comparisons = 0;
    bool operator==(const CountedKey& other) const {
        ++comparisons;
        return value == other.value;
    }
};

}  // namespace

template <>
struct std::hash<CountedKey> {
    size_t operator()(const CountedKey& k) const { return std::hash<int>()(k.value); }
};

namespace {

TEST(FaceGroups, FirstUseOrderAndFileOrderWithin) {
    struct Case {
        std::vector<int> keys;
        std::vector<int> groupKeys;
        std::vector<size_t> faces;
        std::vector<size_t> first;
    };
    const Case cases[] = {
        {{}, {}, {}, {0}},
        {{7, 7, 7}, {7}, {0, 1, 2}, {0, 3}},
        {{3, -2, 3, 5, -2, 3}, {3, -2, 5}, {0, 2, 5, 1, 4, 3}, {0, 3, 5, 6}},
    };
    for (const Case& c : cases) {
        const FaceGroups<int> groups = GroupFaces(c.keys);
        EXPECT_EQ(groups.keys, c.groupKeys);
        EXPECT_EQ(groups.faces, c.faces);
        EXPECT_EQ(groups.first, c.first);
    }
}

// 20000 faces, each of a material of its own: a search of the materials
// seen so far for each face compares 200 million times.
TEST(FaceGroups, WorkInProportionToTheFaces) {
    std::vector<CountedKey> keys;
    for (int i = 0; i < 20000; ++i) keys.push_back({i});
    CountedKey::comparisons = 0;
    const FaceGroups<CountedKey> groups = GroupFaces(keys);
    EXPECT_EQ(groups.keys.size(), keys.size());
    EXPECT_LE(CountedKey::comparisons, 4 * keys.size());
}

}  // namespace
