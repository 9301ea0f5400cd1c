#include "model/material_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace import3ds;

namespace {
ulx::strptr Name(const std::string& s) { return {s.data(), static_cast<int32_t>(s.size())}; }
}  // namespace

TEST(NameHash, SignedBytesAndWrapAround) {
    EXPECT_EQ(HashName(Name("")), 0u);
    EXPECT_EQ(HashName(Name("abc")), 108966u);
    EXPECT_EQ(HashName(Name("\xE9")), 4294967273u);
    EXPECT_EQ(HashName(Name("\x41\xE9")), 2122u);
    EXPECT_EQ(NameHash(Name(""), 7), 0u);
    EXPECT_EQ(NameHash(Name("abc"), 7), 108966u % 7);
    // Long names wrap modulo 2^32 rather than overflow. Seven 'z' (122) give
    // 122 (33^7 - 1) / 32 = 162482813846, which is 3569023894 + 37 * 2^32;
    // n bytes 0xFF (each -1) give -(33^n - 1) / 32 modulo 2^32.
    EXPECT_EQ(HashName(Name("zzzzzzz")), 3569023894u);
    EXPECT_EQ(HashName(Name(std::string(64, '\xFF'))), 1887175616u);
}

TEST(MaterialLibrary, KeysAreExactBytesAndRebindingKeepsTheCount) {
    MaterialLibrary library;
    Material* lower = Material::Create();
    Material* upper = Material::Create();
    Material* newer = Material::Create();
    library.Register(Name("red"), lower);
    library.Register(Name("RED"), upper);
    library.Register(Name(""), upper);  // a second name for one material
    EXPECT_EQ(library.count, 3);
    EXPECT_EQ(library.Lookup(Name("red")), lower);
    EXPECT_EQ(library.Lookup(Name("RED")), upper);
    EXPECT_EQ(library.Lookup(Name("")), upper);
    EXPECT_EQ(library.Lookup(Name("Red")), nullptr);
    EXPECT_EQ(library.Lookup(Name("red ")), nullptr);

    library.Register(Name("red"), lower);  // same binding: nothing changes
    EXPECT_EQ(library.count, 3);
    library.Register(Name("red"), newer);  // displaces lower, which stays owned
    EXPECT_EQ(library.count, 3);
    EXPECT_EQ(library.Lookup(Name("red")), newer);
}

TEST(MaterialLibrary, GrowsAtTwiceTheBucketsPlusOneAndFindsEveryName) {
    MaterialLibrary library;
    const int32_t buckets = library.BucketCount();
    ASSERT_EQ(buckets, ulx::FindHashPrime(0));
    std::vector<std::string> names;
    std::vector<Material*> materials;
    for (int32_t i = 0; i < 2 * buckets + 1; ++i) {
        names.push_back("m" + std::to_string(i));
        materials.push_back(Material::Create());
        library.Register(Name(names.back()), materials.back());
        EXPECT_EQ(library.BucketCount(), buckets);  // growth runs before the insert
    }
    // An overfull table: lookups find everything and never grow it.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(library.Lookup(Name(names[i])), materials[i]);
    EXPECT_EQ(library.BucketCount(), buckets);

    // The next registration grows it, even for a name bound already.
    library.Register(Name(names[0]), materials[0]);
    EXPECT_EQ(library.BucketCount(), ulx::FindNextHashPrime(buckets));
    EXPECT_EQ(library.count, 2 * buckets + 1);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(library.Lookup(Name(names[i])), materials[i]);
}

TEST(MaterialLibrary, HundredsOfNamesKeepEveryChainReachable) {
    MaterialLibrary library;
    std::vector<Material*> materials;
    for (int i = 0; i < 700; ++i) {
        materials.push_back(Material::Create());
        library.Register(Name("material " + std::to_string(i)), materials.back());
        EXPECT_LE(library.count, 2 * library.BucketCount() + 1);
    }
    for (int i = 0; i < 700; ++i) EXPECT_EQ(library.Lookup(Name("material " + std::to_string(i))), materials[i]);
}
