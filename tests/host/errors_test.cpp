// What ruvhost says and returns when things go wrong.
#include <gtest/gtest.h>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// A file cut short inside its last object: the import gives no scene, and
// the message tells how far the module read of how much there was.
TEST(Errors, TruncatedFileReportsWhereReadingStopped) {
    const fs::path dir = TestDirectory();
    Bytes whole = TwoObjects();
    // Cut inside the window's faces: its reader runs out of bytes.
    const size_t cut = whole.size() - 70;
    WriteBytes(dir / "cut.3ds", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    RunResult run = RunHost("cut.3ds", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string n = std::to_string(cut);
    EXPECT_EQ(run.err, "cut.3ds: import failed: the module stopped reading at byte " + n + " of " + n + "\n");
}

// A bad header in the middle: the module stops there, and the rest of the
// file is never read, which the message shows.
TEST(Errors, BadChunkReportsTheModulesPosition) {
    const fs::path dir = TestDirectory();
    // The object's child claims 100 bytes, more than the 20 left in it.
    Bytes file = Join(Main(Editor(Object("a", ChunkWithLength(0x4100, 100, Bytes(14, 0))))), Bytes(50, 0));
    WriteBytes(dir / "bad.3ds", file);
    RunResult run = RunHost("bad.3ds", dir);
    EXPECT_EQ(run.status, 1);
    // The module finishes the open chunks after the error: each skips what
    // its own count says is left, from 6 bytes further on (the failed
    // header is in no count), so it reads the whole main chunk plus 6.
    const size_t mainLength = file.size() - 50;
    EXPECT_EQ(run.err, "bad.3ds: import failed: the module stopped reading at byte " + std::to_string(mainLength + 6) +
                           " of " + std::to_string(file.size()) + "\n");
}

// A file that is not 3DS among good ones: the good ones are printed, the
// bad one is reported, and the status is 1.
TEST(Errors, NonThreeDsFileAmongGoodOnes) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    {
        std::ofstream text(dir / "notes.txt", std::ios::binary);
        text << "just some text, no chunks here\n";
    }
    WriteBytes(dir / "b.3ds", FrontSquare());
    RunResult run = RunHost("a.3ds notes.txt b.3ds", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, RunHost("a.3ds", dir).out + RunHost("b.3ds", dir).out);
    EXPECT_EQ(run.err.rfind("notes.txt: import failed: the module stopped reading at byte ", 0), 0u) << run.err;
    EXPECT_EQ(CountLines(run.err), 1u) << run.err;

    // JSON lists the failure with the others.
    RunResult json = RunHost("--json a.3ds notes.txt", dir);
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"status\": \"failed\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"status\": \"ok\""), std::string::npos) << json.out;
}

// One clear line and status 2 for each of these; nothing on stdout.
TEST(Errors, UsageAndEnvironmentErrors) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    WriteBytes(dir / "fake.so", Bytes(64, 0x41));
    fs::create_directories(dir / "folder");  // opens, but cannot be read
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--no-such-option a.3ds", "--no-such-option"},
        {"--size 3 a.3ds", "--size"},
        {"--view sideways a.3ds", "sideways"},
        {"--full a.3ds", "--json"},
        {"--chunks --json a.3ds", "--chunks"},
        {"--module missing_module.so a.3ds", "cannot load module missing_module.so"},
        {"--module fake.so a.3ds", "cannot load module fake.so"},
        {"does_not_exist.3ds", "does_not_exist.3ds: cannot open"},
        {"folder", "folder: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult run = RunHost(c.args, dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(CountLines(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// The module must export both symbols with the right version; ruvhost
// itself is a library with none of them.
TEST(Errors, LibraryWithoutTheExportsIsRefused) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
#ifdef _WIN32
    GTEST_SKIP() << "no non-module library at hand";
#else
    // Any shared library without the two exports will do.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                "/lib/libm.so.6"};
    std::string library;
    for (const char* c : candidates)
        if (fs::exists(c)) library = c;
    if (library.empty()) GTEST_SKIP() << "no libm found";
    RunResult run = RunHost("--module " + library + " a.3ds", dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ruvhost: " + library + " is not an import module: it has no SourceRuvVersion export\n");
#endif
}

// The right export names with the wrong contents.
TEST(Errors, WrongVersionOrNullFactoryIsRefused) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    const std::pair<std::string, std::string> cases[] = {
        {WRONG_VERSION_MODULE, ": SourceRuvVersion is 2, expected 3\n"},
        {NULL_FACTORY_MODULE, ": StaticRuvFactory is null\n"},
    };
    for (const auto& [module, says] : cases) {
        RunResult run = RunHost("--module " + Quote(module) + " a.3ds", dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ruvhost: " + module + says);
    }
}

// An unreadable file does not stop the others.
TEST(Errors, MissingFileDoesNotStopTheOthers) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    RunResult run = RunHost("gone.3ds a.3ds", dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, RunHost("a.3ds", dir).out);
}

// The module is found beside ruvhost whatever the working directory.
TEST(Module, DefaultIsBesideTheExecutableAndExplicitPathWorks) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    RunResult byDefault = RunHost("a.3ds", dir);
    ASSERT_EQ(byDefault.status, 0) << byDefault.err;
    RunResult explicitly = RunHost("--module " + Quote(IMPORT3DS_MODULE) + " a.3ds", dir);
    ASSERT_EQ(explicitly.status, 0) << explicitly.err;
    EXPECT_EQ(byDefault.out, explicitly.out);
}

}  // namespace
}  // namespace hosttest
