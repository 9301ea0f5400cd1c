// The chunk walk in-process, over every prefix of the fixtures and over
// single-byte damage: it must stay inside the data (the sanitizer build
// checks that), and on a cut-short file it must agree with the module
// about whether the import fails.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "host/chunk_walk.h"
#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

bool ModuleGivesScene(ImportModule& module, const Bytes& file) {
    HostImporter* importer = module.factory()->CreateImporter();
    importer->AddRef();
    MemoryStream stream(file);
    RecordingHost host;
    bool scene = importer->Import(&host, &stream) != nullptr;
    importer->Release();
    return scene;
}

// The summary line closes every listing and counts what was listed.
void ExpectSummary(const ChunkWalk& walk) {
    const std::string summary =
        std::to_string(walk.chunks) + " chunks, " + std::to_string(walk.skipped) + " not read by the module";
    ASSERT_FALSE(walk.text.empty());
    // A failing walk adds its reason after the summary.
    std::string text = walk.text;
    if (walk.importWouldFail) {
        const std::string reason = "import fails: " + walk.failure + "\n";
        ASSERT_TRUE(text.ends_with(reason)) << text;
        text.resize(text.size() - reason.size());
    }
    const size_t lastLine = text.rfind('\n', text.size() - 2);
    const std::string last = text.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_EQ(last.rfind(summary, 0), 0u) << last;
}

// Every offset the listing shows lies inside the file or at its end, and a
// failing walk says why.
void ExpectInsideTheFile(const ChunkWalk& walk, size_t size) {
    std::istringstream lines(walk.text);
    for (std::string line; std::getline(lines, line);) {
        const size_t digits = line.find_first_not_of(' ');
        if (digits == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[digits]))) continue;
        if (line.find("  ", digits) == std::string::npos) continue;  // the summary line
        EXPECT_LE(std::stoull(line.substr(digits)), size) << line;
    }
    EXPECT_LE(walk.firstBad, static_cast<int64_t>(size));
    EXPECT_EQ(walk.failure.empty(), !walk.importWouldFail) << walk.failure;
}

struct Named {
    const char* name;
    Bytes (*build)();
};
// Faces without sub-chunks and an object that is only a name: values that
// fill their chunk.
Bytes Bare() {
    return Main(Editor(Object("t", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2, 0}}))),
                       Object("empty")));
}
// Values their chunks cannot hold, which the module does not read, in every
// place it has them, with the file going on after each.
Bytes ShortValues() {
    return Main(ChunkWithLength(0x0002, 8, U16(3)),
                Editor(ChunkWithLength(0x3D3E, 6, {}),
                       Material(MaterialName("m"), Diffuse(ChunkWithLength(0x0010, 14, Join(F32(1), F32(1)))),
                                Ambient(ChunkWithLength(0x0011, 8, Raw({1, 2}))),
                                Shininess(ChunkWithLength(0x0030, 7, Raw({9}))),
                                Transparency(ChunkWithLength(0x0031, 8, Raw({0, 0})))),
                       Object("t", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                           Faces({{0, 1, 2, 0}}, FaceMaterial("m", {0}))))));
}
// Record lists and counts that run past their chunks while the file goes
// on: the module reads on into what follows.
Bytes Overruns() {
    return Main(
        Editor(Object("a", TriMesh(ChunkWithLength(0x4110, 6 + 2 + 24,
                                                   Join(U16(3), F32(0), F32(0), F32(0), F32(1), F32(0), F32(0))),
                                   Faces({{0, 1, 2, 0}}))),
               Object("b", TriMesh(ChunkWithLength(0x4110, 7, Raw({3})), Faces({{0, 1, 2, 0}}))),
               Object("c", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                   Faces({{0, 1, 2, 0}}, ChunkWithLength(0x4130, 8, Str("m")), Smoothing({1})))),
               Object("d", TriMesh(Vertices({{0, 0, 0}}), ChunkWithLength(0x4120, 7, Raw({1})))),
               Object("e", TriMesh(Vertices({{0, 0, 0}})))));
}
const Named Files[] = {{"two_objects", TwoObjects},
                       {"odd_cases", OddCases},
                       {"bare", Bare},
                       {"short_values", ShortValues},
                       {"overruns", Overruns}};

TEST(ChunkWalkSweep, PrefixesAgreeWithTheModule) {
    ImportModule module(IMPORT3DS_MODULE);
    ASSERT_NE(module.factory(), nullptr);
    for (const Named& f : Files) {
        const Bytes whole = f.build();
        for (size_t n = 0; n <= whole.size(); ++n) {
            SCOPED_TRACE(std::string(f.name) + " cut to " + std::to_string(n));
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            ChunkWalk walk = WalkChunks(prefix);
            ExpectSummary(walk);
            ExpectInsideTheFile(walk, n);
            EXPECT_EQ(walk.importWouldFail, !ModuleGivesScene(module, prefix)) << walk.text;
        }
    }
}

TEST(ChunkWalkSweep, DamagedBytesStayInsideTheData) {
    ImportModule module(IMPORT3DS_MODULE);
    ASSERT_NE(module.factory(), nullptr);
    for (const Named& f : Files) {
        const Bytes whole = f.build();
        for (size_t at = 0; at < whole.size(); ++at) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}}) {
                SCOPED_TRACE(std::string(f.name) + " byte " + std::to_string(at) + " = " + std::to_string(value));
                Bytes damaged = whole;
                damaged[at] = value;
                const ChunkWalk walk = WalkChunks(damaged);
                ExpectSummary(walk);
                EXPECT_EQ(walk.importWouldFail, !ModuleGivesScene(module, damaged)) << walk.text;
                ExpectInsideTheFile(walk, damaged.size());
            }
        }
    }
}

// Keyframer chunks (skipped by the module, listed by the walk) nested 5000
// deep: the walk lists them down to ChunkWalkMaxDepth and notes that it
// goes no deeper, so that the listing, whose lines are indented by their
// depth, stays in proportion to the file (the whole nest listed took 25 MB
// of text here, and nests as deep as a file of a few megabytes allows ran
// the walk out of stack).
TEST(ChunkWalkSweep, DeepNestingIsListedToABoundedDepth) {
    const size_t levels = 5000;
    const Bytes version = Version(3);
    Bytes file;
    Put16(file, 0x4D4D);
    Put32(file, static_cast<uint32_t>(6 + version.size() + levels * 6));
    file.insert(file.end(), version.begin(), version.end());
    for (size_t i = 0; i < levels; ++i) {
        Put16(file, 0xB000);
        Put32(file, static_cast<uint32_t>((levels - i) * 6));
    }
    const ChunkWalk walk = WalkChunks(file);
    ExpectSummary(walk);
    ExpectInsideTheFile(walk, file.size());
    // The main chunk, the version and one keyframer chunk at each depth
    // from 1 to the deepest listed.
    EXPECT_EQ(walk.chunks, 2 + ChunkWalkMaxDepth);
    const std::string note = std::string(12 + 2 * (ChunkWalkMaxDepth + 1), ' ') + "! nested deeper than " +
                             std::to_string(ChunkWalkMaxDepth) + " levels: the chunks inside are not listed\n";
    EXPECT_NE(walk.text.find(note), std::string::npos) << walk.text;
    EXPECT_LT(walk.text.size(), 32u * 1024u);
    ImportModule module(IMPORT3DS_MODULE);
    ASSERT_NE(module.factory(), nullptr);
    EXPECT_FALSE(walk.importWouldFail) << walk.failure;
    EXPECT_TRUE(ModuleGivesScene(module, file));
}

// Real files made by others: the walk says a file fails exactly when the
// module gives no scene, and then why.
TEST(ChunkWalkSweep, CorpusFilesAgreeWithTheModule) {
    const fs::path corpus = CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus << " (../shared/corpus)";
    ImportModule module(IMPORT3DS_MODULE);
    ASSERT_NE(module.factory(), nullptr);
    for (const fs::path& file : CorpusFiles(corpus)) {
        SCOPED_TRACE(file.string());
        const std::string text = ReadText(file);
        const Bytes bytes(text.begin(), text.end());
        const ChunkWalk walk = WalkChunks(bytes);
        ExpectSummary(walk);
        ExpectInsideTheFile(walk, bytes.size());
        EXPECT_EQ(walk.importWouldFail, !ModuleGivesScene(module, bytes)) << walk.failure;
    }
}

}  // namespace
}  // namespace hosttest
