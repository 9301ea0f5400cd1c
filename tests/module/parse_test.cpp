// What a host reads back from files built in code, through the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/scene_check.h"
#include "tests/support/host_session.h"

using namespace fixture;

namespace {

// Comparing bit patterns tells -0.0 from 0.0, which == does not, and lets a NaN equal itself,
// which == never does.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

Bytes Tri3() { return Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}); }
// Three faces over the three vertices of Tri3, so face numbers 0 to 2 are valid in subs. The
// sub-blocks go inside the faces chunk, after the face list.
Bytes ThreeFaces(const Bytes& subs = {}) { return Faces({{0, 1, 2, 0}, {0, 2, 1, 0}, {1, 2, 0, 0}}, subs); }
Bytes Named(const char* name) { return Material(MaterialName(name)); }

std::vector<std::string> MeshNames(HostScene* scene) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < scene->GetMeshCount(); ++i) names.push_back(scene->GetMesh(i)->GetName());
    return names;
}

// The per-face material list as a host reads it: one entry per face when
// there are two or more materials, none otherwise.
std::vector<int32_t> FaceMaterials(HostMesh* mesh) {
    // With fewer than two materials there is no per-face list to read, so the pointer must not be
    // used.
    if (mesh->GetMaterialCount() < 2) return {};
    const int32_t* p = mesh->GetFaceMaterialIndices();
    return std::vector<int32_t>(p, p + mesh->GetFaceCount());
}

std::vector<std::string> MaterialNames(HostMesh* mesh) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < mesh->GetMaterialCount(); ++i) {
        const char* n = mesh->GetMaterialName(static_cast<uint32_t>(i));
        // A null name marks a face-material block whose name matched no registered material. It
        // still takes a place in the list, so it is kept visible here.
        names.push_back(n ? n : "(null)");
    }
    return names;
}

// The first material of the first mesh, for a file whose editor block
// holds materials and then one object whose faces use material "m".
HostMaterial* MaterialOf(HostSession& session, const Bytes& materialChunks) {
    // The materials stand ahead of the object because a face-material name is looked up while the
    // faces are read; the other way round, "m" would not be found. The result is null when the
    // import fails or when no material is called "m". No reference is added, so the session has to
    // outlive the use of the pointer.
    HostScene* scene = session.Import(
        Main(Editor(materialChunks, Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("m", {0})))))));
    if (!scene || scene->GetMeshCount() != 1) return nullptr;
    return scene->GetMesh(0)->GetMaterial(0);
}

}  // namespace

// Only objects directly inside an editor block count, and a file may have several such blocks. An
// object without a triangle mesh, or with an empty name, still takes its place in the list.
TEST(FileWalk, EveryNamedObjectBecomesAMeshInStreamOrder) {
    HostSession session;
    HostScene* scene =
        session.Import(Main(Version(3),
                            Editor(MeshVersion(3), Object("box", TriMesh(Tri3(), ThreeFaces())), Object("camera"),
                                   Chunk(0x4100, Tri3()),                         // a mesh outside an object: skipped
                                   Chunk(0x7000, Chunk(0x4000, Str("hidden")))),  // an object in an unknown chunk
                            Object("stray", TriMesh(Tri3())),                     // an object outside the editor
                            Chunk(0xB000, Raw({1, 2, 3})),                        // keyframes and the like
                            Editor(Object("", TriMesh()), Object("second editor"))));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(MeshNames(scene), (std::vector<std::string>{"box", "camera", "", "second editor"}));
    EXPECT_EQ(scene->GetMesh(0)->GetVertexCount(), 3);
    EXPECT_EQ(scene->GetMesh(0)->GetFaceCount(), 3);
    HostMesh* camera = scene->GetMesh(1);
    EXPECT_EQ(camera->GetVertexCount(), 0);
    EXPECT_EQ(camera->GetFaceCount(), 0);
    // With no vertices the pointer is null too, so a host has to go by the count.
    EXPECT_EQ(camera->GetVertices(), nullptr);
}

// In the first row the length 9 is the 6-byte header and three letters, so the name has no end
// inside its chunk. In the third, 100 vertices would need 1200 bytes and the stream holds none. In
// the last, the main chunk claims 40 bytes, of which its own header takes 6 and its child 10, so
// it wants another header from a stream that is over.
TEST(FileWalk, FailuresGiveNull) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"object name without its zero byte", Main(Editor(ChunkWithLength(0x4000, 9, Raw({'a', 'b', 'c'}))))},
        {"child longer than its parent", Main(Editor(ChunkWithLength(0x4000, 200, Str("x"))))},
        {"vertex count beyond the stream", Main(Editor(Object("o", TriMesh(ChunkWithLength(0x4110, 200, U16(100))))))},
        {"a sibling due after the stream ended",
         Join(ChunkWithLength(0x4D4D, 40, {}), ChunkWithLength(0x3D3D, 10, {}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSession session;
        EXPECT_EQ(session.Import(c.file), nullptr);
    }
}

TEST(FileWalk, StreamEndingInsideTheLastChunkStillGivesTheScene) {
    // Every parent counted its child's whole length, so no loop wants more.
    Bytes file = Main(Editor(Object("o", TriMesh(Tri3())), Chunk(0xB000, Bytes(494))));
    // The last chunk is 6 + 494 = 500 bytes long and keeps its first 100, the header and 94 bytes
    // of body. Skipping it runs into the end of the stream, which is no failure by itself; only a
    // header or value still due after that would be.
    file.resize(file.size() - 400);
    HostSession session;
    HostScene* scene = session.Import(file);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(MeshNames(scene), (std::vector<std::string>{"o"}));
}

// Everything a host reads of a scene, as text; empty for no scene.
std::string SceneText(HostScene* scene) {
    if (!scene) return "";
    // The mesh interface gives no length for these two lists, so the reader must be told how far
    // it may go: one entry per face where the list exists, otherwise nothing. The face-material
    // list exists from two materials on.
    const auto lengths = [](HostMesh* mesh) {
        const int64_t faces = mesh->GetFaceCount();
        return hostread::UncountedLengths{mesh->HasSmoothingGroups() ? faces : 0,
                                          mesh->GetMaterialCount() >= 2 ? faces : 0};
    };
    return hostread::ReadScene(scene, lengths, [](int32_t) { return true; }).summary;
}

// A chunk whose fixed-size value does not fit is skipped unread, so that
// the next header is read where it stands. Each kind, in its place inside a
// file that goes on after it, with every body shorter than its value and
// the full value: a short one gives the scene of the file without the
// chunk, and no Read crosses the chunk's end.
TEST(FileWalk, ValueThatItsChunkCannotHoldIsNotRead) {
    // Its face names the material, which is how a host reaches it.
    const Bytes object = Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("m", {0}))));
    // The place functions are lambdas without captures, so they fit a plain function pointer.
    // Given an empty chunk, the same function builds the comparison file. Both version kinds have
    // stored set to false because their value leaves no trace in the scene even when read in full.
    struct Kind {
        const char* name;
        uint16_t id;
        Bytes value;                                              // the value at full size
        Bytes (*place)(const Bytes& chunk, const Bytes& object);  // the file around the chunk
        bool stored;                                              // the full value shows in the scene
    } kinds[] = {
        {"version", 0x0002, U32(3), [](const Bytes& c, const Bytes& o) { return Main(c, Editor(o)); }, false},
        {"mesh version", 0x3D3E, U32(3), [](const Bytes& c, const Bytes& o) { return Main(Editor(c, o)); }, false},
        {"float colour", 0x0010, Join(F32(0.5f), F32(0.25f), F32(1)),
         [](const Bytes& c, const Bytes& o) { return Main(Editor(Material(MaterialName("m"), Diffuse(c)), o)); }, true},
        {"byte colour", 0x0011, Raw({200, 100, 50}),
         [](const Bytes& c, const Bytes& o) { return Main(Editor(Material(MaterialName("m"), Ambient(c)), o)); }, true},
        {"gamma byte colour", 0x0012, Raw({200, 100, 50}),
         [](const Bytes& c, const Bytes& o) { return Main(Editor(Material(MaterialName("m"), Specular(c)), o)); },
         true},
        {"gamma float colour", 0x0013, Join(F32(0.5f), F32(0.25f), F32(1)),
         [](const Bytes& c, const Bytes& o) { return Main(Editor(Material(MaterialName("m"), Diffuse(c)), o)); }, true},
        {"integer percentage", 0x0030, U16(40),
         [](const Bytes& c, const Bytes& o) { return Main(Editor(Material(MaterialName("m"), Shininess(c)), o)); },
         true},
        {"float percentage", 0x0031, F32(50),
         [](const Bytes& c, const Bytes& o) { return Main(Editor(Material(MaterialName("m"), Transparency(c)), o)); },
         true},
    };
    for (const Kind& kind : kinds) {
        HostSession without;
        // The comparison file leaves out only the value chunk and keeps its parent. For a colour
        // that is an empty colour block, which reads as black and present, so a short value must
        // give that result and not a missing colour.
        const std::string sceneWithout = SceneText(without.Import(kind.place({}, object)));
        ASSERT_FALSE(sceneWithout.empty()) << kind.name;
        // Runs up to and including the full size: a float colour of 12 bytes gives 13 files, with
        // bodies of 0 to 12 bytes.
        for (size_t body = 0; body <= kind.value.size(); ++body) {
            SCOPED_TRACE(std::string(kind.name) + ", body of " + std::to_string(body) + " bytes");
            // The length always matches the body that is there (a body of 2 gives 8), so the file
            // stays well formed and only the value is too short for its kind.
            const Bytes chunk = ChunkWithLength(kind.id, static_cast<uint32_t>(6 + body),
                                                Bytes(kind.value.begin(), kind.value.begin() + body));
            const Bytes file = kind.place(chunk, object);
            HostSession session;
            const std::string scene = SceneText(session.Import(file));
            // A full version value also belongs in the first branch, since it is read but not
            // shown. The other kinds must change the scene once all their bytes are there, which
            // proves that the short ones were really skipped.
            if (body < kind.value.size() || !kind.stored)
                EXPECT_EQ(scene, sceneWithout);
            else
                EXPECT_FALSE(scene.empty() || scene == sceneWithout) << scene;
            // The stream stands at the chunk's end once, and no Read takes
            // bytes on both sides of it.
            const size_t end =
                static_cast<size_t>(std::search(file.begin(), file.end(), chunk.begin(), chunk.end()) - file.begin()) +
                chunk.size();
            // The positions are rebuilt by adding up the byte counts of the Reads, so a skip has
            // to show up as Reads as well.
            bool reached = false;
            size_t at = 0;
            for (int32_t count : session.LastStream().counts) {
                // For a version chunk with a 2-byte body right after the main header, the body
                // starts at byte 12 and the chunk ends at 14. A 4-byte Read from 12 would end at
                // 16, inside the editor's header, and fail here.
                EXPECT_FALSE(at < end && at + static_cast<size_t>(count) > end) << "a Read from byte " << at;
                at += static_cast<size_t>(count);
                reached = reached || at == end;
            }
            EXPECT_TRUE(reached);
            // Being at the end of the file shows that the walk stayed in step with the headers
            // after the odd chunk.
            EXPECT_EQ(session.LastStream().position, file.size());
        }
    }
}

// As some exporters write it: a version chunk of length 8, with a 2-byte
// version, before the editor block.
TEST(FileWalk, TwoByteVersionChunkBeforeTheEditor) {
    // The length 8 leaves 2 bytes after the header. Taking a 4-byte version here would swallow the
    // first two bytes of the editor's header, and the mesh would be lost.
    const Bytes file =
        Main(ChunkWithLength(0x0002, 8, U16(3)),
             Editor(MeshVersion(3), Object("o", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}),
                                                        Faces({{0, 1, 2, 0}, {1, 3, 2, 0}})))));
    HostSession session;
    HostScene* scene = session.Import(file);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->GetMeshCount(), 1);
    EXPECT_EQ(scene->GetMesh(0)->GetVertexCount(), 4);
    EXPECT_EQ(scene->GetMesh(0)->GetFaceCount(), 2);
    EXPECT_EQ(session.LastStream().position, file.size());
}

// The file's (x, y, z) becomes (x, z, -y): the first vertex (1, 2, 3) arrives as (1, 3, -2). The
// values are only moved and negated, so they must match bit for bit, infinity and very small
// numbers included.
TEST(TriangleMesh, VerticesTurnIntoTheHostsAxesExactly) {
    HostSession session;
    HostScene* scene = session.Import(
        Main(Editor(Object("o", TriMesh(Vertices({{1, 2, 3}, {1, 0, 3}}),
                                        Vertices({{-4.5f, 1e-30f, std::numeric_limits<float>::infinity()}}))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    ASSERT_EQ(mesh->GetVertexCount(), 3);  // two blocks append
    const Vertex* v = mesh->GetVertices();
    EXPECT_EQ(Bits(v[0].x), Bits(1.0f));
    EXPECT_EQ(Bits(v[0].y), Bits(3.0f));
    EXPECT_EQ(Bits(v[0].z), Bits(-2.0f));
    EXPECT_EQ(Bits(v[1].z), Bits(-0.0f));  // negated zero
    EXPECT_EQ(Bits(v[2].y), Bits(std::numeric_limits<float>::infinity()));
    // The third vertex comes from the second block, so appended vertices are turned in the same
    // way as the first ones.
    EXPECT_EQ(Bits(v[2].z), Bits(-1e-30f));
}

// Stored values are passed on without being checked against each other: a corner may name a vertex
// that is not there, and two mapping coordinates may stand beside three vertices. A host has to do
// its own range checks.
TEST(TriangleMesh, FacesMappingAndSmoothingAsStored) {
    HostSession session;
    HostScene* scene = session.Import(Main(Editor(
        Object("o", TriMesh(Tri3(), MappingCoords({{0.25f, 0.75f}, {-1.5f, 2}}), Chunk(0x4160, Bytes(48)),
                            Faces({{0, 1, 2, 7}, {65535, 0, 1, 0}}, Chunk(0x4170, Raw({9})),
                                  ChunkWithLength(0x4150, 6 + 8 + 4, Join(U32(0x80000001u), U32(2), U32(0xDEAD)))))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    // Must hold before CopyFaces, which fills the array of two below and is not told its size.
    ASSERT_EQ(mesh->GetFaceCount(), 2);
    Face faces[2];
    mesh->CopyFaces(faces);
    EXPECT_EQ(faces[0].first, 0);
    EXPECT_EQ(faces[0].third, 2);
    EXPECT_EQ(faces[1].first, 65535);  // corners are not checked against the vertices
    ASSERT_EQ(mesh->GetMappingCoordCount(), 2);
    EXPECT_EQ(mesh->GetMappingCoords()[0].u, 0.25f);
    EXPECT_EQ(mesh->GetMappingCoords()[1].v, 2.0f);
    // One value per face; the extra 4 bytes of the block are skipped.
    ASSERT_TRUE(mesh->HasSmoothingGroups());
    EXPECT_EQ(mesh->GetSmoothingGroups()[0], 0x80000001u);
    EXPECT_EQ(mesh->GetSmoothingGroups()[1], 2u);
    float bounds[6];
    mesh->GetBounds(bounds);
    // The third vertex (0, 1, 0) turns into (0, 0, -1), so the lowest z is -1. The lower corner
    // comes first in the array, with z at index 2.
    EXPECT_EQ(bounds[2], -1.0f);
}

// A block that is present but holds no entries counts as absent: the pointers stay null and the
// smoothing flag stays false. The object also has a second, empty triangle mesh chunk, which adds
// nothing.
TEST(TriangleMesh, CountsOfZeroAndEmptyBlocksLeaveTheMeshEmpty) {
    HostSession session;
    HostScene* scene = session.Import(
        Main(Editor(Object("o", TriMesh(Vertices({}), Faces({}, Smoothing({})), MappingCoords({})), TriMesh()))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetFaceCount(), 0);
    EXPECT_EQ(mesh->GetMappingCoords(), nullptr);
    EXPECT_FALSE(mesh->HasSmoothingGroups());
}

TEST(FaceMaterials, PerFaceIndicesFollowTheBlocks) {
    // Each block adds one entry to the material list, even for a repeated or unknown name, and
    // gives its listed faces that entry's index. Blocks apply in file order over a list that
    // starts at 0: A on faces 0 to 2 and then B on face 1 gives 0, 1, 0. The mesh has three faces,
    // so 3 is the first number that gets ignored.
    struct Case {
        const char* name;
        Bytes subs;
        std::vector<std::string> materials;
        // Left empty where there are fewer than two materials, to match what FaceMaterials returns
        // then.
        std::vector<int32_t> perFace;
    } cases[] = {
        {"none", {}, {}, {}},
        {"one block", FaceMaterial("A", {1}), {"A"}, {}},
        {"A lists 0 and 1, B lists 2", Join(FaceMaterial("A", {0, 1}), FaceMaterial("B", {2})), {"A", "B"}, {0, 0, 1}},
        {"an unlisted face falls back to 0",
         Join(FaceMaterial("A", {0}), FaceMaterial("B", {2})),
         {"A", "B"},
         {0, 0, 1}},
        {"the later block wins", Join(FaceMaterial("A", {0, 1, 2}), FaceMaterial("B", {1})), {"A", "B"}, {0, 1, 0}},
        {"the same material twice", Join(FaceMaterial("A", {0}), FaceMaterial("A", {1, 2})), {"A", "A"}, {0, 1, 1}},
        {"faces beyond the mesh are ignored",
         Join(FaceMaterial("A", {5, 0}), FaceMaterial("B", {3, 65535, 1})),
         {"A", "B"},
         {0, 1, 0}},
        {"unknown names give null entries",
         Join(FaceMaterial("nope", {0}), FaceMaterial("B", {1, 2})),
         {"(null)", "B"},
         {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own importer, because materials registered in one import are still
        // found in the next.
        HostSession session;
        HostScene* scene =
            session.Import(Main(Editor(Named("A"), Named("B"), Object("o", TriMesh(Tri3(), ThreeFaces(c.subs))))));
        ASSERT_NE(scene, nullptr);
        HostMesh* mesh = scene->GetMesh(0);
        EXPECT_EQ(MaterialNames(mesh), c.materials);
        EXPECT_EQ(FaceMaterials(mesh), c.perFace);
    }
}

// The lookup happens once, at the face-material block. A material defined later in the file does
// not fill the gap, although the name matches, so the order of chunks decides the result.
TEST(FaceMaterials, MaterialsAreResolvedWhenTheFacesAreRead) {
    HostSession session;
    HostScene* scene = session.Import(Main(
        Editor(Named("early"),
               Object("o", TriMesh(Tri3(), ThreeFaces(Join(FaceMaterial("early", {0}), FaceMaterial("late", {1})))))),
        Editor(Named("late"))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_EQ(MaterialNames(mesh), (std::vector<std::string>{"early", "(null)"}));
    // Asking for the texture of an entry without a material is allowed and gives 0, the same as
    // for no texture.
    EXPECT_EQ(mesh->GetMaterialTexture(1), 0);
}

// Face-material names are matched on their bytes whatever their length:
// names around 8 bytes, prefixes of one another and names that differ in
// their last byte each find their own material, also when repeated, and a
// material registered between two lookups of a name is the one found after.
TEST(FaceMaterials, NamesOfEveryLengthFindTheirOwnMaterial) {
    // "abcdefgh" and "abcdefgi" differ in the eighth byte, "abcdefghi" and "abcdefghj" in the
    // ninth, so a lookup that compared only the first eight bytes would mix up the second pair.
    const std::vector<std::string> defined = {
        "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnopqrst", "abcdefgi", "abcdefghj", "b"};
    // Looked up in this order: each defined name twice, interleaved, and
    // names that are not defined.
    const std::vector<std::string> asked = {"abcdefgh",
                                            "abcdefghi",
                                            "abcdefgi",
                                            "a",
                                            "ab",
                                            "abcdefg",
                                            "b",
                                            "",
                                            "abcdef",
                                            "abcdefghijklmnopqrst",
                                            "abcdefghj",
                                            "abcdefgh",
                                            "abcdefghi",
                                            "abcdefgi",
                                            "a",
                                            "ab",
                                            "abcdefg",
                                            "b",
                                            "abcdefghijklmnopqrsu",
                                            "abcdefghijklmnopqrst",
                                            "abcdefghj"};
    Bytes materials, blocks;
    std::vector<Tri> faces;
    for (size_t i = 0; i < defined.size(); ++i) materials = Join(materials, Named(defined[i].c_str()));
    for (size_t i = 0; i < asked.size(); ++i) {
        // Block i lists face i, so there are as many faces as names asked for and every block has
        // a valid face.
        blocks = Join(blocks, FaceMaterial(asked[i], {static_cast<uint16_t>(i)}));
        faces.push_back({0, 1, 2, 0});
    }
    HostSession session;
    HostScene* scene =
        session.Import(Main(Editor(materials, Object("o", TriMesh(Tri3(), Faces(faces, blocks))), Named("a"),
                                   Object("p", TriMesh(Tri3(), ThreeFaces(FaceMaterial("a", {0})))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    std::vector<std::string> expected;
    for (const std::string& name : asked) {
        // A plain search gives the expected answer, independent of how the importer looks names
        // up. "", "abcdef" and the name ending in "u" are not defined; that last one differs from
        // a defined name only in its twentieth byte.
        bool known = std::find(defined.begin(), defined.end(), name) != defined.end();
        expected.push_back(known ? name : "(null)");
    }
    EXPECT_EQ(MaterialNames(mesh), expected);
    // "a" was defined again between the two objects: the second finds the new one.
    HostMaterial* first = mesh->GetMaterial(3);
    // Entry 3 of the first object is "a", looked up before the second definition, while this one
    // is looked up after it.
    HostMaterial* second = scene->GetMesh(1)->GetMaterial(0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_STREQ(second->GetName(), "a");
}

// Materials are counted even when there is no face to carry them. Two materials therefore do not
// promise a per-face list, and a host must look at the face count before using the pointer.
TEST(FaceMaterials, BlocksInAFacesBlockWithoutFaces) {
    HostSession session;
    HostScene* scene = session.Import(
        Main(Editor(Named("A"), Object("o", TriMesh(Faces({}, FaceMaterial("A", {0}), FaceMaterial("A", {1})))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_EQ(mesh->GetMaterialCount(), 2);
    EXPECT_EQ(mesh->GetFaceMaterialIndices(), nullptr);  // never had storage
}

TEST(FaceMaterials, LaterFacesBlockExtendsThePerFaceLists) {
    // The per-face list is sized at the first face-material block (2 faces);
    // the second faces block adds faces 2 and 3, and the list grows with
    // them, so a host reading one entry per face stays inside it.
    HostSession session;
    HostScene* scene = session.Import(Main(Editor(
        Named("A"), Named("B"), Named("C"),
        Object("o",
               TriMesh(Tri3(), Faces({{0, 1, 2, 0}, {0, 1, 2, 0}}, FaceMaterial("A", {0}), FaceMaterial("B", {1})),
                       Faces({{0, 1, 2, 0}, {0, 1, 2, 0}}, FaceMaterial("C", {2, 3, 0}), Smoothing({1, 2, 3, 4})))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_EQ(mesh->GetFaceCount(), 4);
    EXPECT_EQ(MaterialNames(mesh), (std::vector<std::string>{"A", "B", "C"}));
    // After the first faces block the list is 0, 1. Block C numbers faces over the whole mesh: 2
    // and 3 are the new ones, and 0 reaches back and replaces the entry for A. Face 1 is not
    // listed and keeps B.
    EXPECT_EQ(FaceMaterials(mesh), (std::vector<int32_t>{2, 1, 2, 2}));
    EXPECT_EQ(mesh->GetSmoothingGroups()[3], 4u);
}

// In the first row, A alone needs no list. Once B arrives the list is made for all four faces,
// with 0 for A everywhere except face 3. In the first two rows smoothing is filled up with 0 for
// the two new faces. In the last row the second block's four values are appended to the two
// already there, which makes six values for four faces.
TEST(FaceMaterials, LaterFacesBlocksKeepOneEntryPerFace) {
    struct Case {
        const char* name;
        Bytes second;  // sub-blocks of a second faces block of two faces
        std::vector<int32_t> perFace;
        std::vector<uint32_t> smoothing;
    } cases[] = {
        // The first block's single material covered every face without a list.
        {"a second material after a single one", FaceMaterial("B", {3}), {0, 0, 0, 1}, {7, 7, 0, 0}},
        {"no face-material block in the second", {}, {}, {7, 7, 0, 0}},
        {"smoothing only in the second", Smoothing({1, 2, 3, 4}), {}, {7, 7, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSession session;
        HostScene* scene = session.Import(Main(Editor(
            Named("A"), Named("B"),
            Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}, {0, 1, 2, 0}}, FaceMaterial("A", {0}), Smoothing({7, 7})),
                                Faces({{0, 1, 2, 0}, {0, 1, 2, 0}}, c.second))))));
        ASSERT_NE(scene, nullptr);
        HostMesh* mesh = scene->GetMesh(0);
        ASSERT_EQ(mesh->GetFaceCount(), 4);
        EXPECT_EQ(FaceMaterials(mesh), c.perFace);
        // The mesh does not say how long this list is. The test reads as many values as the row
        // expects, which is beyond the face count in the last row.
        const uint32_t* groups = mesh->GetSmoothingGroups();
        EXPECT_EQ(std::vector<uint32_t>(groups, groups + c.smoothing.size()), c.smoothing);
    }
}

// Byte 1 gives 0x3B808081, the single-precision value of 1/255, and other bytes are multiplied by
// it. For 51 that ends in CCCE, one step above the 0.2 that dividing by 255 would give, so
// replacing the product by a division would break exact results. Floats are stored without limits,
// so 1.5, -0.25 and a NaN pass unchanged.
TEST(Colours, EncodingsPrecedenceAndExactValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Bytes chunks;
        // Given as bit patterns, since one row expects a NaN and others depend on the last bit.
        uint32_t r, g, b;
    } cases[] = {
        {"bytes 255 128 0", ColourB(255, 128, 0), 0x3F800000u, 0x3F008081u, 0},
        {"byte 51 is a product, not a quotient", ColourB(51, 1, 3), 0x3E4CCCCEu, 0x3B808081u, 0x3C40C0C2u},
        {"0x11 then 0x12", Join(ColourB(1, 1, 1), ColourBGamma(255, 0, 0)), 0x3F800000u, 0, 0},
        {"floats then bytes", Join(ColourF(0.5f, 0.5f, 0.5f), ColourB(0, 255, 0)), 0, 0x3F800000u, 0},
        {"floats as they are", ColourFGamma(1.5f, -0.25f, nan), Bits(1.5f), Bits(-0.25f), Bits(nan)},
        {"unknown and percentage sub-chunks are skipped",
         Join(Chunk(0x0099, Bytes(5)), PercentI(50), ColourF(0.25f, 0, 1)), Bits(0.25f), 0, Bits(1.0f)},
        {"float block with a longer body", ChunkWithLength(0x0010, 22, Join(F32(0.1f), F32(0.2f), F32(0.3f), U32(0))),
         Bits(0.1f), Bits(0.2f), Bits(0.3f)},
        {"no sub-chunk: black, present", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSession session;
        // Every case also has a black ambient colour and no specular one, so the checks below can
        // tell a stored black from a colour that was never given.
        HostMaterial* material =
            MaterialOf(session, Material(MaterialName("m"), Diffuse(c.chunks), Ambient(ColourB(0, 0, 0))));
        ASSERT_NE(material, nullptr);
        // Start values that no case expects, so a component left unwritten is noticed.
        float rgb[3] = {9, 9, 9};
        ASSERT_TRUE(material->GetDiffuse(rgb));
        EXPECT_EQ(Bits(rgb[0]), c.r);
        EXPECT_EQ(Bits(rgb[1]), c.g);
        EXPECT_EQ(Bits(rgb[2]), c.b);
        // Black is a colour like any other here; only the return value tells it from a missing
        // one.
        EXPECT_TRUE(material->GetAmbient(rgb));
        EXPECT_FALSE(material->GetSpecular(rgb));
    }
}

TEST(Colours, LaterColourChunkOfOneKindWins) {
    HostSession session;
    HostMaterial* material =
        MaterialOf(session, Material(MaterialName("m"), Specular(ColourB(255, 0, 0)), Specular(ColourF(0, 0, 1))));
    ASSERT_NE(material, nullptr);
    float rgb[3];
    ASSERT_TRUE(material->GetSpecular(rgb));
    // Red is 0 and not 1, so the later colour replaces the earlier one entirely and is not mixed
    // with it.
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[2], 1.0f);
}

// The result is that percentage of 127, rounded. 50 gives 63.5 and goes up to the even 64, while
// 150 gives 190.5 and goes down to the even 190. Nothing is limited to 0 to 100, so negative and
// large percentages carry through. What does not fit an int32, and a NaN, becomes INT32_MIN.
TEST(Percentages, ShininessIsTheScaledPercentRoundedHalfToEven) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Bytes percent;
        int32_t shininess;
    } cases[] = {
        {PercentI(100), 127},
        {PercentI(50), 64},
        {PercentI(150), 190},
        {PercentI(10), 13},
        {PercentI(30), 38},
        {PercentI(0), 0},
        {PercentF(1e10f), INT32_MIN},
        {PercentF(nan), INT32_MIN},
        {PercentF(-50.5f), -64},
        {Join(PercentF(1), PercentI(65535)), 83229},  // the last one wins
        {{}, 0},                                      // no percentage sub-chunk: 0, present
        {Join(ColourB(1, 2, 3), PercentF(100)), 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shininess);
        HostSession session;
        HostMaterial* material = MaterialOf(session, Material(MaterialName("m"), Shininess(c.percent)));
        ASSERT_NE(material, nullptr);
        // A value no case expects, which shows that the getter wrote the result, also where it is
        // 0.
        int32_t s = 12345;
        ASSERT_TRUE(material->GetShininess(&s));
        EXPECT_EQ(s, c.shininess);
    }
}

// The last transparency block decides, even without a percentage: 40 followed by an empty block
// gives 0, not 0.4. A negative percentage is kept as it is, but negative zero and a NaN both end
// as plain 0.
TEST(Percentages, TransparencyComesFromTheLastTransBlockOnceAtTheEnd) {
    struct Case {
        const char* name;
        Bytes chunks;
        uint32_t transparency;
    } cases[] = {
        {"50", Transparency(PercentI(50)), Bits(0.5f)},
        {"100", Transparency(PercentI(100)), Bits(1.0f)},
        {"10 is the single-precision product", Transparency(PercentI(10)), Bits(10.0f * 0.01f)},
        {"before the name", Join(Transparency(PercentF(25)), MaterialName("m")), Bits(0.25f)},
        {"40, then one without a percentage", Join(Transparency(PercentI(40)), Transparency()), 0},
        {"negative", Transparency(PercentF(-50)), Bits(-50.0f * 0.01f)},
        {"negative zero", Transparency(PercentF(-0.0f)), 0},
        {"not a number", Transparency(PercentF(std::numeric_limits<float>::quiet_NaN())), 0},
        {"dropped percentages do not count",
         Join(ShininessStrength(PercentI(70)), Chunk(0xA052, PercentI(70)), Chunk(0xA053, PercentI(70)),
              Chunk(0xA084, PercentI(70))),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSession session;
        HostMaterial* material = MaterialOf(session, Material(MaterialName("m"), c.chunks));
        ASSERT_NE(material, nullptr);
        // Compared as bits, because == would accept -0.0 where plain zero is expected.
        EXPECT_EQ(Bits(material->GetTransparency()), c.transparency);
        int32_t s;
        // None of the rows has a shininess chunk. The last one has a shininess strength, which
        // must not be taken for it.
        EXPECT_FALSE(material->GetShininess(&s));
    }
}

// A property that no chunk gave is reported as missing by its getter. Transparency has no such
// state and reads as 0.
TEST(Materials, OnlyANameMakesAnEmptyRegisteredMaterial) {
    HostSession session;
    HostMaterial* material = MaterialOf(session, Named("m"));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "m");
    float rgb[3];
    int32_t s;
    EXPECT_FALSE(material->GetDiffuse(rgb));
    EXPECT_FALSE(material->GetShininess(&s));
    EXPECT_EQ(material->GetTransparency(), 0.0f);
    EXPECT_FALSE(material->GetReflection(0));
}

TEST(Materials, TextureCallsFollowTheFileNameChunks) {
    // The host is asked once for each file name, an empty one included, and the last answer stays.
    // In the first row A.BMP gets 100 and the empty name 101. In the second the count starts at
    // -1, so A.BMP gets -1 and B.BMP gets 0, and this 0 replaces the earlier handle.
    struct Case {
        const char* name;
        Bytes chunks;
        std::vector<std::string> calls;
        int32_t handle;             // of material "m"
        int32_t firstHandle = 100;  // RecordingHost counts up from it
    } cases[] = {
        {"two file names: the later handle stays",
         TextureMap(MapFilename("A.BMP"), Chunk(0xA351, U16(0)), Chunk(0xA353, PercentI(5)), MapFilename("")),
         {"A.BMP", ""},
         101},
        {"the later file name gets no texture: none stays",
         TextureMap(MapFilename("A.BMP"), MapFilename("B.BMP")),
         {"A.BMP", "B.BMP"},
         0,
         -1},
        {"no file name", TextureMap(Chunk(0xA351, U16(0))), {}, 0},
        {"other maps never reach the host",
         Join(Chunk(0xA220, MapFilename("refl.bmp")), Chunk(0xA201, MapFilename("x"))),
         {},
         0},
        {"an unknown chunk in between is skipped",
         Join(Chunk(0xA100, Bytes(7)), TextureMap(MapFilename("t.png"))),
         {"t.png"},
         100},
        {"a map chunk past the map range is skipped unread", Chunk(0xA221, ChunkWithLength(0xA300, 3, {})), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSession session;
        // Has to be set before the import, as the handles are given out while the file is read.
        session.host.nextHandle = c.firstHandle;
        HostScene* scene =
            session.Import(Main(Editor(Material(MaterialName("m"), c.chunks),
                                       Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("m", {0})))))));
        ASSERT_NE(scene, nullptr);
        // Compares the names in the order asked, including those whose handle did not stay.
        EXPECT_EQ(session.host.names, c.calls);
        EXPECT_EQ(scene->GetMesh(0)->GetMaterialTexture(0), c.handle);
    }
}

TEST(Materials, SubChunkHeadersAreCheckedInTheWalkedMapsOnly) {
    // The maps 0xA201 to 0xA220 are walked, so a bad header inside ends the
    // import; chunks just outside the range are skipped unread.
    struct Case {
        uint16_t map;
        bool scene;
    } cases[] = {{0xA1FF, true}, {0xA201, false}, {0xA220, false}, {0xA221, true}};
    // The inner chunk claims a length of 3, less than its own 6-byte header, so it can only pass
    // when nobody reads it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "map 0x" << std::hex << c.map);
        HostSession session;
        HostScene* scene =
            session.Import(Main(Editor(Material(MaterialName("m"), Chunk(c.map, ChunkWithLength(0xA300, 3, {}))))));
        // The file has no object at all, and a scene without meshes is still a scene. A null here
        // therefore comes from the bad header.
        EXPECT_EQ(scene != nullptr, c.scene);
    }
}

TEST(Materials, WithoutATextureServiceTextureMapsGiveNoHandle) {
    HostSession session;
    MemoryStream stream(Main(Editor(Material(MaterialName("m"), TextureMap(MapFilename("t.bmp"))),
                                    Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("m", {0})))))));
    // Calls the importer directly to pass a null host. The texture name then has nobody to go to,
    // but its chunk must still be read past, which the stream position confirms below.
    HostScene* scene = session.importer->Import(nullptr, &stream);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetMesh(0)->GetMaterialTexture(0), 0);
    EXPECT_EQ(stream.position, stream.data.size());
}

// The host is asked as soon as the file name is read, whether or not the material ever gets a
// name. Without a name chunk nothing is registered, so a face material with the empty name finds
// nothing.
TEST(Materials, UnnamedMaterialAsksForItsTextureButIsNotRegistered) {
    HostSession session;
    HostScene* scene =
        session.Import(Main(Editor(Material(Diffuse(ColourB(1, 1, 1)), TextureMap(MapFilename("lost.bmp"))),
                                   Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("", {0})))))));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(session.host.names, (std::vector<std::string>{"lost.bmp"}));
    EXPECT_EQ(scene->GetMesh(0)->GetMaterial(0), nullptr);
}

// Each name chunk registers the same material again under the new name and renames it. Both
// lookups give one pointer, and what was read between the names belongs to it.
TEST(Materials, TwoNamesFindOneMaterialNamedTheLaterWay) {
    HostSession session;
    HostScene* scene = session.Import(Main(Editor(
        Material(MaterialName("first"), Diffuse(ColourB(255, 0, 0)), MaterialName("second")),
        Object("o", TriMesh(Tri3(), ThreeFaces(Join(FaceMaterial("first", {0}), FaceMaterial("second", {1, 2}))))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    EXPECT_EQ(mesh->GetMaterial(0), mesh->GetMaterial(1));
    EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "second");
}

TEST(Materials, RegisteredMaterialsOutliveAFailedImportAndServeLaterImports) {
    HostSession session;
    // Registered, then "trans" 60, then a failing sub-chunk: the transparency
    // is never applied.
    EXPECT_EQ(session.Import(
                  Main(Editor(Material(MaterialName("kept"), Diffuse(ColourB(0, 255, 0)), Transparency(PercentI(60)),
                                       Chunk(0xA010, ChunkWithLength(0x0011, 4, {})))))),
              nullptr);
    // A second import on the same importer defines no material of that name.
    HostScene* scene =
        session.Import(Main(Editor(Object("o", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("kept", {0})))))));
    ASSERT_NE(scene, nullptr);
    HostMaterial* material = scene->GetMesh(0)->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    float rgb[3];
    EXPECT_TRUE(material->GetDiffuse(rgb));
    EXPECT_EQ(rgb[1], 1.0f);
    // Transparency is set only when the material's chunk ends, which the failed import never
    // reached. The diffuse colour was stored as soon as it was read, so it is there while the 60
    // percent is not.
    EXPECT_EQ(material->GetTransparency(), 0.0f);

    // Redefining the name in a third import displaces it for later faces only.
    HostScene* third =
        session.Import(Main(Editor(Material(MaterialName("kept"), Diffuse(ColourB(0, 0, 255))),
                                   Object("p", TriMesh(Tri3(), Faces({{0, 1, 2, 0}}, FaceMaterial("kept", {0})))))));
    ASSERT_NE(third, nullptr);
    HostMaterial* redefined = third->GetMesh(0)->GetMaterial(0);
    ASSERT_NE(redefined, nullptr);
    // The new definition is a separate material. The mesh of the second import goes on pointing to
    // the old one, with its green colour.
    EXPECT_NE(redefined, material);
    EXPECT_TRUE(material->GetDiffuse(rgb));  // the displaced one is still alive
    EXPECT_EQ(rgb[1], 1.0f);
}

TEST(Materials, HundredsOfMaterialsAreAllFound) {
    Bytes materials, faceBlocks;
    std::vector<Tri> faces;
    for (int i = 0; i < 400; ++i) {
        std::string name = "mat" + std::to_string(i);
        materials = Join(materials, Material(MaterialName(name), Shininess(PercentI(static_cast<uint16_t>(i)))));
        // Block i names material i and lists face i alone, so both the material list and the
        // per-face list must count from 0 to 399. A lookup that lost or swapped a name shows up at
        // its own index.
        faceBlocks = Join(faceBlocks, FaceMaterial(name, {static_cast<uint16_t>(i)}));
        faces.push_back({0, 1, 2, 0});
    }
    HostSession session;
    HostScene* scene = session.Import(Main(Editor(materials, Object("o", TriMesh(Tri3(), Faces(faces, faceBlocks))))));
    ASSERT_NE(scene, nullptr);
    HostMesh* mesh = scene->GetMesh(0);
    ASSERT_EQ(mesh->GetMaterialCount(), 400);
    for (uint32_t i = 0; i < 400; ++i) {
        HostMaterial* m = mesh->GetMaterial(i);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(std::string(m->GetName()), "mat" + std::to_string(i));
        EXPECT_EQ(mesh->GetFaceMaterialIndices()[i], static_cast<int32_t>(i));
    }
}
