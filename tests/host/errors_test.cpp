// What ruvhost says and returns when things go wrong.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#endif

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// The reason that opens a failed import's message, as the chunk walk finds
// it: what went wrong, where, in which chunk.
struct FailureCase {
    const char* name;
    Bytes file;
    std::string reason;
};

// One line on stderr per failed file: the reason, then how far the module
// read; --chunks ends its listing with the same reason.
TEST(Errors, FailedImportsExplainThemselves) {
    // Offsets: main 0, editor 6, object 12 (its name to 20), mesh 20,
    // vertices 26 (to 70), faces 70 (two faces: to 94).
    const Bytes mesh = Main(
        Editor(Object("a", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2, 0}, {0, 2, 1, 0}})))));
    // Main 0, keyframer 6, object node 12, its header 18 (to 38), editor
    // 38: the module skips the first three, and the file ends inside every
    // one of them.
    const Bytes nodes =
        Main(Chunk(0xB000, Chunk(0xB002, Chunk(0xB010, Str("object"), U16(0), U16(0), U16(0xFFFF)))), Editor());
    const FailureCase cases[] = {
        {"empty file", {}, "empty file"},
        {"cut inside chunks the module skips", Bytes(nodes.begin(), nodes.begin() + 30),
         "truncated: the file ends at byte 30, inside chunk B010 (unknown) that declares 19 bytes"},
        {"a few bytes", Raw({0x01, 0x02, 0x03}), "not a 3DS file: 3 bytes, too few for a chunk header"},
        {"a text file", Raw({'{', '\n', ' ', ' ', '"', 'a', '"', ':', ' ', '1', '}', '\n'}),
         "not a 3DS file: first chunk is 0A7B"},
        {"cut inside the faces", Bytes(mesh.begin(), mesh.begin() + 80),
         "truncated: the file ends at byte 80, inside chunk 4120 (faces) that declares 24 bytes"},
        {"cut inside the vertices", Bytes(mesh.begin(), mesh.begin() + 50),
         "truncated: the file ends at byte 50, inside chunk 4110 (vertices) that declares 44 bytes"},
        {"cut between two chunks", Bytes(mesh.begin(), mesh.begin() + 70),
         "truncated: the file ends at byte 70, inside chunk 4100 (triangle mesh) that declares 74 bytes"},
        {"cut inside a header", Bytes(mesh.begin(), mesh.begin() + 73),
         "truncated: the file ends at byte 73, 3 bytes into a chunk header, inside chunk 4100 (triangle mesh) that "
         "declares 74 bytes"},
        {"child longer than its parent", Main(Editor(Object("a", ChunkWithLength(0x4100, 100, Bytes(14, 0))))),
         "bad chunk at byte 20: 4100 (triangle mesh) declares 100 bytes, more than the 20 left in chunk 4000 (object) "
         "that "
         "declares 28 bytes"},
        {"length below 6", Main(Editor(ChunkWithLength(0x4000, 5, Bytes(10, 0)))),
         "bad chunk at byte 12: 4000 declares 5 bytes, less than its 6-byte header, inside chunk 3D3D (editor) "
         "that declares 22 bytes"},
    };
    const fs::path dir = TestDirectory();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "f.3ds", c.file);
        RunResult run = RunHost("f.3ds", dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string opening = "f.3ds: import failed: " + c.reason + "; the module stopped reading at byte ";
        EXPECT_EQ(run.err.rfind(opening, 0), 0u) << run.err;
        EXPECT_TRUE(run.err.ends_with(" of " + std::to_string(c.file.size()) + "\n")) << run.err;
        EXPECT_EQ(CountLines(run.err), 1u) << run.err;

        RunResult chunks = RunHost("--chunks f.3ds", dir);
        EXPECT_EQ(chunks.status, 1);
        EXPECT_NE(chunks.out.find("\nimport fails: " + c.reason + "\n"), std::string::npos) << chunks.out;
    }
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
    EXPECT_NE(run.err.find("; the module stopped reading at byte " + std::to_string(mainLength + 6) + " of " +
                           std::to_string(file.size()) + "\n"),
              std::string::npos)
        << run.err;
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
    EXPECT_EQ(run.err.rfind("notes.txt: import failed: not a 3DS file: first chunk is 756A; the module stopped "
                            "reading at byte ",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(CountLines(run.err), 1u) << run.err;

    // JSON lists the failure with the others, with the same message.
    RunResult json = RunHost("--json a.3ds notes.txt", dir);
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"status\": \"failed\",\n      \"error\": \"import failed: not a 3DS file: first chunk "
                            "is 756A; "),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"status\": \"ok\""), std::string::npos) << json.out;
}

// One clear line and status 2 for each of these; nothing on stdout.
TEST(Errors, UsageAndEnvironmentErrors) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    WriteBytes(dir / "fake.so", Bytes(64, 0x41));
    fs::create_directories(dir / "folder");  // a folder without 3DS files
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--no-such-option a.3ds", "--no-such-option"},
        {"--png p.png --size 3 a.3ds", "--size: 3 pixels is outside 16 to 8192"},
        {"--png p.png --size abc a.3ds", "--size: abc is not a whole number of pixels (16 to 8192)"},
        {"--png p.png --view sideways a.3ds", "--view: sideways is not a view; the views are "},
        // A value of the view table's other side is no name of a view.
        {"--png p.png --view 3 a.3ds", "--view: 3 is not a view"},
        {"--size 64 a.3ds", "--size requires --png"},
        {"--view top a.3ds", "--view requires --png"},
        {"--weld --json a.3ds", "--weld requires --obj, --gltf, --png or --html"},
        {"--copy-textures --png p.png a.3ds", "--copy-textures requires --obj or --gltf"},
        {"--embed-textures --obj out a.3ds", "--embed-textures requires --gltf"},
        {"--full a.3ds", "--json"},
        {"--chunks --json a.3ds", "--chunks"},
        {"--chunks --html p.html a.3ds", "--html excludes --chunks"},
        {"--summary --json a.3ds", "--summary"},
        {"- -", "standard input (-) can be read only once"},
        {"--module missing_module.so a.3ds", "cannot load module missing_module.so"},
        {"--module fake.so a.3ds", "cannot load module fake.so"},
        {"does_not_exist.3ds", "does_not_exist.3ds: cannot open: No such file or directory"},
        {"--chunks does_not_exist.3ds", "does_not_exist.3ds: cannot open: No such file or directory"},
        {"folder", "folder: no 3DS files in this folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult run = RunHost(c.args, dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(CountLines(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The parser's own table of names and values is not for users.
        EXPECT_EQ(run.err.find("->"), std::string::npos) << run.err;
    }
}

// --version names ruvhost and the interface it expects; --help ends with
// the exit codes.
TEST(Errors, VersionAndHelp) {
    const fs::path dir = TestDirectory();
    RunResult version = RunHost("--version", dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ruvhost ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("(module interface version 3)\n"), std::string::npos) << version.out;
    RunResult help = RunHost("--help", dir);
    EXPECT_EQ(help.status, 0);
    for (const char* line :
         {"Exit status:\n", "  0  every file imported", "  1  the module gave no scene", "  2  a bad option"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line << "\n" << help.out;
}

#ifndef _WIN32
// Where the dynamic loader found a library this process has already loaded,
// or "" if it has not.
std::string LoadedLibraryPath(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return {};
    link_map* map = nullptr;
    std::string path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    dlclose(handle);
    return path;
}
#endif

// The module must export both symbols with the right version; ruvhost
// itself is a library with none of them.
TEST(Errors, LibraryWithoutTheExportsIsRefused) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
#ifdef _WIN32
    GTEST_SKIP() << "no non-module library at hand";
#else
    // Any shared library without the two exports will do: the C maths
    // library this process has loaded (the C++ runtime needs it) is one
    // ruvhost, built alike, can load too, whatever the word size.
    const std::string library = LoadedLibraryPath("libm.so.6");
    if (library.empty()) GTEST_SKIP() << "no libm loaded";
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
