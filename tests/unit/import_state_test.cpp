// Importer state that a host cannot see: the scene kept after a failed
// import and the exact per-face array counts.
#include <gtest/gtest.h>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/recording_host.h"
#include "module/scene_importer.h"

using namespace import3ds;

using namespace fixture;

namespace {

// Holds one reference to an importer for the whole test and looks straight into its fields.
class ImportState : public ::testing::Test {
protected:
    void SetUp() override {
        importer = SceneImporter::Create();
        ASSERT_NE(importer, nullptr);
        importer->AddRef();
    }
    // A result of 0 shows that the import left no other reference to the importer behind.
    void TearDown() override { EXPECT_EQ(importer->Release(), 0); }

    HostScene* Import(const Bytes& bytes) {
        // The stream ends with this call, so what the tests inspect afterwards must not depend on
        // it.
        MemoryStream stream(bytes);
        return importer->Import(&host, &stream);
    }
    // Goes through the scene the importer keeps, not the one Import returns, so it also works
    // after a failed import.
    Mesh* MeshAt(int32_t i) { return importer->scene.get()->meshes.items[i]; }

    SceneImporter* importer = nullptr;
    RecordingHost host;
};

// Three vertices and three faces over them; faceSubs go inside the face chunk, where material and
// smoothing lists belong.
Bytes Box(const char* name, const Bytes& faceSubs = {}) {
    return Object(name, TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                Faces({{0, 1, 2, 0}, {0, 2, 1, 0}, {1, 2, 0, 0}}, faceSubs)));
}

}  // namespace

TEST_F(ImportState, ErrorInTheThirdObjectLeavesTheFirstTwoInTheKeptScene) {
    EXPECT_EQ(
        Import(Main(Editor(Box("one"), Box("two"),
                           Object("three", TriMesh(ChunkWithLength(0x4110, 6 + 2 + 12, Join(U16(5), Bytes(12)))))))),
        nullptr);
    ASSERT_NE(importer->scene.get(), nullptr);
    ASSERT_EQ(importer->scene.get()->GetMeshCount(), 2);
    EXPECT_STREQ(MeshAt(1)->GetName(), "two");
    // The kept scene has the importer's reference alone; the failed call has not left one for the
    // host.
    EXPECT_EQ(importer->scene.get()->refCount, 1);
}

TEST_F(ImportState, PerFaceArrayIsEmptiedForASingleMaterialAndKeepsItsStorage) {
    // Material is qualified because both namespaces in use here have one.
    ASSERT_NE(Import(Main(Editor(fixture::Material(MaterialName("A")), Box("one", FaceMaterial("A", {1})),
                                 Box("two", Join(FaceMaterial("A", {0}), FaceMaterial("A", {1})))))),
              nullptr);
    Mesh* one = MeshAt(0);
    EXPECT_EQ(one->materials.count, 1);
    EXPECT_EQ(one->faceMaterials.count, 0);
    EXPECT_EQ(one->faceMaterials.capacity, 3);  // sized exactly to the faces
    EXPECT_NE(one->faceMaterials.items, nullptr);
    Mesh* two = MeshAt(1);
    // Both entries name the same material and are still kept apart, so this mesh counts as having
    // several and keeps its per-face array.
    EXPECT_EQ(two->materials.count, 2);
    EXPECT_EQ(two->faceMaterials.count, 3);
    // No list names face 2, so it falls back to the first entry.
    EXPECT_EQ(two->faceMaterials.items[2], 0);  // -1 became 0
}

// A material with a colour but no name cannot be looked up by any face list, so the library holds
// just the named one.
TEST_F(ImportState, UnnamedMaterialIsNotKept) {
    ASSERT_NE(
        Import(Main(Editor(fixture::Material(Diffuse(ColourB(1, 2, 3))), fixture::Material(MaterialName("named"))))),
        nullptr);
    EXPECT_EQ(importer->materialLibrary.count, 1);  // the unnamed one was destroyed (ASan checks)
}

TEST_F(ImportState, ArraysHoldExactlyTheirItemsOnceTheObjectIsRead) {
    // 5 vertices and mapping coordinates, 3 faces and smoothing values, 3
    // material entries: doubling leaves room for 8 and 4 of them.
    const Bytes mesh = TriMesh(
        Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}}),
        MappingCoords({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}}),
        Faces({{0, 1, 2, 0}, {1, 3, 2, 0}, {2, 3, 4, 0}},
              Join(FaceMaterial("A", {0}), FaceMaterial("B", {1}), FaceMaterial("A", {2}), Smoothing({1, 2, 4}))));
    // The third list names A again and gets an entry of its own, hence three entries for two
    // materials.
    ASSERT_NE(Import(Main(Editor(fixture::Material(MaterialName("A")), fixture::Material(MaterialName("B")),
                                 Object("m", mesh)))),
              nullptr);
    Mesh* m = MeshAt(0);
    const std::pair<int32_t, int32_t> sizes[] = {
        {m->coords.vertices.count, m->coords.vertices.capacity},
        {m->mappingCoords.count, m->mappingCoords.capacity},
        {m->faces.count, m->faces.capacity},
        {m->smoothingGroups.count, m->smoothingGroups.capacity},
        {m->faceMaterials.count, m->faceMaterials.capacity},
        {m->materials.count, m->materials.capacity},
    };
    // Count and capacity in the order of the arrays above. Without the final trim the vertices
    // would show 5 and 8, the faces 3 and 4.
    const std::pair<int32_t, int32_t> exact[] = {{5, 5}, {5, 5}, {3, 3}, {3, 3}, {3, 3}, {3, 3}};
    for (size_t i = 0; i < std::size(exact); ++i) EXPECT_EQ(sizes[i], exact[i]) << "array " << i;
    // Face 1 is in the second list, so it holds that entry's index.
    EXPECT_EQ(m->faceMaterials.items[1], 1);
    EXPECT_EQ(m->smoothingGroups.items[2], 4u);
    EXPECT_EQ(m->coords.vertices.items[4].x, 2.0f);
}
