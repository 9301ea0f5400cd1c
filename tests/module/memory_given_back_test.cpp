// What the loaded module holds once the host has released what it made:
// the memory kept for the next import lives while an importer, a scene or a
// mesh does, and goes with the last of them. Measured as the heap's bytes
// in use (glibc's mallinfo2), which a kept block still counts and a freed
// one does not: what glibc's arena keeps of freed memory by its own rules
// is not the module's. The sanitizers' allocator counts what is in use too.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's (gcc ships no header of its allocator's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vector>

#include "host/kit/chunk_writer.h"
#include "tests/support/host_session.h"

using namespace fixture;

namespace {

// The heap's bytes in use: AddressSanitizer's allocator counts its own.
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_IN_USE 1
long long HeapInUse() { return static_cast<long long>(__sanitizer_get_current_allocated_bytes()); }
#elif defined(__GLIBC__)
#define HEAP_IN_USE 1
long long HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}
#endif

constexpr long long MiB = 1 << 20;

// A model of objects large enough that their arrays are kept blocks: n
// vertices and faces each, and a long unknown chunk for the skip.
[[maybe_unused]] Bytes LargeModel(int objects, int n) {
    Bytes editor;
    for (int o = 0; o < objects; ++o) {
        std::vector<Point> points;
        std::vector<Tri> faces;
        for (int i = 0; i < n; ++i) {
            points.push_back({float(i), float(o), float(i % 7)});
            faces.push_back({uint16_t(i), uint16_t((i + 1) % n), uint16_t((i + 2) % n), 0});
        }
        Concat(editor, Object("part" + std::to_string(o), TriMesh(Vertices(points), Faces(faces))));
    }
    return Main(Chunk(0x3D3D, editor), Chunk(0xB000, Bytes(3 * MiB)));
}

}  // namespace

TEST(MemoryGivenBack, AfterTheHostReleasesEverythingTheModuleHoldsNothingMore) {
#ifndef HEAP_IN_USE
    GTEST_SKIP() << "needs the heap's count of bytes in use (glibc or AddressSanitizer)";
#else
    const Bytes model = LargeModel(8, 60000);  // about 8 x 1.2 MB of arrays
    {
        // Loaded, one small import made and released: the baseline.
        HostSession warm;
        ASSERT_NE(warm.Import(Main(Chunk(0x3D3D, Object("a", TriMesh())))), nullptr);
    }
    const long long before = HeapInUse();
    {
        HostSession session;
        // Imports on one importer keep what the last scene freed for the next.
        for (int i = 0; i < 3; ++i) ASSERT_NE(session.Import(model), nullptr);
        session.streams.clear();  // the host's own copies of the file
        const long long held = HeapInUse() - before;
        EXPECT_GT(held, 8 * MiB) << "the scene and the kept blocks live while the importer does";
    }
    EXPECT_LT(HeapInUse() - before, MiB) << "released everything, the module still holds memory";

    // A scene the host holds on to outlives its importer, and so does what
    // is kept; it goes with the scene.
    HostScene* scene = nullptr;
    {
        HostSession session;
        scene = session.Import(model);
        ASSERT_NE(scene, nullptr);
        scene->AddRef();
        session.streams.clear();
    }
    EXPECT_GT(HeapInUse() - before, 8 * MiB);
    scene->Release();
    EXPECT_LT(HeapInUse() - before, MiB);

    // So does a mesh the host holds after its scene and importer are gone.
    HostMesh* mesh = nullptr;
    {
        HostSession session;
        HostScene* held = session.Import(model);
        ASSERT_NE(held, nullptr);
        mesh = held->GetMesh(7);
        ASSERT_NE(mesh, nullptr);
        mesh->AddRef();
        session.streams.clear();
    }
    EXPECT_GT(HeapInUse() - before, MiB) << "the mesh's arrays";
    EXPECT_EQ(mesh->GetVertexCount(), 60000);
    mesh->Release();
    EXPECT_LT(HeapInUse() - before, MiB);
#endif
}
