// Many files in one run: folders as inputs, outputs that never overwrite
// each other, the one-line summary, and worker processes whose reports come
// out in input order, as one process would print them.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// Two inputs of the same name in different folders, and the same file
// twice: each gets its own OBJ, MTL and picture.
TEST(Batch, SameNamesGetOutputsOfTheirOwn) {
    const fs::path dir = TestDirectory();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    WriteBytes(dir / "a" / "model.3ds", TwoObjects());
    WriteBytes(dir / "b" / "model.3ds", FrontSquare());
    RunResult run = RunHost("--obj out --png shot.png a/model.3ds b/model.3ds a/model.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* file : {"out/a/model.obj", "out/a/model.mtl", "out/b/model.obj", "out/b/model.mtl",
                             "out/a/model-2.obj", "a/shot-model.png", "b/shot-model.png", "a/shot-model-2.png"})
        EXPECT_TRUE(fs::exists(dir / file)) << file;
    EXPECT_NE(ReadText(dir / "out/a/model.obj"), ReadText(dir / "out/b/model.obj"));
    // The same file twice: the same contents but for the name of its MTL.
    const std::string first = ReadText(dir / "out/a/model.obj"), second = ReadText(dir / "out/a/model-2.obj");
    EXPECT_EQ(first.substr(0, first.find('\n')), "mtllib model.mtl");
    EXPECT_EQ(second.substr(0, second.find('\n')), "mtllib model-2.mtl");
    EXPECT_EQ(first.substr(first.find('\n')), second.substr(second.find('\n')));
    EXPECT_EQ(ReadText(dir / "out/a/model.mtl"), ReadText(dir / "out/a/model-2.mtl"));
    EXPECT_FALSE(fs::exists(dir / "out/model.obj"));
}

// A folder is searched below itself for *.3ds in any letter case; the
// files come in name order, and their outputs keep the folders below it.
TEST(Batch, FoldersAreSearchedAndTheirLayoutKept) {
    const fs::path dir = TestDirectory();
    fs::create_directories(dir / "models" / "sub");
    WriteBytes(dir / "models" / "b.3ds", TwoObjects());
    WriteBytes(dir / "models" / "sub" / "a.3DS", FrontSquare());
    WriteBytes(dir / "models" / "sub" / "notes.txt", Bytes(10, 'x'));
    RunResult run = RunHost("--obj out models", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string b = (fs::path("models") / "b.3ds").string(), a = (fs::path("models") / "sub" / "a.3DS").string();
    EXPECT_EQ(run.out, RunHost(b, dir).out + RunHost(a, dir).out);
    EXPECT_TRUE(fs::exists(dir / "out/b.obj"));
    EXPECT_TRUE(fs::exists(dir / "out/sub/a.obj"));
}

// One line per file, failures included, the status the worst one.
TEST(Batch, SummaryIsOneLinePerFile) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    WriteBytes(dir / "empty.3ds", {});
    // The bounds leave out vertices that are not finite, a NaN first of all.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    WriteBytes(dir / "far.3ds",
               Main(Editor(Object("far", TriMesh(Vertices({{nan, 0, 0}, {1, 2, 3}, {-inf, 0, 0}, {-1, 0, 0}}))))));
    WriteBytes(dir / "lost.3ds", Main(Editor(Object("lost", TriMesh(Vertices({{0, nan, 0}, {0, 0, inf}}))))));
    RunResult run = RunHost("--summary a.3ds empty.3ds far.3ds lost.3ds", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "a.3ds: ok, 3 meshes (1 camera), 9 vertices, 5 faces, 2 materials, bounds (0, 0, 0) to (2, 1, 0.2), 1 "
              "warning\n"
              "empty.3ds: import failed: empty file; the module stopped reading at byte 0 of 0\n"
              "far.3ds: empty, 1 mesh, 4 vertices, 0 faces, 0 materials, bounds (-1, 0, -2) to (1, 3, 0), 2 warnings\n"
              "lost.3ds: empty, 1 mesh, 2 vertices, 0 faces, 0 materials, no bounds, 2 warnings\n");
    EXPECT_EQ(run.err, "empty.3ds: import failed: empty file; the module stopped reading at byte 0 of 0\n");
}

// Worker processes print exactly what one process prints, in input order:
// trees, errors, JSON, the summary, and the status.
TEST(Batch, WorkersPrintWhatOneProcessPrints) {
    const fs::path dir = TestDirectory();
    const Bytes files[] = {TwoObjects(), OddCases(), FrontSquare(), Bytes{}, FrontSquare("PAINT.PNG"), TwoObjects()};
    std::string args;
    for (size_t i = 0; i < std::size(files); ++i) {
        const std::string name = "f" + std::to_string(i) + ".3ds";
        WriteBytes(dir / name, files[i]);
        args += " " + name;
    }
    for (const char* mode : {"", "--json --full", "--summary", "--chunks"}) {
        SCOPED_TRACE(mode);
        RunResult one = RunHost(std::string(mode) + " --jobs 1" + args, dir);
        RunResult many = RunHost(std::string(mode) + " --jobs 4" + args, dir);
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_FALSE(one.out.empty());
    }
}

// The corpus, one folder given: every file once, in order, with workers as
// without.
TEST(Batch, CorpusFolderWithWorkers) {
    const fs::path corpus = CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus << " (../shared/corpus)";
    const fs::path dir = TestDirectory();
    const std::vector<fs::path> files = CorpusFiles(corpus);
    RunResult one = RunHost("--summary --jobs 1 " + Quote(corpus.string()), dir);
    RunResult many = RunHost("--summary " + Quote(corpus.string()), dir);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(CountLines(one.out), files.size());
    size_t failed = 0;
    for (const fs::path& file : files) failed += !HoldsCompleteMainChunk(file);
    EXPECT_EQ(CountLines(one.err), failed) << one.err;

    RunResult json = RunHost("--json " + Quote(corpus.string()), dir);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    ASSERT_EQ(document["files"].size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(fs::absolute(document["files"][i]["file"].get<std::string>()).lexically_normal(),
                  files[i].lexically_normal());
}

}  // namespace
}  // namespace hosttest
