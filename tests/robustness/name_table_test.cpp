// Material names a file chooses cannot pile up in one chain of the material
// table: the work of registering and looking names up, counted as the keys
// the library compares (no timing), stays proportional to the
// names, also for names that all share the classic h * 33 + byte hash, and
// across two imports on one importer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "tests/robustness/harness.h"
#include "module/scene_importer.h"

using namespace fixture;

namespace {

// Two-byte blocks that add the same amount to h * 33 + (signed) byte, so
// that every name made of k of them has one classic hash.
std::vector<std::string> CollidingNames(size_t count) {
    const char* blocks[] = {"Ab", "BA", "C ", "D\xFF", "E\xDE", "F\xBD", "G\x9C"};
    std::vector<std::string> names;
    for (size_t i = 0; names.size() < count; ++i) {
        std::string name;
        for (size_t k = 0, n = i; k < 5; ++k, n /= 7) name += blocks[n % 7];
        names.push_back(name);
    }
    return names;
}

Bytes FileOf(const std::vector<std::string>& defined, const std::vector<std::string>& named) {
    Bytes materials, faceMaterials;
    for (const std::string& name : defined) Concat(materials, Material(MaterialName(name)));
    for (const std::string& name : named) Concat(faceMaterials, FaceMaterial(name, {0}));
    return Main(Editor(materials, Object("tri", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                        Faces({{0, 1, 2, 0}}, faceMaterials)))));
}

}  // namespace

TEST(NameTable, CollidingNamesCostWhatOtherNamesCost) {
    constexpr size_t N = 1500;  // the harness tracks up to 4096 live materials
    const std::vector<std::string> colliding = CollidingNames(2 * N);
    const uint32_t classic = import3ds::HashName({colliding[0].data(), static_cast<int32_t>(colliding[0].size())});
    for (const std::string& name : colliding)
        ASSERT_EQ(import3ds::HashName({name.data(), static_cast<int32_t>(name.size())}), classic) << name;

    // N registrations, then N lookups of defined names and N of names never
    // defined; a second import registers N more and looks all 2N up.
    const std::vector<std::string> first(colliding.begin(), colliding.begin() + N);
    const std::vector<std::string> second(colliding.begin() + N, colliding.end());
    std::vector<std::string> named = first;
    named.insert(named.end(), second.begin(), second.end());
    robust::Session session;
    ASSERT_TRUE(session.Created());

    const auto& library = static_cast<import3ds::SceneImporter*>(session.importer)->materialLibrary;
    robust::Outcome one = session.Import(FileOf(first, named));
    const long firstComparisons = static_cast<long>(library.comparisons);
    ASSERT_TRUE(one.scene);
    ASSERT_EQ(one.materialsFound.size(), 1u);
    EXPECT_EQ(one.materialsFound[0], static_cast<int32_t>(N));  // the first N names are defined

    robust::Outcome two = session.Import(FileOf(second, named));
    const long secondComparisons = static_cast<long>(library.comparisons) - firstComparisons;
    ASSERT_TRUE(two.scene);
    EXPECT_EQ(two.materialsFound[0], static_cast<int32_t>(2 * N));  // the library keeps the first import's

    // A chain of all the names would cost about N * N / 2 = 1.1 million
    // comparisons per import; a table that spreads them costs a few per name.
    const long operations = static_cast<long>(3 * N);
    EXPECT_LT(firstComparisons, 8 * operations) << firstComparisons << " comparisons";
    EXPECT_LT(secondComparisons, 8 * operations) << secondComparisons << " comparisons";
}
