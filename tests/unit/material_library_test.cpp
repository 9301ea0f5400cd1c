#include "model/material_library.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/faults.h"

using namespace import3ds;

namespace {
ulx::strptr Name(const std::string& s) { return {s.data(), static_cast<int32_t>(s.size())}; }

// Fresh memory holds garbage while it lives: a bucket that growth leaves
// unset is not null by luck.
struct ScribbledMemory {
    ScribbledMemory() { faults::ScribbleFreshMemory(true); }
    ~ScribbledMemory() { faults::ScribbleFreshMemory(false); }
};

// Walks every chain of every bucket.
int32_t NodesInTheBuckets(const MaterialLibrary& library) {
    int32_t nodes = 0;
    for (int32_t b = 0; b < library.buckets.count; ++b)
        for (const MaterialNode* node = library.buckets.items[b]; node; node = node->next) ++nodes;
    return nodes;
}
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
    ScribbledMemory scribbled;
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
    EXPECT_EQ(NodesInTheBuckets(library), library.count);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(library.Lookup(Name(names[i])), materials[i]);
}

TEST(MaterialLibrary, HundredsOfNamesKeepEveryChainReachable) {
    ScribbledMemory scribbled;
    MaterialLibrary library;
    std::vector<Material*> materials;
    for (int i = 0; i < 700; ++i) {
        materials.push_back(Material::Create());
        library.Register(Name("material " + std::to_string(i)), materials.back());
        EXPECT_LE(library.count, 2 * library.BucketCount() + 1);
    }
    EXPECT_EQ(NodesInTheBuckets(library), library.count);
    for (int i = 0; i < 700; ++i) EXPECT_EQ(library.Lookup(Name("material " + std::to_string(i))), materials[i]);
}

TEST(NameHash, SipHashGivesTheReferenceValues) {
    // The reference vectors: key 00 01 .. 0f, message 00 01 .. (length - 1).
    const uint64_t key0 = 0x0706050403020100ull, key1 = 0x0F0E0D0C0B0A0908ull;
    uint8_t message[16];
    for (int i = 0; i < 16; ++i) message[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(SipHash24(key0, key1, message, 0), 0x726FDB47DD0E0E31ull);
    EXPECT_EQ(SipHash24(key0, key1, message, 1), 0x74F839C593DC67FDull);
    EXPECT_EQ(SipHash24(key0, key1, message, 2), 0x0D6C8009D9A94F5Aull);
}

TEST(MaterialLibrary, EachLibraryDrawsItsOwnKey) {
    // Two libraries spread the same names differently: a file that learnt
    // one library's buckets learns nothing of the next one's.
    // Also a library built where the one before it stood, as the next
    // importer's often is: its key owes nothing to its address.
    auto buckets = [](const MaterialLibrary& library) {
        std::vector<uint32_t> chosen;
        for (int i = 0; i < 64; ++i) chosen.push_back(library.BucketOf(Name("m" + std::to_string(i)), 1000003));
        return chosen;
    };
    auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int differ = 0;
        for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
        return differ;
    };
    MaterialLibrary a, b;
    EXPECT_GT(differing(buckets(a), buckets(b)), 60);
    std::optional<MaterialLibrary> inPlace;
    inPlace.emplace();
    const MaterialLibrary* where = &*inPlace;
    const std::vector<uint32_t> first = buckets(*inPlace);
    inPlace.emplace();
    ASSERT_EQ(&*inPlace, where);
    EXPECT_GT(differing(first, buckets(*inPlace)), 60);
}

// The recent answers in front of the buckets stay right across Register:
// each lookup, by name or packed (at most 8 bytes), gives what the buckets
// give, before a name is bound, after, and after it is bound again, also
// when the answer was asked for just before.
TEST(MaterialLibrary, RecentAnswersFollowEveryRegistration) {
    MaterialLibrary library;
    const std::string names[] = {"a", "steel", "12345678", "a longer name"};
    auto packed = [](const std::string& name) {
        uint64_t bits = 0;
        for (size_t i = 0; i < name.size(); ++i) bits |= uint64_t{static_cast<uint8_t>(name[i])} << (8 * i);
        return MaterialLibrary::PackedName{bits};
    };
    auto agree = [&](const std::string& name, Material* expected) {
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(library.Find(Name(name)), expected) << name;
            EXPECT_EQ(library.Lookup(Name(name)), expected) << name;
            if (name.size() <= 8) {
                EXPECT_EQ(library.Lookup(packed(name)), expected) << name;
            }
        }
    };
    for (const std::string& name : names) {
        agree(name, nullptr);
        Material* first = Material::Create();
        library.Register(Name(name), first);
        agree(name, first);
        Material* second = Material::Create();
        library.Register(Name(name), second);
        agree(name, second);
    }
    for (const std::string& name : names) EXPECT_NE(library.Lookup(Name(name)), nullptr) << name;
}
