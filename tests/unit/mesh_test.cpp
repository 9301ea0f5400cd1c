/*
 * Checks a mesh as a host sees it, mostly by calling numbered slots of its virtual table and
 * comparing the answers with fields the tests fill directly. The slot order is pinned first,
 * because the later tests pass bare numbers such as 4 for the bounds or 27 for the face material
 * indices. From there the tests cover constant answers, an empty mesh, cached bounds, arrays
 * handed out by pointer, and material access at the edges of its range.
 */
#include "model/mesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/support/vtable.h"

using namespace import3ds;

namespace {

// Each test gets a fresh mesh with one reference held by the fixture. A test that takes further
// references must give them back, or the final Release in TearDown does not return 0.
class MeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        mesh = Mesh::Create();
        mesh->AddRef();
    }
    void TearDown() override { EXPECT_EQ(mesh->Release(), 0); }

    // The six floats are the minimum x, y, z and then the maximum x, y, z. The first call fixes
    // the answer for this mesh, so vertices have to be added before it.
    std::vector<float> Bounds() {
        std::vector<float> out(6);
        CallSlot<void>(static_cast<HostMesh*>(mesh), 4, out.data());
        return out;
    }
    void AddVertex(float x, float y, float z) { Append(mesh->coords.vertices, Vertex{x, y, z}); }

    Mesh* mesh = nullptr;
};

}  // namespace

TEST(MeshSlots, SlotOrderIsTheHostsTable) {
    // A method's position in this list is the slot number it must have: GetBounds stands fifth, so
    // its slot is 4.
    const int slots[] = {
        SlotOf(&HostMesh::AddRef),
        SlotOf(&HostMesh::Release),
        SlotOf(&HostMesh::QueryInterface),
        SlotOf(&HostMesh::GetName),
        SlotOf(&HostMesh::GetBounds),
        SlotOf(&HostMesh::GetVertexCount),
        SlotOf(&HostMesh::GetVertices),
        SlotOf(&HostMesh::GetFaceCount),
        SlotOf(&HostMesh::CopyFaces),
        SlotOf(&HostMesh::GetMappingCoordCount),
        SlotOf(&HostMesh::GetMappingCoords),
        SlotOf(&HostMesh::GetVertexNormals),
        SlotOf(&HostMesh::IsTriangleMesh),
        SlotOf(&HostMesh::HasVertexColours),
        SlotOf(&HostMesh::GetVertexColours),
        SlotOf(&HostMesh::GetFaceNormals),
        SlotOf(&HostMesh::GetEdgeFlags),
        SlotOf(&HostMesh::HasSmoothingGroups),
        SlotOf(&HostMesh::GetSmoothingGroups),
        SlotOf(&HostMesh::HasAutoSmoothAngle),
        SlotOf(&HostMesh::GetAutoSmoothAngle),
        SlotOf(&HostMesh::GetMappingTransform),
        SlotOf(&HostMesh::HasSecondMapping),
        SlotOf(&HostMesh::GetSecondMappingCoords),
        SlotOf(&HostMesh::HasPivot),
        SlotOf(&HostMesh::GetPivot),
        SlotOf(&HostMesh::GetMaterialCount),
        SlotOf(&HostMesh::GetFaceMaterialIndices),
        SlotOf(&HostMesh::GetMaterialTexture),
        SlotOf(&HostMesh::GetMaterial),
        SlotOf(&HostMesh::GetMaterialName),
        SlotOf(&HostMesh::GetUserData),
    };
    for (int i = 0; i < 32; ++i) EXPECT_EQ(slots[i], i);
}

TEST_F(MeshTest, ConstantSlotsThroughTheTable) {
    HostMesh* host = mesh;
    for (int slot : {11, 14, 15, 16, 23, 25, 31}) EXPECT_EQ(CallSlot<void*>(host, slot), nullptr) << slot;
    EXPECT_TRUE(CallSlot<bool>(host, 12));
    for (int slot : {13, 19, 22, 24}) EXPECT_FALSE(CallSlot<bool>(host, slot)) << slot;
    // Comparing bits tells 0.0 from -0.0, which a float comparison would treat as equal.
    EXPECT_EQ(std::bit_cast<uint32_t>(CallSlot<float>(host, 20)), 0u);
    MappingTransform t = MappingTransformOf(*host);
    const float expected[8] = {0, 0, 0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(t.values[i]), std::bit_cast<uint32_t>(expected[i]));
    Guid any{};
    EXPECT_EQ(CallSlot<void*>(host, 2, static_cast<const Guid*>(&any)), nullptr);
    // A refused QueryInterface must leave the count alone. The AddRef and Release below return the
    // new count, 2 and then 1, which leaves TearDown the single reference it expects.
    EXPECT_EQ(mesh->refCount, 1);
    EXPECT_EQ(CallSlot<int32_t>(host, 0), 2);
    EXPECT_EQ(CallSlot<int32_t>(host, 1), 1);
}

TEST_F(MeshTest, EmptyMeshAnswersNullAndEmpty) {
    HostMesh* host = mesh;
    EXPECT_STREQ(CallSlot<const char*>(host, 3), "");
    for (int slot : {5, 7, 9, 26}) EXPECT_EQ(CallSlot<int32_t>(host, slot), 0) << slot;
    for (int slot : {6, 10, 18, 27}) EXPECT_EQ(CallSlot<const void*>(host, slot), nullptr) << slot;
    EXPECT_FALSE(CallSlot<bool>(host, 17));
    // With no vertices the box stays inverted, minimum above maximum, and a second call must
    // repeat it.
    std::vector<float> expected = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    EXPECT_EQ(Bounds(), expected);
    EXPECT_EQ(Bounds(), expected);
}

TEST_F(MeshTest, BoundsAreComputedOnceAndCached) {
    AddVertex(1, -2, 3);
    AddVertex(-1, 5, 0);
    EXPECT_EQ(Bounds(), (std::vector<float>{-1, -2, 0, 1, 5, 3}));
    // This vertex lies outside the box already computed, so an unchanged answer shows that the
    // vertices were not walked again.
    AddVertex(100, 100, 100);
    EXPECT_EQ(Bounds(), (std::vector<float>{-1, -2, 0, 1, 5, 3}));
}

TEST_F(MeshTest, NanTakesTheMinimumUntilTheNextVertexButNeverTheMaximum) {
    const float nan = std::nanf("");
    AddVertex(nan, 1, 1);
    AddVertex(4, 2, nan);  // x replaces the NaN whatever its value; the last z NaN stays
    // Minimum z starts as 1 and becomes NaN with the second vertex; maximum z stays 1 because NaN
    // never replaces a maximum.
    std::vector<float> b = Bounds();
    EXPECT_EQ(b[0], 4.0f);
    EXPECT_EQ(b[3], 4.0f);
    EXPECT_TRUE(std::isnan(b[2]));
    EXPECT_EQ(b[5], 1.0f);
}

TEST_F(MeshTest, ArraysAreHandedOutInPlaceAndFacesCopied) {
    AddVertex(1, 2, 3);
    // 65535 would come back as -1 if the index were treated as a signed 16-bit value.
    Append(mesh->faces, Face{0, 1, 65535});
    Append(mesh->faces, Face{2, 1, 0});
    Append(mesh->mappingCoords, MappingCoord{0.25f, 0.75f});
    Append(mesh->smoothingGroups, 5u);
    HostMesh* host = mesh;
    EXPECT_EQ(CallSlot<const Vertex*>(host, 6), mesh->coords.vertices.items);
    EXPECT_EQ(CallSlot<const MappingCoord*>(host, 10), mesh->mappingCoords.items);
    EXPECT_EQ(CallSlot<const uint32_t*>(host, 18), mesh->smoothingGroups.items);
    EXPECT_TRUE(CallSlot<bool>(host, 17));
    // CopyFaces writes into the caller's storage, which needs room for every face, here two.
    Face copied[2];
    CallSlot<void>(host, 8, copied);
    EXPECT_EQ(copied[0].third, 65535);
    EXPECT_EQ(copied[1].first, 2);
}

TEST_F(MeshTest, MaterialAccessorsRangeAndNullEntries) {
    Material* red = Material::Create();
    red->SetName({"red", 3});
    red->textureHandle = 77;
    Append(mesh->materials, red);
    Append(mesh->materials, static_cast<Material*>(nullptr));
    // The slot just past the count holds a material too: an accessor that
    // reads one entry too far finds it there rather than zeros.
    Append(mesh->materials, red);
    mesh->materials.count = 2;
    HostMesh* host = mesh;
    EXPECT_EQ(CallSlot<int32_t>(host, 26), 2);
    EXPECT_EQ(CallSlot<int32_t>(host, 28, 0u), 77);
    EXPECT_EQ(CallSlot<HostMaterial*>(host, 29, 0u), red);
    EXPECT_STREQ(CallSlot<const char*>(host, 30, 0u), "red");
    // A signed comparison with the count would let 0xFFFFFFFF through as -1, below 2.
    for (uint32_t index : {1u, 2u, 0xFFFFFFFFu}) {  // null entry, the count, -1
        SCOPED_TRACE(index);
        EXPECT_EQ(CallSlot<int32_t>(host, 28, index), 0);
        EXPECT_EQ(CallSlot<HostMaterial*>(host, 29, index), nullptr);
        EXPECT_EQ(CallSlot<const char*>(host, 30, index), nullptr);
    }
    Material::Destroy(red);  // the mesh only borrowed it
}

TEST_F(MeshTest, FaceMaterialIndicesKeepTheirStorageWhenEmptiedAndStayInside) {
    Append(mesh->faces, Face{0, 1, 2});
    Append(mesh->faces, Face{0, 1, 2});
    SizeExactly(mesh->faceMaterials, 1);  // shorter than the face list
    mesh->faceMaterials.items[0] = -1;
    mesh->SetFaceMaterial(1, 3);  // beyond the per-face array: ignored
    mesh->SetFaceMaterial(0, 2);
    EXPECT_EQ(mesh->faceMaterials.items[0], 2);
    EXPECT_EQ(mesh->faceMaterials.count, 1);
    const int32_t* storage = mesh->faceMaterials.items;
    // Clearing empties the array but keeps its block, so slot 27 still returns the old pointer; a
    // mesh whose array was never filled returns null.
    Clear(mesh->faceMaterials);
    EXPECT_EQ(CallSlot<const int32_t*>(static_cast<HostMesh*>(mesh), 27), storage);
}
