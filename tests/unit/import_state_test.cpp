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

class ImportState : public ::testing::Test {
protected:
    void SetUp() override {
        importer = SceneImporter::Create();
        ASSERT_NE(importer, nullptr);
        importer->AddRef();
    }
    void TearDown() override { EXPECT_EQ(importer->Release(), 0); }

    HostScene* Import(const Bytes& bytes) {
        MemoryStream stream(bytes);
        return importer->Import(&host, &stream);
    }
    Mesh* MeshAt(int32_t i) { return importer->scene.get()->meshes.items[i]; }

    SceneImporter* importer = nullptr;
    RecordingHost host;
};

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
    EXPECT_EQ(importer->scene.get()->refCount, 1);
}

TEST_F(ImportState, PerFaceArrayIsEmptiedForASingleMaterialAndKeepsItsStorage) {
    ASSERT_NE(Import(Main(Editor(fixture::Material(MaterialName("A")), Box("one", FaceMaterial("A", {1})),
                                 Box("two", Join(FaceMaterial("A", {0}), FaceMaterial("A", {1})))))),
              nullptr);
    Mesh* one = MeshAt(0);
    EXPECT_EQ(one->materials.count, 1);
    EXPECT_EQ(one->faceMaterials.count, 0);
    EXPECT_EQ(one->faceMaterials.capacity, 3);  // sized exactly to the faces
    EXPECT_NE(one->faceMaterials.items, nullptr);
    Mesh* two = MeshAt(1);
    EXPECT_EQ(two->materials.count, 2);
    EXPECT_EQ(two->faceMaterials.count, 3);
    EXPECT_EQ(two->faceMaterials.items[2], 0);  // -1 became 0
}

TEST_F(ImportState, UnnamedMaterialIsNotKept) {
    ASSERT_NE(
        Import(Main(Editor(fixture::Material(Diffuse(ColourB(1, 2, 3))), fixture::Material(MaterialName("named"))))),
        nullptr);
    EXPECT_EQ(importer->materialLibrary.count, 1);  // the unnamed one was destroyed (ASan checks)
}
