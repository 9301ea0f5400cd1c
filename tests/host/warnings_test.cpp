// What ruvhost tells the user that the import leaves out or gets wrong
// without failing: one warning line per finding in the tree, and the same
// findings in the JSON "warnings" array.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "host/image_io.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

using Json = nlohmann::json;

// A keyframer object node placing object (its header: the name, two flag
// words, the parent's index), with an instance name when given.
Bytes ObjectNode(const char* object, uint16_t parent, const char* instance = nullptr) {
    // Callers pass 0xFFFF, 0 and 4 as the parent. The expected counts treat all these nodes alike,
    // so a child node adds a placement just as one at the top does.
    Bytes header = Chunk(0xB010, Str(object), U16(0x4000), U16(0), U16(parent));
    // The instance name is a chunk of its own behind the header. It does not make a new object:
    // "cube" without an instance and as "01", "02" and "03" is expected as four placements of one
    // name.
    return instance ? Chunk(0xB002, header, Chunk(0xB011, Str(instance))) : Chunk(0xB002, header);
}

// One object with a single face, so the mesh itself raises no finding. A face material goes inside
// the faces chunk as a sub-block, and the only face number it can usefully list is 0.
Bytes Triangle(const char* name, Bytes faceMaterial = {}) {
    return Object(name, TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                faceMaterial.empty() ? Faces({{0, 1, 2, 0}}) : Faces({{0, 1, 2, 0}}, faceMaterial)));
}

// One file that must raise exactly one finding, with that finding written in both output forms.
struct WarningCase {
    const char* name;
    Bytes file;
    // Holds the whole line with its indent and the "warning: " prefix; the test cuts that prefix
    // off to get the JSON message.
    std::string line;  // the tree's warning line
    // The kind is among these fields. Only the message is absent, and the test adds it from the
    // line above.
    Json fields;       // what the JSON warning holds besides kind and message
};

// Runs ruvhost twice on each file, once for the tree and once for JSON, and compares both with one
// table row. A row must not trip a second check by accident, since each output may hold one
// warning only.
TEST(Warnings, EachFindingIsOneLineInTheTreeAndOneEntryInJson) {
    // For the mesh "far": its fourth vertex is infinite but its one face uses the first three, so
    // the vertex is the sole finding and the face does not count as degenerate.
    const float inf = std::numeric_limits<float>::infinity();
    // In the keyframer row, six nodes are read. Four place "cube", one "lamp" and the dummy has no
    // faces, so 4 + 1 = 5 faces are placed against 2 in the scene, and 5 - 2 = 3 placements are
    // left out. Only "cube" is listed, being placed more than once. In the texture rows the line
    // shows each backslash doubled, while the JSON field "texture" holds the path as stored.
    const WarningCase cases[] = {
        {"object placed four times by the keyframer",
         Main(Editor(Triangle("cube"), Triangle("lamp")),
              Chunk(0xB000, Chunk(0xB00A, U16(5), Str("kf"), U32(100)), ObjectNode("cube", 0xFFFF),
                    ObjectNode("cube", 0xFFFF, "01"), ObjectNode("lamp", 0xFFFF), ObjectNode("cube", 0, "02"),
                    ObjectNode("$$$DUMMY", 0xFFFF, "group"), ObjectNode("cube", 4, "03"))),
         "  warning: the keyframer places 5 faces through 6 object nodes, the scene has 2: the importer reads no "
         "keyframer, so 3 placements are left out (\"cube\" placed 4 times)",
         {{"kind", "keyframer"},
          {"placementsLeftOut", 3},
          {"objectNodes", 6},
          {"facesPlaced", 5},
          {"facesImported", 2},
          {"objects", {{{"name", "cube"}, {"placements", 4}}}}}},
        {"texture not found",
         Main(Editor(Material(MaterialName("Hull"), TextureMap(MapFilename("C:\\MAPS\\HULL.TIF"))),
                     Triangle("ship", FaceMaterial("Hull", {0})))),
         "  warning: texture \"C:\\\\MAPS\\\\HULL.TIF\" of material \"Hull\" not found (looked for ./HULL.TIF in any "
         "letter case)",
         {{"kind", "texture"},
          {"material", "Hull"},
          {"texture", "C:\\MAPS\\HULL.TIF"},
          {"found", nullptr},
          {"tried", {"./HULL.TIF"}}}},
        {"texture found but not an image",
         Main(Editor(Material(MaterialName("Sail"), TextureMap(MapFilename("SAIL.PNG"))),
                     Triangle("ship", FaceMaterial("Sail", {0})))),
         "  warning: texture \"SAIL.PNG\" of material \"Sail\" found at ./SAIL.PNG but it does not decode as an image",
         {{"kind", "texture"},
          {"material", "Sail"},
          {"texture", "SAIL.PNG"},
          {"found", "./SAIL.PNG"},
          {"tried", {"./SAIL.PNG"}}}},
        {"faces naming missing vertices",
         Main(Editor(Object("torn", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                            Faces({{0, 1, 2, 0}, {0, 1, 3, 0}, {7, 1, 2, 0}}))))),
         "  warning: mesh \"torn\": 2 faces name a vertex that does not exist (the mesh has 3 vertices)",
         {{"kind", "face-index"}, {"mesh", "torn"}, {"faces", 2}}},
        {"degenerate faces: a corner repeated, three corners on a line",
         Main(Editor(Object("flat", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}),
                                            Faces({{0, 1, 3, 0}, {0, 0, 1, 0}, {0, 1, 2, 0}}))))),
         "  warning: mesh \"flat\": 2 degenerate faces (a corner repeated, or no area)",
         {{"kind", "degenerate"}, {"mesh", "flat"}, {"faces", 2}}},
        {"a vertex at infinity",
         Main(Editor(
             Object("far", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 0, 0}}), Faces({{0, 1, 2, 0}}))))),
         "  warning: mesh \"far\": 1 vertex is not finite (NaN or infinite); the mesh's bounds may leave them out",
         {{"kind", "non-finite"}, {"mesh", "far"}, {"vertices", 1}}},
        {"face material naming no material",
         Main(Editor(Material(MaterialName("Red")),
                     Object("box", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                           Faces({{0, 1, 2, 0}, {0, 2, 1, 0}, {1, 0, 2, 0}}, FaceMaterial("Red", {0}),
                                                 FaceMaterial("Blue", {1, 2})))))),
         "  warning: mesh \"box\": face material \"Blue\" names no material defined before it; 2 faces have no "
         "material",
         {{"kind", "face-material"}, {"mesh", "box"}, {"name", "Blue"}, {"faces", 2}}},
        {"no mesh at all",
         Main(Editor()),
         "  warning: no faces: the scene has no mesh, so there is no surface to draw or export",
         {{"kind", "no-faces"}, {"meshes", 0}}},
        {"one mesh of vertices only",
         Main(Editor(Object("dots", TriMesh(Vertices({{0, 0, 0}}))))),
         "  warning: no faces: the scene's one mesh has none, so there is no surface to draw or export",
         {{"kind", "no-faces"}, {"meshes", 1}}},
        {"a light and a camera",
         Main(Editor(Object("sun", Chunk(0x4600, F32(0), F32(0), F32(3))), Object("eye", Chunk(0x4700, Bytes(32, 0))))),
         "  warning: no faces: none of the scene's 2 meshes has one, so there is no surface to draw or export",
         {{"kind", "no-faces"}, {"meshes", 2}}},
    };
    // All rows share this folder. HULL.TIF is never put there, and SAIL.PNG matters only to the
    // row whose material names it.
    const fs::path dir = TestDirectory();
    {
        // The inner block closes the stream, which writes out its buffer, before ruvhost opens the
        // file.
        std::ofstream notAnImage(dir / "SAIL.PNG", std::ios::binary);
        notAnImage << "this is no picture";
    }
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "f.3ds", c.file);
        // ruvhost runs inside the folder and gets a bare file name, which is why the expected
        // texture paths start with "./".
        RunResult tree = RunHost("f.3ds", dir);
        // A warning is not a failure: the status stays 0 and the line goes to standard output,
        // with nothing on standard error.
        EXPECT_EQ(tree.status, 0) << tree.err;
        EXPECT_EQ(tree.err, "");
        // The one warning closes the tree, after the total.
        ASSERT_TRUE(tree.out.ends_with("\n" + c.line + "\n")) << tree.out;
        // Cuts off the warning and its newline, so what is left ends with the newline of the line
        // before.
        const std::string before = tree.out.substr(0, tree.out.size() - c.line.size() - 1);
        // The search starts one character ahead of that last newline and so finds the start of the
        // last line left. A second warning would stand there in place of the total and fail the
        // check.
        EXPECT_EQ(before.substr(before.rfind('\n', before.size() - 2) + 1, 9), "  total: ") << tree.out;

        RunResult json = RunHost("--json f.3ds", dir);
        ASSERT_EQ(json.status, 0) << json.err;
        const Json warnings = Json::parse(json.out)["files"][0]["warnings"];
        ASSERT_EQ(warnings.size(), 1u) << warnings.dump(2);
        // The message is taken from the tree's line, so the two outputs cannot drift apart in
        // wording. Whole objects are compared: a key too many fails as well as one missing.
        Json expected = c.fields;
        expected["message"] = c.line.substr(std::string("  warning: ").size());
        EXPECT_EQ(warnings[0], expected) << warnings[0].dump(2);
    }
}

// A face-material name that was not found keeps its name in the tree; a
// texture beside the file, in another letter case, that decodes is no
// warning; an object placed once by the keyframer is none either.
TEST(Warnings, NoneForWhatTheImportCarries) {
    const fs::path dir = TestDirectory();
    Image picture;
    picture.width = picture.height = 2;
    // 2 x 2 pixels of three bytes each.
    picture.rgb.assign(12, 200);
    ASSERT_TRUE(WritePng((dir / "wood.png").string(), picture));
    // Each part comes close to a warning: the texture differs from the file on disk in letter
    // case, the material is defined before the face that names it, and the one node places "table"
    // as often as the scene has it.
    WriteBytes(dir / "f.3ds", Main(Editor(Material(MaterialName("Wood"), TextureMap(MapFilename("WOOD.PNG"))),
                                          Triangle("table", FaceMaterial("Wood", {0}))),
                                   Chunk(0xB000, ObjectNode("table", 0xFFFF))));
    RunResult run = RunHost("f.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    RunResult json = RunHost("--json f.3ds", dir);
    // The key must be there with an empty array. A missing key would read as null, which is not
    // equal to one.
    EXPECT_EQ(Json::parse(json.out)["files"][0]["warnings"], Json::array());
}

TEST(Warnings, MaterialNotFoundIsShownWithItsName) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "f.3ds", OddCases());
    RunResult run = RunHost("f.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The leading spaces and the closing newline are part of the match, so the entry must be a
    // full line with nothing after "not found".
    EXPECT_NE(run.out.find("    material 0 \"Missing\" (1 face): not found\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace hosttest
