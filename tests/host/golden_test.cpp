// The tree and the --json --full output of two fixtures, against checked-in
// files. RUVHOST_UPDATE_GOLDEN=1 rewrites them (and skips the comparison).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

struct GoldenCase {
    const char* name;
    Bytes (*build)();
};

const GoldenCase Cases[] = {{"two_objects", TwoObjects}, {"odd_cases", OddCases}};

void CompareWithGolden(const std::string& actual, const std::string& goldenName) {
    const fs::path golden = fs::path(HOST_GOLDEN_DIR) / goldenName;
    if (std::getenv("RUVHOST_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << golden;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(actual, ReadText(golden)) << "differs from " << golden;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, TreeMatches) {
    const fs::path dir = TestDirectory();
    const std::string file = std::string(GetParam().name) + ".3ds";
    WriteBytes(dir / file, GetParam().build());
    RunResult run = RunHost(file, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    CompareWithGolden(run.out, std::string(GetParam().name) + ".txt");
}

TEST_P(Golden, FullJsonMatches) {
    const fs::path dir = TestDirectory();
    const std::string file = std::string(GetParam().name) + ".3ds";
    WriteBytes(dir / file, GetParam().build());
    RunResult run = RunHost("--json --full " + file, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    CompareWithGolden(run.out, std::string(GetParam().name) + ".json");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden, ::testing::ValuesIn(Cases),
                         [](const auto& param) { return std::string(param.param.name); });

// A pipe is as good as a file: the stream is read forward only.
TEST(Stdin, GivesTheSameTreeAsTheFile) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "two_objects.3ds", TwoObjects());
    RunResult fromFile = RunHost("two_objects.3ds", dir);
    RunResult fromPipe = RunHost("-", dir, (dir / "two_objects.3ds").string());
    ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string prefix = "two_objects.3ds\n";
    ASSERT_EQ(fromFile.out.substr(0, prefix.size()), prefix);
    EXPECT_EQ("-\n" + fromFile.out.substr(prefix.size()), fromPipe.out);
}

// Several files in one run: one tree each in order, one JSON document.
TEST(SeveralFiles, TreesInOrderAndOneJsonDocument) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    WriteBytes(dir / "b.3ds", OddCases());
    RunResult trees = RunHost("a.3ds b.3ds", dir);
    ASSERT_EQ(trees.status, 0) << trees.err;
    EXPECT_EQ(trees.out, RunHost("a.3ds", dir).out + RunHost("b.3ds", dir).out);

    RunResult json = RunHost("--json a.3ds b.3ds", dir);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(
        json.out.rfind("{\n  \"coordinates\": \"y up, the file's (x, y, z) as (x, z, -y)\",\n  \"files\": [\n", 0), 0u)
        << json.out;
    EXPECT_NE(json.out.find("\"file\": \"a.3ds\""), std::string::npos);
    EXPECT_NE(json.out.find("\"file\": \"b.3ds\""), std::string::npos);
    // Without --full there are no arrays of geometry.
    EXPECT_EQ(json.out.find("\"vertices\": ["), std::string::npos);
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// Progress goes to stderr only when it is a terminal, and is wiped before
// each file's output.
TEST(Progress, ShownOnlyOnATerminal) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    WriteBytes(dir / "b.3ds", FrontSquare());
    RunResult plain = RunHost("a.3ds b.3ds", dir);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
#ifdef _WIN32
    GTEST_SKIP() << "no pseudo-terminal here";
#else
    // script(1) gives the program a terminal; stdout stays in a file.
    if (std::system("script -qc true /dev/null > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) not available";
    const std::string inner = Quote(RUVHOST_PATH) + " a.3ds b.3ds > out.txt";
    const std::string command =
        "cd " + Quote(dir.string()) + " && script -qc " + Quote(inner) + " /dev/null > terminal.txt 2>&1 < /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string terminal = ReadText(dir / "terminal.txt");
    EXPECT_NE(terminal.find("[1/2] a.3ds\r"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("[2/2] b.3ds\r"), std::string::npos) << terminal;
    EXPECT_EQ(ReadText(dir / "out.txt"), plain.out);
#endif
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// The interface gives no count for smoothing groups and face materials: a
// host reads one per face. A second faces block (with no sub-chunks here)
// extends both to every face; the sanitizer build would catch a read past
// them.
TEST(SeveralFacesBlocks, PerFaceValuesCoverEveryFace) {
    const fs::path dir = TestDirectory();
    const std::vector<Tri> first(3, Tri{0, 1, 2, 0}), second(40, Tri{0, 2, 1, 0});
    Bytes file = Main(
        Editor(Material(MaterialName("A")), Material(MaterialName("B")),
               Object("x", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                   Faces(first, FaceMaterial("A", {0}), FaceMaterial("B", {1}), Smoothing({4, 5, 6})),
                                   Faces(second)))));
    WriteBytes(dir / "two.3ds", file);
    RunResult tree = RunHost("two.3ds", dir);
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(tree.out.find("  mesh \"x\": 3 vertices, 43 faces, 0 mapping coordinates, smoothing groups: yes\n"
                            "    bounds (0, 0, -1) to (1, 0, 0)\n"
                            "    material 0 \"A\" (42 faces)"),
              std::string::npos)
        << tree.out;
    RunResult json = RunHost("--json --full two.3ds", dir);
    ASSERT_EQ(json.status, 0) << json.err;
    std::string groups = "\"smoothingGroups\": [4, 5, 6", materials = "\"faceMaterials\": [0, 1, 0";
    for (int i = 0; i < 40; ++i) {
        groups += ", 0";
        materials += ", 0";
    }
    EXPECT_NE(json.out.find(groups + "],"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(materials + "]"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace hosttest
