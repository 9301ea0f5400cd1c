/*
 * Drives whole imports through the module and checks what surrounds the parsed content: how far
 * the stream is read, when the result is null, and who keeps a scene alive. The importer holds one
 * reference to its latest scene, and a host that wants to keep a scene past the next import or
 * past the importer adds its own. A failed import or an exception from the host leaves the
 * importer usable. The streams record position, number of reads and size of each read, which the
 * tests compare with the chunk lengths.
 */
#include <gtest/gtest.h>

#include "host/kit/chunk_writer.h"
#include "tests/support/host_session.h"
#include "tests/support/vtable.h"

using namespace fixture;

namespace {
// The smallest mesh with a face, used where only the number and names of the meshes matter.
Bytes Box(const char* name) {
    return Object(name, TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2, 0}})));
}
}  // namespace

TEST(Import, StreamsThatHoldNoMainChunkGiveNull) {
    // A header is a two-byte id and a four-byte length that includes the header. Three bytes
    // therefore end inside the length, and a length of 5 or one with the top bit set is refused
    // once the 6 header bytes are read.
    struct Case {
        const char* name;
        Bytes stream;
        size_t readTo;  // where the stream stands afterwards
    } cases[] = {
        {"empty", {}, 0},
        {"one byte", Raw({0x4D}), 1},
        {"no length", Raw({0x4D, 0x4D, 20}), 3},
        {"length 5", ChunkWithLength(0x4D4D, 5, Bytes(10)), 6},
        {"length with the top bit set", ChunkWithLength(0x4D4D, 0x80000010u, Bytes(10)), 6},
        // Another first chunk is finished: its whole rest is read.
        {"not a main chunk", Join(ChunkWithLength(0x3D3D, 16, Bytes(10)), Main()), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSession session;
        EXPECT_EQ(session.Import(c.stream), nullptr);
        EXPECT_EQ(session.LastStream().position, c.readTo);
    }
}

TEST(Import, MainChunkOfLengthSixGivesAnEmptySceneHeldByTheImporter) {
    HostSession session;
    HostScene* scene = session.Import(Main());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(CallSlot<int32_t>(scene, 3), 0);
    EXPECT_EQ(CallSlot<int32_t>(scene, 0), 2);  // the importer holds the first
    EXPECT_EQ(CallSlot<int32_t>(scene, 1), 1);
    Guid any{};
    EXPECT_EQ(CallSlot<void*>(scene, 2, static_cast<const Guid*>(&any)), nullptr);
}

TEST(Import, BytesAfterTheMainChunkAreNeverRead) {
    HostSession session;
    Bytes file = Main(Version(3), Editor(Box("a")));
    size_t length = file.size();
    // The filler lies outside the main chunk's length, so reading on would move the position past
    // it.
    file.resize(length + 100, 0xEE);
    ASSERT_NE(session.Import(file), nullptr);
    EXPECT_EQ(session.LastStream().position, length);
}

TEST(Import, NonMainFirstChunkKeepsThePreviousScene) {
    HostSession session;
    HostScene* first = session.Import(Main(Editor(Box("a"))));
    ASSERT_NE(first, nullptr);
    // The host's own reference makes the count 2, so the Release below gives 1 only if the
    // importer did not drop the scene.
    first->AddRef();
    EXPECT_EQ(session.Import(Chunk(0x1234, Raw({1, 2}))), nullptr);
    EXPECT_EQ(first->Release(), 1);  // the importer still holds it
}

TEST(Import, SecondImportReplacesTheSceneAndHostReferencesKeepTheOldOne) {
    HostSession session;
    HostScene* first = session.Import(Main(Editor(Box("first"))));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->AddRef(), 2);  // the host keeps it
    HostScene* second = session.Import(Main(Editor(Box("one"), Box("two"))));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetMeshCount(), 2);
    ASSERT_EQ(first->GetMeshCount(), 1);  // released by the importer, alive through ours
    EXPECT_STREQ(first->GetMesh(0)->GetName(), "first");
    EXPECT_EQ(first->Release(), 0);
}

TEST(Import, SceneOutlivesTheImporterThroughAHostReference) {
    HostScene* scene = nullptr;
    {
        HostSession session;
        scene = session.Import(Main(Editor(Box("kept"))));
        ASSERT_NE(scene, nullptr);
        // The session ends with this block, leaving this reference as the last one; the final
        // Release below must therefore give 0.
        scene->AddRef();
    }
    ASSERT_EQ(scene->GetMeshCount(), 1);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_STREQ(mesh->GetName(), "kept");
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(scene->Release(), 0);
}

TEST(Import, HostExceptionPassesOutUnchangedAndTheImporterWorksAfterwards) {
    Bytes file = Main(Editor(Box("a"), Material(MaterialName("m"), Diffuse(ColourB(1, 2, 3))), Box("b")));
    // Count the reads of a clean import first, then throw at each one.
    int64_t reads;
    {
        HostSession probe;
        ASSERT_NE(probe.Import(file), nullptr);
        reads = probe.LastStream().reads;
    }
    ASSERT_GT(reads, 20);
    // Throws at the main chunk's id, at its length, at two later points and at the very last read.
    // Reads are counted from 1.
    for (int64_t n : {int64_t{1}, int64_t{2}, int64_t{7}, reads / 2, reads}) {
        SCOPED_TRACE(n);
        HostSession session;
        MemoryStream stream(file);
        stream.throwAtRead = n;
        try {
            session.importer->Import(&session.host, &stream);
            ADD_FAILURE() << "the host's exception did not pass";
        } catch (const HostStreamError& e) {
            EXPECT_EQ(e.readIndex, n);
        }
        EXPECT_TRUE(stream.others == OtherCalls{} && session.host.others == OtherCalls{})
            << "stream: " << stream.others.Describe() << "; host: " << session.host.others.Describe();
        // The same importer gets the file again on a new stream, so state left behind by the
        // interrupted import would show up in the mesh count.
        HostScene* scene = session.Import(file);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetMeshCount(), 2);
    }
}

TEST(Import, UnknownChunkIsSkippedInOneRead) {
    HostSession session;
    HostScene* scene = session.Import(Main(ChunkWithLength(0xB000, 1000, Bytes(994)), Editor(Box("after"))));
    ASSERT_NE(scene, nullptr);
    const std::vector<int32_t>& counts = session.LastStream().counts;
    // Main header (2, 4), the unknown child's header (2, 4), then its rest.
    ASSERT_GE(counts.size(), 5u);
    // The length 1000 includes the 6 header bytes, so 994 are skipped, and in one call whatever
    // the size.
    EXPECT_EQ(counts[4], 994);
    EXPECT_EQ(scene->GetMeshCount(), 1);
}
