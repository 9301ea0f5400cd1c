// What only large or failing runs of ruvhost reach: the page's .glb over
// several of the pieces it is encoded in, the glTF's layout at every
// depth, the input's bytes given back before the outputs, running out of
// memory in each stage of a file's work, and the room kept for unwinding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include <malloc.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "host/file_work.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

#ifdef RUVHOST_SANITIZED_BUILD
#include <sanitizer/allocator_interface.h>
#endif

#ifndef _WIN32

namespace hosttest {
namespace {

using nlohmann::json;

// A smooth strip of n triangles over n + 2 vertices, with mapping
// coordinates, in two materials: a .glb of about 40 bytes a face.
Bytes Strip(int n) {
    std::vector<Point> points;
    std::vector<UV> uvs;
    for (int i = 0; i < n + 2; ++i) {
        const float x = static_cast<float>(i / 2), z = static_cast<float>(i % 2);
        points.push_back({x, 0.01f * static_cast<float>(i % 5), z});
        uvs.push_back({x / 8, z});
    }
    std::vector<Tri> faces;
    std::vector<uint16_t> red, blue;
    for (int i = 0; i < n; ++i) {
        faces.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2), 0});
        (i % 3 ? red : blue).push_back(static_cast<uint16_t>(i));
    }
    return Main(Editor(Material(MaterialName("Red"), Diffuse(ColourB(200, 20, 20)), Transparency(PercentI(30))),
                       Material(MaterialName("Blue"), Diffuse(ColourB(20, 20, 200)), Shininess(PercentI(40))),
                       Object("strip", TriMesh(Vertices(points), MappingCoords(uvs),
                                               Faces(faces, FaceMaterial("Red", red), FaceMaterial("Blue", blue),
                                                     Smoothing(std::vector<uint32_t>(faces.size(), 1))))),
                       Object("small", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2, 0}})))));
}

// base64 (RFC 4648) decoded strictly: whole groups of four, padding only
// at the very end; false for anything else.
bool DecodeBase64(const std::string& text, std::string& bytes) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return false;
    bytes.clear();
    for (size_t at = 0; at < text.size(); at += 4) {
        uint32_t group = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[at + k];
            if (c == '=') {
                if (at + 4 != text.size() || k < 2) return false;
                ++padding;
                group <<= 6;
                continue;
            }
            const size_t value = alphabet.find(c);
            if (value == std::string::npos || padding) return false;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        bytes.push_back(static_cast<char>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
    }
    return true;
}

// The page's .glb, over 64 KiB and so read and encoded in several pieces,
// is the base64 of the export's .glb as one whole: no padding inside it.
// Sizes on both sides of a piece's bound, and far over it.
TEST(LargeRuns, PageHoldsALargeGlbWhole) {
    const fs::path dir = TestDirectory();
    const std::string marker = "<script id=\"model-glb\" type=\"application/octet-stream\">";
    for (int faces : {1600, 1700, 12000}) {
        SCOPED_TRACE(std::to_string(faces) + " faces");
        WriteBytes(dir / "strip.3ds", Strip(faces));
        ASSERT_EQ(RunHost("--html page.html strip.3ds", dir).status, 0);
        ASSERT_EQ(RunHost("--gltf glb --glb strip.3ds", dir).status, 0);
        const std::string glb = ReadText(dir / "glb/strip.glb");
        const std::string page = ReadText(dir / "page.html");
        const size_t start = page.find(marker);
        ASSERT_NE(start, std::string::npos);
        const size_t end = page.find("</script>", start);
        ASSERT_NE(end, std::string::npos);
        const std::string embedded = page.substr(start + marker.size(), end - start - marker.size());
        std::string decoded;
        EXPECT_TRUE(DecodeBase64(embedded, decoded))
            << "padding at " << embedded.find('=') << " of " << embedded.size();
        EXPECT_EQ(decoded.size(), glb.size());
        EXPECT_TRUE(decoded == glb);
        if (faces == 12000) {
            EXPECT_GT(glb.size(), size_t{4} * 65536);
        }
    }
}

// The streamed glTF is laid out as the whole document's dump: the .gltf
// pretty-printed by 2 at every depth (accessors' bounds, primitives'
// attributes, materials' factors), the .glb's JSON compact.
TEST(LargeRuns, GltfLayoutIsTheWholeDocumentsDump) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "strip.3ds", Strip(40));
    WriteBytes(dir / "two.3ds", TwoObjects());
    for (const char* name : {"strip", "two"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(name) + ".3ds";
        ASSERT_EQ(RunHost("--gltf gltf " + file, dir).status, 0);
        ASSERT_EQ(RunHost("--gltf glb --glb " + file, dir).status, 0);
        const std::string text = ReadText(dir / "gltf" / (std::string(name) + ".gltf"));
        const json document = json::parse(text, nullptr, false);
        ASSERT_FALSE(document.is_discarded());
        ASSERT_GE(document["meshes"].size(), 1u);
        EXPECT_EQ(text, document.dump(2) + "\n");

        const std::string glb = ReadText(dir / "glb" / (std::string(name) + ".glb"));
        ASSERT_GE(glb.size(), 20u);
        uint32_t length = 0;
        std::memcpy(&length, glb.data() + 12, 4);  // the JSON chunk's, little-endian on this machine
        ASSERT_LE(size_t{20} + length, glb.size());
        std::string chunk = glb.substr(20, length);
        while (!chunk.empty() && chunk.back() == ' ') chunk.pop_back();
        const json compact = json::parse(chunk, nullptr, false);
        ASSERT_FALSE(compact.is_discarded());
        EXPECT_EQ(chunk, compact.dump());
    }
}

// The heap in use, as glibc (or the sanitizer's allocator) counts it.
size_t HeapInUse() {
#ifdef RUVHOST_SANITIZED_BUILD
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

size_t heapAtOutputs = 0;
int outputsBegun = 0;

// A file of 48 MiB whose bulk is a chunk the module skips: the scene is
// small, and once the import has read the file, nothing of its bytes is
// held while the outputs are made (the tree, the summary, an OBJ).
TEST(LargeRuns, InputBytesAreGivenBackBeforeTheOutputs) {
    const fs::path dir = TestDirectory();
    const size_t bulk = size_t{48} << 20;
    WriteBytes(dir / "bulk.3ds",
               Main(Editor(Object("tri", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2, 0}})))),
                    ChunkWithLength(0x7777, static_cast<uint32_t>(6 + bulk), Bytes(bulk))));
    ImportModule module(IMPORT3DS_MODULE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    Options options;
    options.objDir = (dir / "obj").string();
    const Input input{(dir / "bulk.3ds").string(), "", "bulk"};
    outputStageProbe = [](const std::string&) {
        heapAtOutputs = HeapInUse();
        ++outputsBegun;
    };
    for (bool summary : {false, true}) {
        SCOPED_TRACE(summary ? "summary" : "tree");
        options.summary = summary;
        // Once for the room ruvhost keeps to unwind, then measured.
        ImportOne(input, options, 1, module);
        outputsBegun = 0;
        const size_t before = HeapInUse();
        const FileReport report = ImportOne(input, options, 1, module);
        EXPECT_EQ(report.status, 0) << report.err;
        ASSERT_EQ(outputsBegun, 1);
        EXPECT_LT(heapAtOutputs, before + bulk / 8)
            << "held at the outputs: " << (heapAtOutputs - before) / 1024 << " KiB more than before the file";
    }
    outputStageProbe = nullptr;
    EXPECT_TRUE(fs::exists(dir / "obj/bulk.obj"));
}

}  // namespace
}  // namespace hosttest

#endif
