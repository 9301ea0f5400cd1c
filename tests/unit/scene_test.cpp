/*
 * Checks the scene's vtable order, reference counts and mesh array directly, with no importer
 * involved. A created object starts at zero references, so the tests call AddRef before using it,
 * and the Release that returns 0 ends it. Calls by slot number act on the same object as the
 * direct calls, so both share its counts.
 */
#include "model/scene.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/vtable.h"

using namespace import3ds;

TEST(Scene, SlotOrderIsTheHostsTable) {
    EXPECT_EQ(SlotOf(&HostScene::AddRef), 0);
    EXPECT_EQ(SlotOf(&HostScene::Release), 1);
    EXPECT_EQ(SlotOf(&HostScene::QueryInterface), 2);
    EXPECT_EQ(SlotOf(&HostScene::GetMeshCount), 3);
    EXPECT_EQ(SlotOf(&HostScene::GetMesh), 4);
}

TEST(Scene, HoldsOneReferenceOnEachMeshAndGrowsByDoubling) {
    Scene* scene = Scene::Create();
    scene->AddRef();
    std::vector<int32_t> capacities;
    Mesh* kept = nullptr;
    for (int i = 0; i < 5; ++i) {
        Mesh* mesh = Mesh::Create();
        mesh->AddRef();
        scene->AppendMesh(mesh);
        capacities.push_back(scene->meshes.capacity);
        // Leaves the scene as sole owner, so these four meshes live only as long as it does.
        if (i == 0)
            kept = mesh;  // the host keeps this one
        else
            mesh->Release();
    }
    // The third append outgrows 2 and gets 4, the fourth fits, the fifth gets 8.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(kept->refCount, 2);

    HostScene* host = scene;
    EXPECT_EQ(CallSlot<int32_t>(host, 3), 5);
    HostMesh* first = CallSlot<HostMesh*>(host, 4, int32_t{0});
    EXPECT_EQ(first, kept);
    EXPECT_EQ(CallSlot<HostMesh*>(host, 4, int32_t{0}), first);
    EXPECT_EQ(kept->refCount, 2);  // borrowed: no reference added
    EXPECT_EQ(scene->GetMesh(5), nullptr);
    EXPECT_EQ(scene->GetMesh(-1), nullptr);
    Guid any{};
    EXPECT_EQ(CallSlot<void*>(host, 2, static_cast<const Guid*>(&any)), nullptr);
    EXPECT_EQ(scene->refCount, 1);

    // Slots 0 and 1 cancel out, leaving the one reference that the direct Release below drops.
    EXPECT_EQ(CallSlot<int32_t>(host, 0), 2);
    EXPECT_EQ(CallSlot<int32_t>(host, 1), 1);
    EXPECT_EQ(scene->Release(), 0);  // releases every mesh once
    EXPECT_EQ(kept->refCount, 1);
    EXPECT_STREQ(kept->GetName(), "");
    EXPECT_EQ(kept->Release(), 0);
}

TEST(Scene, SceneWithoutMeshesDestroysCleanly) {
    Scene* scene = Scene::Create();
    EXPECT_EQ(scene->AddRef(), 1);
    EXPECT_EQ(scene->GetMeshCount(), 0);
    EXPECT_EQ(scene->Release(), 0);
}
