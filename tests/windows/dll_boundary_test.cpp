// A host built with the same compiler as import3ds.dll, loading it as the
// host application does. What it checks is particular to the 32-bit Windows
// build: the host's own exceptions unwind through the DLL's frames, running
// the DLL's cleanup on the way, and a skip needs one block of its whole size
// from a 32-bit address space.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"

using namespace fixture;

namespace {

struct HostTextureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ThrowingTextureHost : public RecordingHost {
public:
    int32_t LoadTexture(const char* name) override {
        RecordingHost::LoadTexture(name);
        throw HostTextureError(name);
    }
};

// One importer of the loaded DLL, released at the end of the test.
class Boundary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded()) << "cannot load " << IMPORT3DS_MODULE;
        ASSERT_NE(module.factory(), nullptr);
        importer = module.factory()->CreateImporter();
        ASSERT_NE(importer, nullptr);
        ASSERT_EQ(importer->AddRef(), 1);
    }
    void TearDown() override {
        if (importer) {
            EXPECT_EQ(importer->Release(), 0);
        }
    }

    ImportModule module{IMPORT3DS_MODULE};
    HostImporter* importer = nullptr;
};

// Every kind of read the importer makes: headers, shorts, longs, floats,
// strings byte by byte, a colour, a texture name, and skips of two sizes.
Bytes RichFile() {
    return Main(
        Version(3),
        Editor(
            MeshVersion(3), Material(MaterialName("red"), Diffuse(ColourB(255, 0, 0)), Chunk(0xA087, U32(7), U32(9))),
            Object("box", TriMesh(Vertices({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), MappingCoords({{0, 0}, {1, 0}, {0, 1}}),
                                  Faces({{0, 1, 2, 0}}, FaceMaterial("red", {0}), Smoothing({5})),
                                  Chunk(0x4160, Bytes(48, 0))))),
        Chunk(0x1234, Bytes(20, 0xEE)));
}

void ExpectBox(HostScene* scene) {
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->GetMeshCount(), 1);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_STREQ(mesh->GetName(), "box");
    ASSERT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetVertices()[1].x, 4.0f);
    EXPECT_EQ(mesh->GetVertices()[1].y, 6.0f);
    EXPECT_EQ(mesh->GetVertices()[1].z, -5.0f);
    EXPECT_EQ(mesh->GetFaceCount(), 1);
    EXPECT_EQ(mesh->GetSmoothingGroups()[0], 5u);
    EXPECT_STREQ(mesh->GetMaterialName(0), "red");
}

}  // namespace

// The host's stream throws at each of its Reads in turn. The exception leaves
// Import unchanged, the importer finished every chunk it had open on the way
// out (so the stream stands where those skips leave it), and the importer
// goes on working.
TEST_F(Boundary, HostStreamExceptionPassesThroughAtEveryRead) {
    const Bytes file = RichFile();
    MemoryStream clean(file);
    ExpectBox(importer->Import(nullptr, &clean));
    ASSERT_EQ(clean.position, file.size());
    ASSERT_GT(clean.reads, 60);

    for (int64_t n = 1; n <= clean.reads; ++n) {
        SCOPED_TRACE("throw at read " + std::to_string(n));
        MemoryStream stream(file);
        stream.throwAtRead = n;
        int64_t caught = 0;
        try {
            importer->Import(nullptr, &stream);
        } catch (const HostStreamError& error) {
            caught = error.readIndex;
        }
        ASSERT_EQ(caught, n);
        // Before the main header is read nothing is open; a skip that throws
        // leaves its own rest unread; every other open chunk is skipped to
        // its end.
        const int32_t asked = clean.counts[static_cast<size_t>(n - 1)];
        size_t expected = file.size();
        if (n == 1)
            expected = 0;
        else if (n == 2)
            expected = 2;
        else if (asked > 4)
            expected = file.size() - static_cast<size_t>(asked);
        EXPECT_EQ(stream.position, expected) << "asked " << asked;
    }

    MemoryStream again(file);
    ExpectBox(importer->Import(nullptr, &again));
}

// The texture service's exception, a standard exception type of the host,
// passes out of Import after every open chunk was finished.
TEST_F(Boundary, HostTextureExceptionPassesThrough) {
    const Bytes file = Main(Editor(Material(MaterialName("wood"), TextureMap(MapFilename("wood.bmp"), PercentI(50))),
                                   Object("box", TriMesh(Vertices({{1, 2, 3}}))), Chunk(0x1234, Bytes(9, 1))));
    ThrowingTextureHost host;
    MemoryStream stream(file);
    try {
        importer->Import(&host, &stream);
        ADD_FAILURE() << "no exception left Import";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(dynamic_cast<const HostTextureError*>(&error), nullptr);
        EXPECT_STREQ(error.what(), "wood.bmp");
    }
    EXPECT_EQ(host.names, std::vector<std::string>{"wood.bmp"});
    EXPECT_EQ(stream.position, file.size());

    RecordingHost quiet;
    MemoryStream again(file);
    HostScene* scene = importer->Import(&quiet, &again);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetMeshCount(), 1);
}

// The skip takes its block from GlobalAlloc (check_pe_tables.sh sees the
// import): a rest of 1 MiB is skipped in one Read of exactly that size; a
// rest near 2 GiB cannot be one block in a 32-bit process, so it is read
// through a 64 KiB block, here until the data ends, and the import goes on.
TEST_F(Boundary, SkipTakesOneBlockOrSmallOnes) {
    constexpr int32_t Small = 64 * 1024;
    struct Case {
        uint32_t unknownLength;
        size_t payload;  // bytes of the unknown chunk that the file holds
        std::vector<int32_t> skipReads;
    } cases[] = {
        {(1u << 20) + 6, 1u << 20, {1 << 20}},
        {0x7FFFFF00u, 3 * Small + 1000, {Small, Small, Small, Small}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("unknown chunk of " + std::to_string(c.unknownLength) + " bytes");
        const uint32_t mainLength = 6 + c.unknownLength;
        Bytes file = ChunkWithLength(0x4D4D, mainLength, ChunkWithLength(0x1234, c.unknownLength, {}));
        file.resize(file.size() + c.payload, 0x55);
        MemoryStream stream(file);
        HostScene* scene = importer->Import(nullptr, &stream);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetMeshCount(), 0);
        std::vector<int32_t> expected{2, 4, 2, 4};
        expected.insert(expected.end(), c.skipReads.begin(), c.skipReads.end());
        EXPECT_EQ(stream.counts, expected);
        EXPECT_EQ(stream.position, file.size());
    }
}
