// What ruvhost tells of a scene from its own chunk walk, beside what the
// module hands over: what an empty mesh is, the materials no face uses, the
// frame of the coordinates, a file without faces; and names that stay one
// line in the summary and every byte in the JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

using Json = nlohmann::json;

Bytes Triangle(const char* name, Bytes faceMaterial = {}) {
    return Object(name, TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                faceMaterial.empty() ? Faces({{0, 1, 2, 0}}) : Faces({{0, 1, 2, 0}}, faceMaterial)));
}

Bytes Light() { return Chunk(0x4600, F32(0), F32(0), F32(3)); }
Bytes Camera() { return Chunk(0x4700, F32(1), F32(-5), F32(1), F32(0), F32(0), F32(0), F32(0), F32(50)); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The module gives every object a mesh; the walk says which are lights,
// cameras or hold nothing, and only where the mesh itself is empty.
TEST(SceneFacts, EmptyMeshesSayWhatTheyAre) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "f.3ds",
               Main(Editor(Triangle("box"), Object("sun", Light()), Object("eye", Camera()),
                           Object("null", Chunk(0x4010)),  // hidden, nothing else
                           Object("hollow", TriMesh()),    // a triangle mesh without vertices
                           Object("lit box", Light(), TriMesh(Vertices({{0, 0, 0}}))), Object("eye2", Camera()))));
    RunResult tree = RunHost("f.3ds", dir);
    ASSERT_EQ(tree.status, 0) << tree.err;
    const std::vector<std::string> expected = {
        "f.3ds",
        "  coordinates: y up, the file's (x, y, z) as (x, z, -y)",
        "  mesh \"box\": 3 vertices, 1 face, 0 mapping coordinates, smoothing groups: no",
        "    bounds (0, 0, -1) to (1, 0, 0)",
        "  mesh \"sun\": a light, no geometry",
        "  mesh \"eye\": a camera, no geometry",
        "  mesh \"null\": an object without geometry",
        "  mesh \"hollow\": 0 vertices, 0 faces, 0 mapping coordinates, smoothing groups: no",
        "  mesh \"lit box\": 1 vertex, 0 faces, 0 mapping coordinates, smoothing groups: no",
        "    bounds (0, 0, 0) to (0, 0, 0)",
        "  mesh \"eye2\": a camera, no geometry",
        "  total: 7 meshes (1 light, 2 cameras, 1 object without geometry), 4 vertices, 1 face, 0 mapping "
        "coordinates, 0 materials",
    };
    EXPECT_EQ(Lines(tree.out), expected) << tree.out;

    RunResult json = RunHost("--json f.3ds", dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const Json file = Json::parse(json.out)["files"][0];
    std::vector<std::string> kinds;
    for (const Json& mesh : file["meshes"]) kinds.push_back(mesh["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"mesh", "light", "camera", "empty", "mesh", "mesh", "camera"}));
    // The module's list stays whole: every object is a mesh there.
    EXPECT_EQ(file["totals"]["meshes"], 7);
    EXPECT_EQ(file["totals"]["lights"], 1);
    EXPECT_EQ(file["totals"]["cameras"], 2);
    EXPECT_EQ(file["totals"]["objectsWithoutGeometry"], 1);

    RunResult summary = RunHost("--summary f.3ds", dir);
    EXPECT_EQ(summary.out,
              "f.3ds: ok, 7 meshes (1 light, 2 cameras, 1 object without geometry), 4 vertices, 1 face, 0 materials, "
              "bounds (0, 0, -1) to (1, 0, 0), 0 warnings\n");
}

// Offsets of the editor's children, which follow the main and editor
// headers back to back.
std::vector<size_t> Offsets(const std::vector<Bytes>& children) {
    std::vector<size_t> at;
    size_t offset = 12;
    for (const Bytes& child : children) {
        at.push_back(offset);
        offset += child.size();
    }
    return at;
}

// A material is used when a face-material chunk finds it by name when the
// module reads it: not when it comes later, nor after another material of
// its name took the name over; a later material of a name is found from
// then on; a material under two names is found by either; one without a
// name is dropped.
TEST(SceneFacts, MaterialsNoFaceUsesAreListed) {
    const std::vector<Bytes> children = {
        Material(MaterialName("Used")),                              // 0
        Material(MaterialName("Spare"), Diffuse(ColourB(1, 2, 3))),  // 1: named by no face
        Material(MaterialName("Twin")),                              // 2
        Material(MaterialName("First"), MaterialName("Second")),     // 3
        Material(Diffuse(ColourB(9, 9, 9))),                         // 4: no name
        Material(MaterialName("Old")),                               // 5: displaced before any face
        Material(MaterialName("Old")),                               // 6
        Triangle("a", FaceMaterial("Used", {0})),
        Triangle("b", FaceMaterial("Twin", {0})),   // finds 2
        Triangle("c", FaceMaterial("First", {0})),  // finds 3
        Triangle("d", FaceMaterial("Late", {0})),   // finds nothing yet
        Triangle("e", FaceMaterial("Old", {0})),    // finds 6
        Material(MaterialName("Twin")),             // 12: takes the name over
        Material(MaterialName("Late")),             // 13: too late
        Triangle("f", FaceMaterial("Twin", {0})),   // finds 12
    };
    const std::vector<size_t> at = Offsets(children);
    Bytes editor;
    for (const Bytes& child : children) editor.insert(editor.end(), child.begin(), child.end());
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "f.3ds", Main(Chunk(0x3D3D, editor)));

    RunResult tree = RunHost("f.3ds", dir);
    ASSERT_EQ(tree.status, 0) << tree.err;
    const std::string unused =
        "  material \"Spare\": unused (defined at byte " + std::to_string(at[1]) + "; no face uses it)\n" +
        "  material without a name: unused (defined at byte " + std::to_string(at[4]) + "; the module drops it)\n" +
        "  material \"Old\": unused (defined at byte " + std::to_string(at[5]) + "; no face uses it)\n" +
        "  material \"Late\": unused (defined at byte " + std::to_string(at[13]) + "; no face uses it)\n" +
        "  total: 6 meshes, 18 vertices, 6 faces, 0 mapping coordinates, 5 materials, 4 unused materials\n";
    EXPECT_NE(tree.out.find(unused), std::string::npos) << tree.out;
    // The material of two names is the module's under its last one.
    EXPECT_NE(tree.out.find("    material 0 \"Second\" (1 face)"), std::string::npos) << tree.out;

    RunResult json = RunHost("--json f.3ds", dir);
    const Json file = Json::parse(json.out)["files"][0];
    const Json expected = {{{"name", "Spare"}, {"offset", at[1]}},
                           {{"name", nullptr}, {"offset", at[4]}},
                           {{"name", "Old"}, {"offset", at[5]}},
                           {{"name", "Late"}, {"offset", at[13]}}};
    EXPECT_EQ(file["unusedMaterials"], expected);
    EXPECT_EQ(file["totals"]["materials"], 5);
    EXPECT_EQ(file["totals"]["unusedMaterials"], 4);
    // Each offset is a material block in the chunk listing.
    RunResult chunks = RunHost("--chunks f.3ds", dir);
    for (const Json& m : file["unusedMaterials"]) {
        char line[64];
        std::snprintf(line, sizeof line, "\n%10zu      AFFF material (", m["offset"].get<size_t>());
        EXPECT_NE(chunks.out.find(line), std::string::npos) << line << chunks.out;
    }

    RunResult summary = RunHost("--summary f.3ds", dir);
    EXPECT_NE(summary.out.find(", 5 materials, 4 unused materials, bounds "), std::string::npos) << summary.out;
}

// Every material block of a real file is either among the materials the
// module hands over or listed unused: the walk agrees with the module.
TEST(SceneFacts, CorpusMaterialsAreUsedOrListedUnused) {
    const fs::path corpus = CORPUS_DIR;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus << " (../shared/corpus)";
    const fs::path dir = TestDirectory();
    size_t files = 0;
    for (const fs::path& path : CorpusFiles(corpus)) {
        RunResult json = RunHost("--json " + Quote(path.string()), dir);
        const Json file = Json::parse(json.out)["files"][0];
        if (file["status"] != "ok" && file["status"] != "empty") continue;
        SCOPED_TRACE(path.string());
        RunResult chunks = RunHost("--chunks " + Quote(path.string()), dir);
        size_t blocks = 0;
        for (const std::string& line : Lines(chunks.out))
            blocks += line.size() > 22 && line.compare(10, 12, "      AFFF m") == 0;
        EXPECT_EQ(file["totals"]["materials"].get<size_t>() + file["unusedMaterials"].size(), blocks);
        ++files;
    }
    EXPECT_GT(files, 0u);
}

// The frame the outputs state is the one they show: the file's (1, 2, 3)
// is the host's (1, 3, -2).
TEST(SceneFacts, TheStatedFrameIsTheOneShown) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "f.3ds", Main(Editor(Object("p", TriMesh(Vertices({{1, 2, 3}}))))));
    RunResult tree = RunHost("f.3ds", dir);
    EXPECT_NE(tree.out.find("f.3ds\n  coordinates: y up, the file's (x, y, z) as (x, z, -y)\n"), std::string::npos)
        << tree.out;
    EXPECT_NE(tree.out.find("    bounds (1, 3, -2) to (1, 3, -2)\n"), std::string::npos) << tree.out;
    RunResult json = RunHost("--json --full f.3ds", dir);
    const Json document = Json::parse(json.out);
    EXPECT_EQ(document.begin().key(), "coordinates");
    EXPECT_EQ(document["coordinates"], "y up, the file's (x, y, z) as (x, z, -y)");
    EXPECT_EQ(document["files"][0]["meshes"][0]["vertices"][0], Json::parse("[1.0, 3.0, -2.0]"));
    // A run without files states it too.
    fs::create_directories(dir / "nothing");
    const Json none = Json::parse(RunHost("--json nothing", dir).out);
    EXPECT_TRUE(none["files"].empty());
    EXPECT_EQ(none["coordinates"], document["coordinates"]);
}

// No face anywhere: the import succeeded (status 0) but the summary and
// the JSON say "empty"; a single face makes it "ok".
TEST(SceneFacts, AFileWithoutFacesIsEmpty) {
    const struct {
        const char* name;
        Bytes file;
        const char* status;
        const char* summary;
    } cases[] = {
        {"no object", Main(Editor()), "empty",
         "f.3ds: empty, 0 meshes, 0 vertices, 0 faces, 0 materials, no bounds, 1 warning\n"},
        {"a camera", Main(Editor(Object("eye", Camera()))), "empty",
         "f.3ds: empty, 1 mesh (1 camera), 0 vertices, 0 faces, 0 materials, no bounds, 1 warning\n"},
        {"vertices only", Main(Editor(Object("dots", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}}))))), "empty",
         "f.3ds: empty, 1 mesh, 2 vertices, 0 faces, 0 materials, bounds (0, 0, 0) to (1, 0, 0), 1 warning\n"},
        {"one face", Main(Editor(Object("eye", Camera()), Triangle("t"))), "ok",
         "f.3ds: ok, 2 meshes (1 camera), 3 vertices, 1 face, 0 materials, bounds (0, 0, -1) to (1, 0, 0), 0 "
         "warnings\n"},
    };
    const fs::path dir = TestDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "f.3ds", c.file);
        RunResult summary = RunHost("--summary f.3ds", dir);
        EXPECT_EQ(summary.status, 0);
        EXPECT_EQ(summary.out, c.summary);
        RunResult json = RunHost("--json f.3ds", dir);
        EXPECT_EQ(json.status, 0);
        const Json file = Json::parse(json.out)["files"][0];
        EXPECT_EQ(file["status"], c.status);
        const bool empty = std::string(c.status) == "empty";
        ASSERT_EQ(file["warnings"].size(), empty ? 1u : 0u) << file.dump(2);
        if (empty) {
            EXPECT_EQ(file["warnings"][0]["kind"], "no-faces");
        }
    }
}

// A file name with control bytes stays one line in the summary and the
// tree; the JSON keeps every byte of a name that is not UTF-8.
TEST(SceneFacts, FileNamesStayWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "such names cannot be made here";
#else
    const fs::path dir = TestDirectory();
    const std::string odd = "a\nb\tc\x1f\x7f\xE9.3ds";  // newline, tab, unit separator, DEL, a Latin-1 byte
    WriteBytes(dir / odd, Main(Editor(Triangle("t"))));
    WriteBytes(dir / "caf\xC3\xA9.3ds", Main(Editor(Triangle("t"))));

    RunResult summary = RunHost("--summary " + Quote(odd) + " " + Quote(odd.substr(0, 8) + "missing"), dir);
    const std::vector<std::string> lines = Lines(summary.out);
    ASSERT_EQ(lines.size(), 2u) << summary.out;
    EXPECT_EQ(lines[0].rfind("a\\x0Ab\\x09c\\x1F\\x7F\xE9.3ds: ok, 1 mesh, ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("a\\x0Ab\\x09c\\x1F\\x7F\xE9missing: cannot open: ", 0), 0u) << lines[1];
    RunResult tree = RunHost(Quote(odd), dir);
    EXPECT_EQ(tree.out.rfind("a\\x0Ab\\x09c\\x1F\\x7F\xE9.3ds\n  coordinates: ", 0), 0u) << tree.out;

    RunResult json = RunHost("--json " + Quote(odd) + " " + Quote("caf\xC3\xA9.3ds"), dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const Json files = Json::parse(json.out)["files"];
    // Shown with U+FFFD for the byte that is not UTF-8, and given whole.
    EXPECT_EQ(files[0]["file"], "a\nb\tc\x1f\x7f\xEF\xBF\xBD.3ds");
    const std::string hex = files[0]["fileBytes"];
    EXPECT_EQ(hex, "610a6209631f7fe92e336473");
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(bytes, odd);
    EXPECT_EQ(hex.size(), 2 * odd.size());
    // UTF-8 names are as they are, without the bytes beside them.
    EXPECT_EQ(files[1]["file"], "caf\xC3\xA9.3ds");
    EXPECT_FALSE(files[1].contains("fileBytes"));
#endif
}

}  // namespace
}  // namespace hosttest
