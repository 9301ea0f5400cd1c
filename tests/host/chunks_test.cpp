// --chunks: the file's own chunk tree, what the module skips, and the first
// bad header.
#include <gtest/gtest.h>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// Runs ruvhost with --chunks on small 3DS files built in memory and checks the printed tree
// against offsets and lengths worked out by hand. Each test writes its bytes to f.3ds in its test
// directory and runs the program there, so the listing can be matched by that relative name. One
// test compares a whole listing; the others look for a single line through HasLine. The bad-header
// cases also import the same file without --chunks, which ties the walk's verdict to what the
// module really does.
bool HasLine(const std::string& text, const std::string& line) {
    // The newlines on both sides force a whole-line match, leading spaces included, so a wrong
    // offset column or nesting depth fails too. The one put before the text lets its first line
    // match; a last line without a newline of its own is not found.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Chunks, ListsEveryChunkWithOffsetIdLabelLength) {
    const fs::path dir = TestDirectory();
    // Offsets: main 0, version 6, editor 16, object 22 (its name to 32),
    // mesh 32, vertices 38, then the camera object at 58.
    Bytes file = Main(
        Version(3), Editor(Object("box", TriMesh(Vertices({{1, 2, 3}}))), Object("cam", Chunk(0x4700, Bytes(32, 0)))));
    WriteBytes(dir / "f.3ds", file);
    RunResult run = RunHost("--chunks f.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Lengths include the 6-byte header and all children: vertices 6 + 2 (count) + 12 = 20, mesh 6
    // + 20 = 26, object 6 + 4 ("box" and its zero) + 26 = 36, editor 6 + 36 + 48 = 90, main 6 + 10
    // + 90 = 106. Each level indents the id by two more spaces.
    const std::string expected =
        "f.3ds\n"
        "         0  4D4D main (106)\n"
        "         6    0002 version (10) 3\n"
        "        16    3D3D editor (90)\n"
        "        22      4000 object (36) \"box\"\n"
        "        32        4100 triangle mesh (26)\n"
        "        38          4110 vertices (20) 1 vertices\n"
        "        58      4000 object (48) \"cam\"\n"
        "        68        4700 camera (38) - not read\n"
        "8 chunks, 1 not read by the module\n";
    EXPECT_EQ(run.out, expected);
}

struct BadCase {
    const char* name;
    Bytes file;
    int status;          // 1: the import would fail
    std::string line;    // expected somewhere in the output
    bool moduleImports;  // what the module itself makes of the file
};

// Where the header walk finds trouble, and whether the module reads there.
TEST(Chunks, MarksTheFirstBadHeader) {
    // In the first case three headers (18) and the name "a" with its zero (2) put the child at 20,
    // where 6 + 14 bytes remain against 100 declared. A bad header gives status 1 only where the
    // module would read it: within B000, skipped whole, it is marked but the status stays 0.
    const BadCase cases[] = {
        {"child longer than its parent", Main(Editor(Object("a", ChunkWithLength(0x4100, 100, Bytes(14, 0))))), 1,
         "        20        BAD 4100 length 100: longer than the 20 bytes left in its parent  <- first bad header: "
         "the import fails here",
         false},
        {"length below 6", Main(Editor(ChunkWithLength(0x4000, 5, Bytes(10, 0)))), 1,
         "        12      BAD 4000 length 5: bad chunk size  <- first bad header: the import fails here", false},
        {"bad header inside a skipped chunk", Main(Editor(Chunk(0xB000, ChunkWithLength(0xB002, 3, Bytes(4, 0))))), 0,
         "        18        BAD B002 length 3: bad chunk size  <- first bad header, inside a chunk the module skips",
         true},
        {"not a main chunk", Chunk(0x1234, Bytes(4, 0)), 1,
         "            ! main chunk not found: the module reads this chunk to its end and gives no scene", false},
        {"bytes after the main chunk", Join(Main(Version(3)), Bytes(7, 0)), 0,
         "            ! 7 bytes after the main chunk, never read", true},
        {"file shorter than its main chunk", ChunkWithLength(0x4D4D, 40, Version(3)), 1,
         "        16    BAD the file ends where a chunk header is due  <- first bad header: the import fails here",
         false},
        {"file ending inside a skipped last chunk",
         ChunkWithLength(0x4D4D, 40, ChunkWithLength(0x0100, 34, Bytes(10, 0))), 0,
         "         6    0100 master scale (34) - not read - the file ends at byte 22", true},
        {"a kind the module reads elsewhere", Main(Editor(Vertices({{0, 0, 0}}))), 0,
         "        12      4110 vertices (20) - not read here", true},
        {"an id the table does not know", Main(Editor(Chunk(0x7123, U16(0)))), 0,
         "        12      7123 unknown (8) - not read", true},
        {"inside a chunk the module skips, no mark", Main(Chunk(0x4600, F32(0), F32(0), F32(0), Chunk(0x4610, U16(0)))),
         0, "        24      4610 unknown (8)", true},
        {"header cut short", Join(ChunkWithLength(0x4D4D, 40, Version(3)), Raw({0x3D, 0x3D, 0x10})), 1,
         "        16    BAD incomplete header: the file ends 3 bytes after it starts  <- first bad header: the "
         "import fails here",
         false},
    };
    const fs::path dir = TestDirectory();
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file, so both runs below must come before the next write.
        WriteBytes(dir / "f.3ds", c.file);
        RunResult run = RunHost("--chunks f.3ds", dir);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(HasLine(run.out, c.line)) << run.out;
        // The walk agrees with the module about whether the file imports.
        RunResult import = RunHost("f.3ds", dir);
        // This import has no --chunks, so its status comes from the module and not from the walk.
        EXPECT_EQ(import.status, c.moduleImports ? 0 : 1) << import.err;
    }
}

// The walk reads data-chunk counts and says when the records cannot fit.
TEST(Chunks, RecordsRunningPastTheChunk) {
    const fs::path dir = TestDirectory();
    // Three vertices need 36 bytes after the count, but the chunk's 20 bytes leave 12.
    Bytes vertices = Chunk(0x4110, U16(3), F32(0), F32(0), F32(0));  // three announced, one there
    WriteBytes(dir / "f.3ds", Main(Editor(Object("a", TriMesh(vertices)))));
    RunResult run = RunHost("--chunks f.3ds", dir);
    EXPECT_TRUE(
        HasLine(run.out, "        26          4110 vertices (20) 3 vertices - records run past the chunk's end"))
        << run.out;
}

}  // namespace
}  // namespace hosttest
