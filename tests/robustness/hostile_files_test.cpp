// Hostile files, each with the fault it is after: the classic faults of 3DS
// readers and every input that ever failed here. Each must end as its row
// says, read back whole, and leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "host/kit/rich_files.h"
#include "tests/robustness/harness.h"

using namespace robust;
using namespace fixture;

namespace {

// No mesh count is negative, so -1 cannot be mistaken for one. It has to differ from 0, which rows
// use for an import that succeeds with a scene holding no mesh.
constexpr int Null = -1;  // Import gives null

// One case of the table: a whole file in memory and the result its import must give. Rows fill the
// members by position, so a row that sets perFace must write a 0 for seconds before it. The row
// owns its bytes; name and reason point at string literals, which outlive it.
struct Hostile {
    // Also handed to the watchdog, so it is what identifies the row when a hang aborts the
    // process.
    const char* name;
    Bytes bytes;
    // 0 still demands a scene: a null result does not meet it.
    int meshes;  // Null, or the mesh count of the scene
    // Takes no part in the checks; it is added to the failure messages, so that a broken row tells
    // which rule was lost.
    const char* reason;
    // A limit for rows that are about work growing faster than the input;
    // far above what they take (sanitizer build included), far below what
    // the fault they are after took.
    double seconds = 0;
    // When given, the per-face material indices of the first mesh as a host
    // reads them.
    std::optional<std::vector<int32_t>> perFace = std::nullopt;
};

// Three points, enough for the corner indices 0 to 2 that the rows' faces use. Rows about counts
// or run time alone leave it out.
Bytes Tri3() { return Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}); }

// Keeps the first length bytes. The chunk headers in them still declare their full lengths, which
// is what makes the file hostile. length must not exceed the file's size, or the end iterator lies
// past the data. Rows spell the cut as a sum of parts: 6 + 6 + 6 + 6 + 3 is the headers of main,
// editor, material and name, then "abc" of "abcdef", 27 bytes in all.
Bytes Truncated(const Bytes& file, size_t length) {
    return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
}

// Lays the copies end to end, so a repeated chunk becomes a run of siblings, where Nested puts one
// inside the other. With times at 0 the result is empty.
Bytes Repeat(const Bytes& part, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Chunks nested depth deep, each holding the next.
Bytes Nested(uint16_t id, int depth) {
    // The innermost chunk gets no payload, so it is a bare header of length 6; a depth of 0 gives
    // no bytes at all.
    Bytes inner;
    // Builds from the inside out, so that each length covers all that was wrapped before it: depth
    // 3 gives 18 bytes with declared lengths 18, 12 and 6. A loop keeps the test's own stack flat
    // at depth 5000. Each pass copies what is there so far, so the work grows with the square of
    // the depth: 30,000 bytes of result take about 75 MB of copying.
    for (int i = 0; i < depth; ++i) inner = Chunk(id, inner);
    return inner;
}

// The perFace values are positions in the mesh's material list, which gets one entry per
// face-material block, even for a repeated name. With blocks a {0}, b {0} and then b {1, 2}, the
// entries are 0, 1 and 2: face 0 goes from 0 to 1 because the later block wins, and faces 1 and 2
// get 2, hence {1, 2, 2}. Where a names 0, 3 and 65535 and b names 2 and 65534 of three faces,
// only 0 and 2 are in range; face 1, named by neither, reads 0, hence {0, 0, 1}.
std::vector<Hostile> Rows() {
    // Lengths given to ChunkWithLength include the 6-byte header. So 6 + 8 fits an editor around
    // the 8-byte object "a" (header, letter, zero byte) exactly, while 100 around the same name
    // reaches past the parent. In perFace the outer braces make the optional and the inner ones
    // the vector.
    return {
        {"empty stream", {}, Null, "no main header at all"},
        {"main length 0", ChunkWithLength(0x4D4D, 0, {}), Null, "a length below 6 must not loop"},
        {"main length 5", ChunkWithLength(0x4D4D, 5, {}), Null, "a length below 6 is never valid"},
        {"main length negative", ChunkWithLength(0x4D4D, 0x80000000, Bytes(20, 0)), Null,
         "a length with its top bit set is negative"},
        {"main length 2^31-1, 20 bytes", ChunkWithLength(0x4D4D, 0x7FFFFFFF, Editor(Object("a"))), Null,
         "huge declared rest: the next header is missing; the skip reads only what there is"},
        {"zero-length child", Main(Editor(ChunkWithLength(0x1234, 0, {}), Object("a"))), Null,
         "a child of length 0 must not make the child loop spin"},
        {"zero-length child in a colour",
         Main(Editor(Material(MaterialName("m"), Diffuse(ChunkWithLength(0x11, 0, {}))))), Null,
         "the colour loop must not spin either"},
        {"child longer than its parent", Main(Editor(ChunkWithLength(0x4000, 100, Str("a")))), Null,
         "a child may not reach beyond its parent"},
        {"child exactly the rest", Main(ChunkWithLength(0x3D3D, 6 + 8, Object("a"))), 1,
         "a child that ends with its parent fits"},
        {"vertex count 65535, one vertex",
         Main(Editor(Object("a", TriMesh(ChunkWithLength(0x4110, 20, Join(U16(0xFFFF), F32(1), F32(2), F32(3))))))),
         Null, "an untrusted count: reading stops at the end of the data, memory follows the data"},
        {"face count 65535, no faces", Main(Editor(Object("a", TriMesh(Chunk(0x4120, U16(0xFFFF)))))), Null,
         "an untrusted count of faces"},
        {"mapping count 65535, no pairs", Main(Editor(Object("a", TriMesh(Chunk(0x4140, U16(0xFFFF)))))), Null,
         "an untrusted count of mapping coordinates"},
        {"face-material index past the faces",
         Main(Editor(
             Material(MaterialName("a")), Material(MaterialName("b")),
             Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}, {0, 2, 1, 0}, {1, 2, 0, 0}},
                                               FaceMaterial("a", {0, 3, 0xFFFF}), FaceMaterial("b", {2, 65534})))))),
         1,
         "face indices at or above the face count must not write past the per-face list",
         0,
         {{0, 0, 1}}},
        {"face-material indices in the gap of a second faces block",
         Main(Editor(Material(MaterialName("a")), Material(MaterialName("b")),
                     Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("a", {0}), FaceMaterial("b", {0})),
                                         Faces({{0, 1, 2, 0}, {1, 2, 0, 0}}, FaceMaterial("b", {1, 2}),
                                               Smoothing({1, 2, 3})))))),
         1,
         "the second faces block extends the per-face list to its faces before its block writes faces 1 and 2",
         0,
         {{1, 2, 2}}},
        {"single material, then a second faces block with another",
         Main(Editor(Material(MaterialName("a")), Material(MaterialName("b")),
                     Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("a", {0})),
                                         Faces({{0, 1, 2, 0}, {1, 2, 0, 0}}, FaceMaterial("b", {0, 1, 2})))))),
         1,
         "a single material empties the per-face list (its storage kept); the second material extends it again over "
         "every face",
         0,
         {{1, 1, 1}}},
        {"face-material blocks with no faces",
         Main(Editor(Object(
             "o", TriMesh(Faces({}, FaceMaterial("x", {0, 1}), FaceMaterial("y", {}), FaceMaterial("z", {7})))))),
         1, "sizing the per-face list to 0 faces"},
        {"a thousand face-material blocks for one face",
         Main(Editor(Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, Repeat(FaceMaterial("m", {0}), 1000)))))), 1,
         "one material entry per block, no quadratic work"},
        {"20000 empty faces blocks after 65535 faces",
         Main(Editor(Object("o", TriMesh(Faces(std::vector<Tri>(65535, Tri{0, 1, 2, 0}), FaceMaterial("a", {0}),
                                               FaceMaterial("b", {1})),
                                         Repeat(Faces({}), 20000))))),
         1, "found here: each faces block looked at the whole per-face list again, work of blocks times faces", 2.5},
        {"20000 one-face faces blocks after 65535 faces with two materials",
         Main(Editor(Object("o", TriMesh(Faces(std::vector<Tri>(65535, Tri{0, 1, 2, 0}), FaceMaterial("a", {0}),
                                               FaceMaterial("b", {1}), Smoothing(std::vector<uint32_t>(65535, 1))),
                                         Repeat(Faces({{0, 1, 2, 0}}), 20000))))),
         1,
         "found here: each later faces block extended the per-face list to exactly its new length, a copy of the "
         "whole list per block where the heap does not grow blocks in place (6.3 s in the sanitizer build)",
         2.5},
        {"smoothing block shorter than the faces",
         Main(Editor(Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}, {0, 2, 1, 0}}, Smoothing({1})))))), Null,
         "one value per face is read whatever the block holds"},
        {"smoothing in a second faces block",
         Main(Editor(Object(
             "o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, Smoothing({1})), Faces({{0, 1, 2, 0}}, Smoothing({1, 2})))))),
         1, "a later block reads a value for every face of the mesh"},
        {"object name without its zero byte", Main(Editor(ChunkWithLength(0x4000, 9, Raw({'a', 'b', 'c'})))), Null,
         "a name may not run past the data"},
        {"material name without its zero byte",
         Truncated(Main(Editor(Material(MaterialName("abcdef")))), 6 + 6 + 6 + 6 + 3), Null,
         "the material is destroyed: it was never named"},
        {"texture file name without its zero byte",
         Truncated(Main(Editor(Material(MaterialName("m"), TextureMap(MapFilename("abcdef"))))),
                   6 + 6 + 6 + 8 + 6 + 6 + 3),
         Null, "the named material stays in the library until the importer goes"},
        {"material without a name, with a texture", Main(Editor(Material(TextureMap(MapFilename("t.bmp"))))), 0,
         "the unnamed material is destroyed at the end of its chunk"},
        {"one name, two thousand materials",
         Main(Editor(Repeat(Material(MaterialName("m"), Diffuse(ColourB(1, 2, 3))), 2000),
                     Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("m", {0})))))),
         1, "every displaced material is still destroyed once"},
        {"one material, two names",
         Main(Editor(Material(MaterialName("a"), MaterialName("b")),
                     Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}, {1, 2, 0, 0}}, FaceMaterial("a", {0}),
                                                       FaceMaterial("b", {1})))))),
         1, "a material bound under two names is destroyed once"},
        {"material chunk of length 6", Main(Editor(Material())), 0, "nothing registered, nothing leaked"},
        {"error after the name",
         Main(Editor(Material(MaterialName("m"), Transparency(PercentI(60)), ChunkWithLength(0xA020, 3, {})))), Null,
         "a registered material stays registered, partly filled"},
        {"map 0xA220 with a sub-chunk of length 3",
         Main(Editor(Material(MaterialName("m"), Chunk(0xA220, ChunkWithLength(0xA300, 3, {}))))), Null,
         "the sub-chunk headers of a material map are checked"},
        {"map 0xA221 with a sub-chunk of length 3",
         Main(Editor(Material(MaterialName("m"), Chunk(0xA221, ChunkWithLength(0xA300, 3, {}))))), 0,
         "an unknown chunk is skipped unread"},
        {"shininess 1e10 and NaN",
         Main(Editor(Material(MaterialName("m"), Shininess(PercentF(1e10f))),
                     Material(MaterialName("n"), Shininess(PercentF(std::numeric_limits<float>::quiet_NaN()))))),
         0, "a float far outside the integer range converts without undefined behaviour"},
        {"shininess -1e10 and infinity",
         Main(Editor(Material(MaterialName("m"), Shininess(PercentF(-1e10f))),
                     Material(MaterialName("n"), Shininess(PercentF(std::numeric_limits<float>::infinity()))))),
         0, "the other ends of the float range"},
        {"two thousand empty objects", Main(Editor(Repeat(Object(""), 2000))), 2000, "each named object is a mesh"},
        {"version chunk shorter than its value", Main(ChunkWithLength(0x0002, 6, {}), Chunk(0x1234, Bytes(12, 0))), 0,
         "a value its chunk cannot hold is not read; the next header is read where it stands"},
        {"nested unknown chunks, 5000 deep", Main(Nested(0x1234, 5000)), 0, "unknown chunks are skipped, not entered"},
        {"nested editor chunks, 5000 deep", Main(Nested(0x3D3D, 5000)), 0, "an editor inside an editor is skipped"},
        {"truncated inside the last skipped chunk",
         Truncated(Main(Editor(Object("a")), Chunk(0xB000, Bytes(1000, 7))), 100), 1,
         "the skip reads what there is and every loop ends"},
        {"truncated before a sibling", Truncated(Main(Chunk(0xB000, Bytes(1000, 7)), Editor(Object("a"))), 100), Null,
         "the next sibling's header is missing"},
        {"bytes after the main chunk", Join(Main(Editor(Object("a"))), Bytes(64, 0xFF)), 1,
         "what follows the main chunk is never read"},
    };
}

}  // namespace

// Runs the rows one after another, each through its own importer, so no row depends on what an
// earlier one left in an importer. The checks are EXPECT, not ASSERT: a failing row is reported
// and the rest still run.
TEST(HostileFiles, EachEndsAsItsRowSaysAndLeavesNothingBehind) {
    // One watchdog serves the whole table, but its limit counts from each Start, so it bounds a
    // single row and not the sum. It also covers the rows that set no seconds.
    Watchdog watchdog(CaseLimit);
    // The loop keeps the temporary vector alive until it ends, so the reference to the row stays
    // valid throughout.
    for (const Hostile& row : Rows()) {
        watchdog.Start(row.name);
        auto began = std::chrono::steady_clock::now();
        // The measured time covers creating the importer, the import, reading the scene back and
        // the release, not the parser alone. A row's seconds must leave room for all of these.
        Outcome outcome = ImportOnce(row.bytes);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Stopped before the checks, so that reporting failures does not count against the limit.
        watchdog.Stop();
        // 0 means no limit of its own. For the others the time is printed on success too, which
        // shows how much margin is left.
        if (row.seconds > 0) {
            std::printf("%s: %.3f s\n", row.name, took);
            EXPECT_LT(took, row.seconds) << row.name << " (" << row.reason << ")";
        }
        // front() would be undefined on an empty list, but the streamed message is evaluated only
        // when the expectation fails, and then there is at least one problem. Only the first is
        // shown.
        EXPECT_TRUE(outcome.reading.problems.empty())
            << row.name << " (" << row.reason << "): " << outcome.reading.problems.front();
        // In the else branch the scene flag is tested before the count, so a row expecting 0
        // meshes cannot pass on a null result.
        if (row.meshes == Null)
            EXPECT_FALSE(outcome.scene) << row.name << " (" << row.reason << ")";
        else
            EXPECT_TRUE(outcome.scene && outcome.reading.meshes == row.meshes)
                << row.name << " (" << row.reason << "): " << outcome.Describe();
        if (row.perFace) {
            // Stands in when the import gave no mesh: the comparison then fails with a message
            // instead of indexing an empty vector.
            const std::vector<int32_t> none;
            // Only the first mesh is compared; the rows that set perFace hold a single object.
            EXPECT_EQ(outcome.faceMaterials.empty() ? none : outcome.faceMaterials[0], *row.perFace)
                << row.name << " (" << row.reason << ")";
        }
    }
    // Asked once, after all rows, so a leak found here is not tied to a row by name; the checks in
    // ImportOnce are the ones made per import.
    EXPECT_TRUE(NoLeaksSoFar());
}
