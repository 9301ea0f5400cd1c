// What only large or failing runs of ruvhost reach: the page's .glb over
// several of the pieces it is encoded in, the glTF's layout at every
// depth, the input's bytes given back before the outputs, running out of
// memory in each stage of a file's work, and the room kept for unwinding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include <nlohmann/json.hpp>

#include "host/file_work.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

#ifndef _WIN32

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef RUVHOST_SANITIZED_BUILD
// The address sanitizer's count of the bytes its allocator has handed out
// and not had back (its runtime defines it; GCC ships no header of it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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
    for (int faces : {600, 700, 12000}) {
        SCOPED_TRACE(std::to_string(faces) + " faces");
        WriteBytes(dir / "strip.3ds", Strip(faces));
        ASSERT_EQ(RunHost("--html page.html strip.3ds", dir).status, 0);
        ASSERT_EQ(RunHost("--gltf glb --glb strip.3ds", dir).status, 0);
        const std::string glb = ReadText(dir / "glb/strip.glb");
        const std::string page = ReadText(dir / "page.html");
        SCOPED_TRACE("a .glb of " + std::to_string(glb.size()) + " bytes");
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

// Where two texts first differ, with a little of each from there.
std::string FirstDifference(const std::string& got, const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    if (at == got.size() && at == want.size()) return "";
    return "from byte " + std::to_string(at) + ": \"" + got.substr(at, 60) + "\" where the dump has \"" +
           want.substr(at, 60) + "\"";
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
        EXPECT_EQ(FirstDifference(text, document.dump(2) + "\n"), "");

        const std::string glb = ReadText(dir / "glb" / (std::string(name) + ".glb"));
        ASSERT_GE(glb.size(), 20u);
        uint32_t length = 0;
        std::memcpy(&length, glb.data() + 12, 4);  // the JSON chunk's, little-endian on this machine
        ASSERT_LE(size_t{20} + length, glb.size());
        std::string chunk = glb.substr(20, length);
        while (!chunk.empty() && chunk.back() == ' ') chunk.pop_back();
        const json compact = json::parse(chunk, nullptr, false);
        ASSERT_FALSE(compact.is_discarded());
        EXPECT_EQ(FirstDifference(chunk, compact.dump()), "");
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

// About bytes of objects of 65535 vertices each (the most a mesh holds):
// the import's scene, and ruvhost's copy of it, are each about as large
// as the file.
Bytes ManyVertices(size_t bytes) {
    std::vector<Point> points(65535);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {i * 0.001f, i * 0.002f, i * 0.003f};
    const Bytes object = Object("cloud", TriMesh(Vertices(points)));
    Bytes objects;
    while (objects.size() < bytes) objects.insert(objects.end(), object.begin(), object.end());
    return Main(Editor(objects));
}

// Limits on the address space from where the file cannot be read to where
// the run fits: every run ends by itself (no signal, no abort), the file
// that ran out says which stage it was in, and the stages follow the
// order of the work. Reading the file needs the least, then the import
// (the module's scene and ruvhost's copy of it beside the file's bytes);
// some limit falls in each.
TEST(LargeRuns, RunningOutOfMemoryNamesTheStage) {
#ifdef RUVHOST_SANITIZED_BUILD
    GTEST_SKIP() << "sanitizer build: the address sanitizer reserves far more address space than the limits this "
                    "test sets; the release build runs it";
#endif
    const fs::path dir = TestDirectory();
    const size_t size = size_t{24} << 20;
    WriteBytes(dir / "big.3ds", ManyVertices(size));
    const std::string prefix = "big.3ds: not enough memory while ";
    // The order of the work; a module that runs out gives no scene (a
    // failed import) and comes between reading and ruvhost's copy.
    const std::vector<std::string> order = {"reading the file", "walking its chunks", "the module gave no scene",
                                            "importing",        "after the import",   "fits"};
    std::vector<std::string> seen;
    size_t last = 0;
    // From the least in which ruvhost runs on a small file (what it maps
    // for itself differs from machine to machine) to far more than the
    // work needs.
    WriteBytes(dir / "small.3ds", TwoObjects());
    const rlim_t step = rlim_t{4} << 20;
    rlim_t least = step;
    while (least < (rlim_t{512} << 20) && RunHostLimited("--summary small.3ds", dir, RLIMIT_AS, least).status != 0)
        least += step;
    for (rlim_t limit = least; limit <= least + (rlim_t{200} << 20); limit += step) {
        SCOPED_TRACE("a limit of " + std::to_string(limit >> 20) + " MiB");
        const RunResult run = RunHostLimited("--summary big.3ds", dir, RLIMIT_AS, limit);
        std::string stage = "fits";
        if (run.status != 0) {
            ASSERT_EQ(run.status, 1) << run.err;
            if (run.err.rfind(prefix, 0) == 0)
                stage = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
            else if (run.err.find("import failed: the module gave no scene;") != std::string::npos)
                stage = "the module gave no scene";
            else
                FAIL() << run.err;
        }
        size_t rank = std::find(order.begin(), order.end(), stage) - order.begin();
        if (rank == order.size()) rank = 4;  // a stage after the import
        EXPECT_GE(rank, last) << stage << " after " << order[last];
        last = std::max(last, rank);
        if (seen.empty() || seen.back() != stage) seen.push_back(stage);
    }
    std::string stages;
    for (const std::string& stage : seen) stages += stage + "; ";
    EXPECT_NE(std::find(seen.begin(), seen.end(), "reading the file"), seen.end()) << stages;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "importing"), seen.end()) << stages;
    EXPECT_EQ(seen.back(), "fits") << stages;
}

// The address space the process has mapped now.
size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A failed allocation in ruvhost's work gives back the room it keeps for
// the unwinding before it throws: with every other byte taken, the next
// allocation of a few MiB (a destructor's, say nlohmann's stack) finds
// that room. In a child process, with the address space held to a little
// more than it maps.
TEST(LargeRunsDeathTest, FailedAllocationGivesBackTheRoomKeptToUnwind) {
#ifdef RUVHOST_SANITIZED_BUILD
    GTEST_SKIP() << "sanitizer build: the address sanitizer's allocator answers for itself when memory runs out; "
                    "the release build runs it";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "two.3ds", TwoObjects());
    const Input input{(dir / "two.3ds").string(), "", "two"};
    auto run = [&input] {
        ImportModule module(IMPORT3DS_MODULE);
        Options options;
        options.summary = true;
        if (ImportOne(input, options, 1, module).status != 0) std::_Exit(4);  // takes the room again after the file
        const size_t limit = MappedBytes() + (size_t{2} << 20);
        const rlimit value{limit, limit};
        if (setrlimit(RLIMIT_AS, &value) != 0) std::_Exit(5);
        // Every block there is, from 1 MiB down to 16 bytes.
        struct Block {
            Block* next;
        };
        Block* held = nullptr;
        for (size_t size = size_t{1} << 20; size >= 16; size /= 2)
            while (void* p = std::malloc(size)) held = new (p) Block{held};
        bool threw = false;
        try {
            ::operator delete(::operator new(64));
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        void* after = nullptr;
        try {
            after = ::operator new (size_t{8} << 20);
        } catch (const std::bad_alloc&) {
        }
        std::_Exit(!threw ? 2 : !after ? 3 : 0);
    };
    // 2: nothing ran out; 3: the room was not given back.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hosttest

#endif
