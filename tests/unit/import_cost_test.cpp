// What an import costs in the core library's memory, with the test build's
// counts (platform/testing/counters.h): a faces block is one block of its
// final size, whatever else the import does; a second import of the same
// file on one importer takes its large blocks from what the first left;
// neither an import nor the release of its scene asks the heap for the size
// of a block it made.
#include <gtest/gtest.h>

#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/recording_host.h"
#include "module/scene_importer.h"
#include "platform/testing/counters.h"
#include "platform/ulx/memory.h"

using namespace import3ds;
using namespace fixture;

namespace {

struct Cost {
    counters::Memory counts;
    int32_t faces = -1, faceCapacity = -1;
};

// Imports bytes on a new importer and gives what the import alone cost.
Cost ImportCost(const Bytes& bytes) {
    SceneImporter* importer = SceneImporter::Create();
    EXPECT_NE(importer, nullptr);
    if (!importer) return {};
    importer->AddRef();
    RecordingHost host;
    MemoryStream stream(bytes);
    counters::ResetMemory();
    const bool imported = importer->Import(&host, &stream) != nullptr;
    Cost cost{counters::MemoryCounts()};
    EXPECT_TRUE(imported);
    if (imported && importer->scene.get()->GetMeshCount() == 1) {
        const Mesh* mesh = importer->scene.get()->meshes.items[0];
        cost.faces = mesh->faces.count;
        cost.faceCapacity = mesh->faces.capacity;
    }
    EXPECT_EQ(importer->Release(), 0);
    return cost;
}

std::vector<Point> Fan(int n) {
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) points.push_back({static_cast<float>(i), static_cast<float>(i % 7), 0});
    return points;
}

std::vector<Tri> Triangles(int n, int vertices) {
    std::vector<Tri> faces;
    for (int i = 0; i < n; ++i)
        faces.push_back({static_cast<uint16_t>(i % vertices), static_cast<uint16_t>((i + 1) % vertices),
                         static_cast<uint16_t>((i + 2) % vertices), 0});
    return faces;
}

Bytes OneMesh(const Bytes& faces, int vertices = 3) {
    return Main(Editor(Object("m", TriMesh(Vertices(Fan(vertices)), faces))));
}

}  // namespace

// The faces block against the same file with an empty one: exactly one
// block more, never reallocated, of exactly the faces. A block followed by
// no sub-chunk is where a record size other than the file's shows (with
// sub-chunks after the faces, their bytes make up for it).
TEST(ImportCost, FacesBlockIsOneBlockOfItsFinalSize) {
    const Cost empty = ImportCost(OneMesh(Faces({})));
    ASSERT_EQ(empty.faces, 0);
    for (int n : {1, 2, 3, 7, 1000, 30000, 65535}) {
        SCOPED_TRACE(std::to_string(n) + " faces");
        const Cost cost = ImportCost(OneMesh(Faces(Triangles(n, 3))));
        EXPECT_EQ(cost.faces, n);
        EXPECT_EQ(cost.faceCapacity, n);
        EXPECT_EQ(cost.counts.newBlocks - empty.counts.newBlocks, 1);
        EXPECT_EQ(cost.counts.reallocations - empty.counts.reallocations, 0);
        EXPECT_EQ(cost.counts.moves - empty.counts.moves, 0);
        EXPECT_EQ(cost.counts.freedBlocks - empty.counts.freedBlocks, 0);
    }
}

// Smoothing groups after the faces: one block more for them, also never
// reallocated. Two faces blocks in one mesh: the second grows the list once.
TEST(ImportCost, SmoothingAndASecondFacesBlockGrowOnce) {
    const Cost empty = ImportCost(OneMesh(Faces({})));
    const int n = 500;
    const Cost smoothed = ImportCost(OneMesh(Faces(Triangles(n, 3), Smoothing(std::vector<uint32_t>(n, 1)))));
    EXPECT_EQ(smoothed.counts.newBlocks - empty.counts.newBlocks, 2);
    EXPECT_EQ(smoothed.counts.reallocations - empty.counts.reallocations, 0);

    const Cost twice = ImportCost(OneMesh(Join(Faces(Triangles(n, 3)), Faces(Triangles(n, 3)))));
    EXPECT_EQ(twice.faces, 2 * n);
    EXPECT_EQ(twice.faceCapacity, 2 * n);
    EXPECT_EQ(twice.counts.newBlocks - empty.counts.newBlocks, 1);
    // Grown once by the doubling rule (to 1000, the count it reaches), and
    // no fitting needed after.
    EXPECT_EQ(twice.counts.reallocations - empty.counts.reallocations, 1);
}

// Arrays of more than 256 KiB (30,000 vertices and faces): the first
// import takes them from the heap; the second, on the same importer, from
// the blocks the first scene gave back when the second replaced it.
TEST(ImportCost, SecondImportTakesItsLargeBlocksFromTheFirst) {
    ulx::ReleaseKeptBlocks();
    const Bytes file = OneMesh(Faces(Triangles(30000, 30000)), 30000);
    SceneImporter* importer = SceneImporter::Create();
    ASSERT_NE(importer, nullptr);
    importer->AddRef();
    RecordingHost host;
    counters::Memory imports[3];
    for (counters::Memory& counts : imports) {
        MemoryStream stream(file);
        counters::ResetMemory();
        ASSERT_NE(importer->Import(&host, &stream), nullptr);
        counts = counters::MemoryCounts();
    }
    EXPECT_EQ(imports[0].largeFromHeap, 2);  // the vertices and the faces
    for (int i : {1, 2}) {
        SCOPED_TRACE("import " + std::to_string(i + 1));
        EXPECT_EQ(imports[i].largeFromHeap, 0);
        EXPECT_EQ(imports[i].keptTaken, 2);
        EXPECT_EQ(imports[i].keptStored, 2);  // the scene before gave back its two
    }
    // Once the importer's own storage is there (its first name), every
    // import costs the same: no more blocks than the first.
    EXPECT_LE(imports[1].newBlocks, imports[0].newBlocks);
    EXPECT_EQ(imports[2].newBlocks, imports[1].newBlocks);
    EXPECT_EQ(imports[2].reallocations, imports[1].reallocations);
    EXPECT_EQ(importer->Release(), 0);
    ulx::ReleaseKeptBlocks();
}

// A block per face (some exporters write the faces' materials so): the
// mesh's material list grows once to what a block per face needs, and is
// fitted once, rather than through every doubling on the way to it.
TEST(ImportCost, ABlockPerFaceGrowsTheMaterialListOnce) {
    const int n = 100;
    const Bytes named = Join(fixture::Material(MaterialName("A")), fixture::Material(MaterialName("B")));
    std::vector<uint16_t> all;
    Bytes perFace;
    for (int i = 0; i < n; ++i) {
        all.push_back(static_cast<uint16_t>(i));
        const Bytes block = FaceMaterial(i % 2 ? "A" : "B", {static_cast<uint16_t>(i)});
        perFace.insert(perFace.end(), block.begin(), block.end());
    }
    auto file = [&](const Bytes& blocks) {
        return Main(Editor(named, Object("m", TriMesh(Vertices(Fan(3)), Faces(Triangles(n, 3), blocks)))));
    };
    const Cost one = ImportCost(file(FaceMaterial("A", all)));
    const Cost each = ImportCost(file(perFace));
    EXPECT_EQ(each.counts.newBlocks, one.counts.newBlocks);
    EXPECT_EQ(each.counts.reallocations - one.counts.reallocations, 2);
}

// Every block of a scene is freed and moved at the size it was asked for:
// growing a mesh's material list, a name and the mesh list, fitting the
// arrays, and releasing the scene (when the next import begins) never look
// at a block's size in the heap, which under Wine is a call on a header
// long out of the cache.
TEST(ImportCost, NeitherTheImportNorTheReleaseLooksUpABlocksSize) {
    std::vector<Bytes> objects;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "object number " + std::to_string(i);
        objects.push_back(
            Object(name, TriMesh(Vertices(Fan(40)), MappingCoords(std::vector<UV>(40, UV{0.5f, 0.5f})),
                                 Faces(Triangles(60, 40), FaceMaterial("A", {0, 1}), FaceMaterial("B", {2}),
                                       FaceMaterial("A", {3}), Smoothing(std::vector<uint32_t>(60, 1))))));
    }
    Bytes all;
    for (const Bytes& object : objects) all.insert(all.end(), object.begin(), object.end());
    const Bytes file = Main(Editor(fixture::Material(MaterialName("A")), fixture::Material(MaterialName("B")), all));
    SceneImporter* importer = SceneImporter::Create();
    ASSERT_NE(importer, nullptr);
    importer->AddRef();
    RecordingHost host;
    MemoryStream first(file);
    ASSERT_NE(importer->Import(&host, &first), nullptr);  // the importer's own storage is made
    MemoryStream second(file);
    counters::ResetMemory();
    ASSERT_NE(importer->Import(&host, &second), nullptr);  // releases the first scene
    MemoryStream empty(Main());
    ASSERT_NE(importer->Import(&host, &empty), nullptr);  // releases the second
    const counters::Memory counts = counters::MemoryCounts();
    EXPECT_GT(counts.freedBlocks, 2 * 5 * 6);
    EXPECT_GT(counts.reallocations, 0);
    EXPECT_EQ(counts.sizeLookups, 0);
    EXPECT_EQ(importer->Release(), 0);
}
