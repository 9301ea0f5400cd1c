// The hold on the module's memory that each importer, scene and mesh takes
// with its block: a block that cannot be had takes none, so a failed
// Create leaves nothing that would keep the memory from going back.
#include <gtest/gtest.h>

#include "model/mesh.h"
#include "model/scene.h"
#include "module/scene_importer.h"
#include "platform/testing/counters.h"
#include "platform/testing/faults.h"

namespace {

using namespace import3ds;

TEST(HeldMemory, AFailedCreateTakesNoHold) {
    const long before = counters::MemoryCounts().holdsNow;
    struct Case {
        const char* what;
        long failAt;  // the allocation that fails
        bool (*create)();
    } cases[] = {
        {"mesh", 1, [] { return Mesh::Create() != nullptr; }},
        {"scene", 1, [] { return Scene::Create() != nullptr; }},
        {"importer's block", 1, [] { return SceneImporter::Create() != nullptr; }},
        {"importer's library", 2, [] { return SceneImporter::Create() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        faults::Arm(c.failAt);
        EXPECT_FALSE(c.create());
        faults::Disarm();
        EXPECT_EQ(counters::MemoryCounts().holdsNow, before);
    }
    // And one made and released gives its hold back.
    Mesh* mesh = Mesh::Create();
    ASSERT_NE(mesh, nullptr);
    mesh->AddRef();
    EXPECT_EQ(counters::MemoryCounts().holdsNow, before + 1);
    mesh->Release();
    EXPECT_EQ(counters::MemoryCounts().holdsNow, before);
}

}  // namespace
