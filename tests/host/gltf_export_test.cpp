// --gltf: every export passes the Khronos glTF validator without an error,
// and Assimp reads it back with the meshes, faces and face corners of the
// import itself (ruvhost's own --json --full). Fixtures built here, the
// bundled sample and every corpus file that imports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include "host/image_io.h"
#include "host/kit/rich_files.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

using nlohmann::json;

// What the validator says of one file.
struct Validation {
    std::string file;
    std::string failure;  // the validator could not take the file at all
    int errors = -1;
    int warnings = -1;
    std::string issues;  // errors and warnings, one per line
};

// Validates the files in one run of the validator (tests/host/gltf/validate.js,
// installed by tests/host/gltf/install.sh).
std::vector<Validation> Validate(const std::vector<fs::path>& files, const fs::path& dir) {
    std::string args = Quote(fs::path(GLTF_VALIDATOR_DIR) / "validate.js");
    for (const fs::path& file : files) args += " " + Quote(file.string());
    const fs::path out = dir / "validation.txt";
    const std::string command = "node " + args + " > " + Quote(out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Validation> results;
    std::istringstream lines(ReadText(out));
    for (std::string line; std::getline(lines, line);) {
        const json report = json::parse(line);
        Validation v;
        v.file = report["file"].get<std::string>();
        if (report.contains("failure")) {
            v.failure = report["failure"].get<std::string>();
        } else {
            v.errors = report["errors"].get<int>();
            v.warnings = report["warnings"].get<int>();
            for (const json& issue : report["issues"])
                v.issues += issue["code"].get<std::string>() + " at " + issue["pointer"].get<std::string>() + ": " +
                            issue["message"].get<std::string>() + "\n";
        }
        results.push_back(v);
    }
    EXPECT_EQ(results.size(), files.size());
    return results;
}

// No error, and no warning either: an image in a format glTF does not take,
// for one, is only a warning.
void ExpectValid(const std::vector<fs::path>& files, const fs::path& dir) {
    for (const Validation& v : Validate(files, dir)) {
        EXPECT_EQ(v.failure, "") << v.file;
        EXPECT_EQ(v.errors, 0) << v.file << "\n" << v.issues;
        EXPECT_EQ(v.warnings, 0) << v.file << "\n" << v.issues;
    }
}

// A face corner: position, and mapping coordinate when there is one.
using Corner = std::array<float, 5>;

struct MeshShape {
    std::string name;
    size_t faces = 0;
    size_t primitives = 0;  // distinct materials among the faces written
    bool withUv = false;
    size_t vertices = 0;  // Assimp's vertices, over the primitives
    std::vector<Corner> corners;
};

bool IsNumber(const json& value) { return value.is_number(); }

// What the export must hold, from ruvhost's --json --full: per mesh, the
// faces whose corners name existing, finite vertices, one primitive per
// material among them, and their corners.
std::vector<MeshShape> Expected(const json& file) {
    std::vector<MeshShape> out;
    for (const json& mesh : file["meshes"]) {
        const json& vertices = mesh["vertices"];
        const json& uvs = mesh["mappingCoords"];
        MeshShape m;
        m.name = mesh["name"].get<std::string>();
        m.withUv = !vertices.empty() && uvs.size() >= vertices.size();
        for (size_t v = 0; m.withUv && v < vertices.size(); ++v) m.withUv = IsNumber(uvs[v][0]) && IsNumber(uvs[v][1]);
        std::set<std::string> materials;
        const json& faceMaterials = mesh["faceMaterials"];
        for (size_t f = 0; f < mesh["faces"].size(); ++f) {
            const json& face = mesh["faces"][f];
            bool drawable = true;
            for (const json& corner : face) {
                const auto k = corner.get<int64_t>();
                drawable = drawable && k < static_cast<int64_t>(vertices.size());
                if (drawable)
                    for (const json& c : vertices[static_cast<size_t>(k)]) drawable = drawable && IsNumber(c);
            }
            if (!drawable) continue;
            ++m.faces;
            const json& materialList = mesh["materials"];
            const size_t entry = faceMaterials.empty() ? 0 : faceMaterials[f].get<size_t>();
            materials.insert(materialList.empty()            ? std::string("none")
                             : materialList[entry].is_null() ? std::string("missing")
                                                             : materialList[entry]["id"].dump());
            for (const json& corner : face) {
                const auto k = corner.get<size_t>();
                Corner c{vertices[k][0].get<float>(), vertices[k][1].get<float>(), vertices[k][2].get<float>(), 0, 0};
                if (m.withUv) {
                    c[3] = uvs[k][0].get<float>();
                    c[4] = uvs[k][1].get<float>();
                }
                m.corners.push_back(c);
            }
        }
        m.primitives = materials.size();
        if (m.faces) out.push_back(std::move(m));
    }
    return out;
}

void CollectNodes(const aiNode& node, std::vector<const aiNode*>& out) {
    if (node.mNumMeshes) out.push_back(&node);
    for (unsigned i = 0; i < node.mNumChildren; ++i) CollectNodes(*node.mChildren[i], out);
}

// The meshes Assimp reads: one node per glTF mesh, one aiMesh per primitive.
std::vector<MeshShape> FromAssimp(const aiScene& scene) {
    std::vector<const aiNode*> nodes;
    CollectNodes(*scene.mRootNode, nodes);
    std::vector<MeshShape> out;
    for (const aiNode* node : nodes) {
        MeshShape m;
        m.name = node->mName.C_Str();
        m.primitives = node->mNumMeshes;
        m.withUv = true;
        for (unsigned k = 0; k < node->mNumMeshes; ++k) {
            const aiMesh& mesh = *scene.mMeshes[node->mMeshes[k]];
            m.faces += mesh.mNumFaces;
            m.vertices += mesh.mNumVertices;
            m.withUv = m.withUv && mesh.HasTextureCoords(0);
            EXPECT_TRUE(mesh.HasNormals()) << m.name;
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                EXPECT_EQ(mesh.mFaces[f].mNumIndices, 3u);
                for (unsigned c = 0; c < mesh.mFaces[f].mNumIndices; ++c) {
                    const unsigned v = mesh.mFaces[f].mIndices[c];
                    Corner corner{mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z, 0, 0};
                    if (mesh.HasTextureCoords(0)) {
                        corner[3] = mesh.mTextureCoords[0][v].x;
                        corner[4] = mesh.mTextureCoords[0][v].y;
                    }
                    m.corners.push_back(corner);
                }
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

// The corners as multisets. Positions are written as floats and read back
// exactly; v is turned over on the way out and back in, which may cost the
// last bit.
void ExpectSameCorners(std::vector<Corner> ours, std::vector<Corner> theirs, bool withUv) {
    ASSERT_EQ(ours.size(), theirs.size());
    auto position = [](const Corner& a, const Corner& b) {
        return std::lexicographical_compare(a.begin(), a.begin() + 3, b.begin(), b.begin() + 3);
    };
    std::stable_sort(ours.begin(), ours.end(), position);
    std::stable_sort(theirs.begin(), theirs.end(), position);
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_TRUE(std::equal(ours[i].begin(), ours[i].begin() + 3, theirs[i].begin()))
            << "corner (" << ours[i][0] << ", " << ours[i][1] << ", " << ours[i][2] << ") against (" << theirs[i][0]
            << ", " << theirs[i][1] << ", " << theirs[i][2] << ")";
    }
    if (!withUv) return;
    // Mapping coordinates: each corner's pair is among those of the corners
    // at its position (corners at one position may differ in mapping).
    std::multiset<std::array<float, 5>> pool(theirs.begin(), theirs.end());
    for (const Corner& c : ours) {
        auto it = pool.lower_bound({c[0], c[1], c[2], -INFINITY, -INFINITY});
        bool found = false;
        for (; it != pool.end() && std::equal(c.begin(), c.begin() + 3, it->begin()); ++it)
            if (std::fabs((*it)[3] - c[3]) <= 1e-6f * std::max(1.0f, std::fabs(c[3])) &&
                std::fabs((*it)[4] - c[4]) <= 1e-6f * std::max(1.0f, std::fabs(c[4]))) {
                pool.erase(it);
                found = true;
                break;
            }
        ASSERT_TRUE(found) << "no corner at (" << c[0] << ", " << c[1] << ", " << c[2] << ") maps to (" << c[3] << ", "
                           << c[4] << ")";
    }
}

struct Export {
    fs::path file;      // the .gltf or .glb
    json imported;      // ruvhost's --json --full of the file
    json written;       // the glTF's JSON (.gltf only)
    bool ok = false;    // imported and written
    std::string notes;  // the lines "ruvhost: note: ..." of stderr
};

// The lines of err that are notes, and the others.
std::pair<std::string, std::string> SplitNotes(const std::string& err) {
    std::istringstream lines(err);
    std::string notes, others;
    for (std::string line; std::getline(lines, line);)
        (line.rfind("ruvhost: note: ", 0) == 0 ? notes : others) += line + "\n";
    return {notes, others};
}

// Runs ruvhost --json --full --gltf out [--glb] on input (in dir); without
// withJson, only --gltf.
Export RunExport(const fs::path& dir, const std::string& input, bool glb, const std::string& out = "out",
                 bool withJson = true) {
    Export e;
    RunResult run = RunHost(
        std::string(withJson ? "--json --full " : "") + "--gltf " + Quote(out) + (glb ? " --glb " : " ") + Quote(input),
        dir);
    if (run.status != 0) return e;
    const auto [notes, others] = SplitNotes(run.err);
    EXPECT_EQ(others, "");
    e.notes = notes;
    if (withJson) e.imported = json::parse(run.out)["files"][0];
    e.file = dir / out / (fs::path(input).stem().string() + (glb ? ".glb" : ".gltf"));
    EXPECT_TRUE(fs::exists(e.file)) << e.file;
    if (!glb) e.written = json::parse(ReadText(e.file));
    e.ok = fs::exists(e.file);
    return e;
}

// Assimp reads the export back with the import's meshes, primitives,
// faces and corners.
void ExpectReadBack(const Export& e) {
    SCOPED_TRACE(e.file.string());
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(e.file.string(), 0);
    const std::vector<MeshShape> expected = Expected(e.imported);
    if (expected.empty()) return;  // nothing to draw: an asset without a scene
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const std::vector<MeshShape> read = FromAssimp(*scene);
    ASSERT_EQ(read.size(), expected.size()) << "meshes with faces";
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(read[i].primitives, expected[i].primitives);
        EXPECT_EQ(read[i].faces, expected[i].faces);
        EXPECT_EQ(read[i].withUv, expected[i].withUv);
        // A vertex per corner at most, and no fewer than the corners'
        // distinct positions.
        EXPECT_LE(read[i].vertices, expected[i].corners.size());
        std::set<std::array<float, 3>> positions;
        for (const Corner& c : expected[i].corners) positions.insert({c[0], c[1], c[2]});
        EXPECT_GE(read[i].vertices, positions.size());
        ExpectSameCorners(expected[i].corners, read[i].corners, expected[i].withUv);
    }
}

// A fixture exported both ways: both valid, both read back alike.
void ExpectGoodExports(const fs::path& dir, const std::string& input) {
    std::vector<fs::path> files;
    for (bool glb : {false, true}) {
        const Export e = RunExport(dir, input, glb);
        ASSERT_TRUE(e.ok) << input;
        ExpectReadBack(e);
        files.push_back(e.file);
    }
    ExpectValid(files, dir);
}

TEST(GltfExport, FixturesAreValidAndReadBack) {
    const fs::path dir = TestDirectory();
    // Non-finite vertices: the faces that use one are left out.
    const float inf = INFINITY;
    const std::vector<std::pair<std::string, Bytes>> fixtures = {
        {"two_objects.3ds", TwoObjects()},
        {"odd.3ds", OddCases()},
        {"front.3ds", FrontSquare("paint.bmp")},
        {"rich.3ds", fixture::RichFile()},
        {"stray.3ds", Main(Editor(Object("stray", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 0, 0}}),
                                                          Faces({{0, 1, 2, 0}, {0, 1, 3, 0}})))))},
        {"no_faces.3ds", Main(Editor(Object("camera", Chunk(0x4700, F32(0), F32(0), F32(0), F32(1), F32(1), F32(1),
                                                            F32(0), F32(50)))))},
    };
    for (const auto& [name, bytes] : fixtures) {
        SCOPED_TRACE(name);
        WriteBytes(dir / name, bytes);
        ExpectGoodExports(dir, name);
    }
    // The stray vertex's face is gone, the other one kept.
    const json stray = json::parse(ReadText(dir / "out" / "stray.gltf"));
    ASSERT_EQ(stray["accessors"][stray["meshes"][0]["primitives"][0]["indices"].get<size_t>()]["count"], 3);
    // Without faces there is nothing to draw: no mesh, no buffer, no scene.
    const json empty = json::parse(ReadText(dir / "out" / "no_faces.gltf"));
    EXPECT_FALSE(empty.contains("meshes"));
    EXPECT_FALSE(empty.contains("scenes"));
    EXPECT_FALSE(fs::exists(dir / "out" / "no_faces.bin"));
}

TEST(GltfExport, BundledSampleIsValidAndReadsBack) {
    const fs::path sample = fs::path(RUVHOST_PATH).parent_path() / "sample" / "sample.3ds";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    ExpectGoodExports(TestDirectory(), sample.string());
}

// The vertex normals of the smoothing groups decide how many vertices a
// cube of 8 corners needs: one normal per corner when all faces share a
// group, three (one per side) with a group per side or none.
TEST(GltfExport, VerticesSplitWhereTheNormalsDo) {
    const std::vector<fixture::Point> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const std::vector<fixture::Tri> faces = {{0, 2, 1, 0}, {0, 3, 2, 0}, {4, 5, 6, 0}, {4, 6, 7, 0},
                                             {0, 1, 5, 0}, {0, 5, 4, 0}, {2, 3, 7, 0}, {2, 7, 6, 0},
                                             {1, 2, 6, 0}, {1, 6, 5, 0}, {0, 4, 7, 0}, {0, 7, 3, 0}};
    const struct {
        const char* name;
        std::vector<uint32_t> groups;  // empty: no smoothing chunk
        unsigned vertices;
    } cases[] = {
        {"one_group", std::vector<uint32_t>(12, 1), 8},
        {"group_per_side", {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}, 24},
        {"no_group", {}, 24},
    };
    const fs::path dir = TestDirectory();
    std::vector<fs::path> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes mesh = c.groups.empty() ? TriMesh(Vertices(corners), Faces(faces))
                                            : TriMesh(Vertices(corners), Faces(faces, Smoothing(c.groups)));
        WriteBytes(dir / (std::string(c.name) + ".3ds"), Main(Editor(Object("cube", mesh))));
        const Export e = RunExport(dir, std::string(c.name) + ".3ds", false);
        ASSERT_TRUE(e.ok);
        ExpectReadBack(e);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(e.file.string(), 0);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->mNumMeshes, 1u);
        EXPECT_EQ(scene->mMeshes[0]->mNumVertices, c.vertices);
        files.push_back(e.file);
    }
    ExpectValid(files, dir);
}

// Two faces folded at a right angle along one edge, in one smoothing group,
// naming the edge's vertices both or each its own at the same places. The
// OBJ and the glTF export smooth across the edge where the faces share its
// vertices, or with --weld; otherwise the edge is hard. The file's faces
// face +z and +x, the host's +y and +x.
TEST(GltfExport, NormalsSmoothAcrossSharedVerticesOrWelded) {
    const struct {
        const char* name;
        bool shared;
        const char* options;
        bool smooth;
    } cases[] = {
        {"shared", true, "", true},
        {"separate", false, "", false},
        {"separate_welded", false, "--weld", true},
        {"shared_welded", true, "--weld", true},
    };
    const fs::path dir = TestDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<fixture::Tri> faces = {{0, 2, 1, 0},
                                                 c.shared ? fixture::Tri{0, 1, 3, 0} : fixture::Tri{4, 5, 3, 0}};
        WriteBytes(dir / (std::string(c.name) + ".3ds"),
                   Main(Editor(Object(
                       "Fold", TriMesh(Vertices({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}}),
                                       Faces(faces, Smoothing({1, 1})))))));
        const std::string out = std::string("out_") + c.name;
        RunResult run =
            RunHost(std::string(c.options) + " --obj " + out + " --gltf " + out + " " + c.name + ".3ds", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* extension : {".obj", ".gltf"}) {
            SCOPED_TRACE(extension);
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile((dir / out / (std::string(c.name) + extension)).string(), 0);
            ASSERT_NE(scene, nullptr) << importer.GetErrorString();
            ASSERT_EQ(scene->mNumMeshes, 1u);
            const aiMesh& mesh = *scene->mMeshes[0];
            ASSERT_TRUE(mesh.HasNormals());
            ASSERT_EQ(mesh.mNumFaces, 2u);
            const float h = 1 / std::sqrt(2.0f);
            for (unsigned f = 0; f < 2; ++f) {
                for (unsigned k = 0; k < 3; ++k) {
                    const unsigned v = mesh.mFaces[f].mIndices[k];
                    const aiVector3D& p = mesh.mVertices[v];
                    const aiVector3D& n = mesh.mNormals[v];
                    // The face's own normal: +y for the face with a corner
                    // out along x, +x for the other.
                    const bool alongX = std::any_of(mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + 3,
                                                    [&](unsigned i) { return mesh.mVertices[i].x > 0.5f; });
                    const aiVector3D own = alongX ? aiVector3D(0, 1, 0) : aiVector3D(1, 0, 0);
                    const bool onEdge = p.x == 0 && p.y == 0;
                    const aiVector3D want = c.smooth && onEdge ? aiVector3D(h, h, 0) : own;
                    EXPECT_NEAR((n - want).Length(), 0, 1e-6)
                        << "face " << f << " corner (" << p.x << ", " << p.y << ", " << p.z << "): (" << n.x << ", "
                        << n.y << ", " << n.z << ")";
                }
            }
        }
    }
}

// The PBR approximation of the 3DS colours, shininess and transparency.
TEST(GltfExport, MaterialsApproximateTheColours) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "two_objects.3ds", TwoObjects());
    WriteBytes(dir / "odd.3ds", OddCases());
    for (const char* input : {"two_objects.3ds", "odd.3ds"}) {
        SCOPED_TRACE(input);
        const Export e = RunExport(dir, input, false);
        ASSERT_TRUE(e.ok);
        // The import's materials by name, from its JSON.
        std::map<std::string, json> imported;
        for (const json& mesh : e.imported["meshes"])
            for (const json& m : mesh["materials"])
                if (!m.is_null()) imported[m["name"].get<std::string>()] = m;
        for (const json& written : e.written["materials"]) {
            const std::string name = written["name"].get<std::string>();
            SCOPED_TRACE(name);
            const json& pbr = written["pbrMetallicRoughness"];
            EXPECT_EQ(written["doubleSided"], true);
            EXPECT_EQ(pbr["metallicFactor"], 0.0);
            if (name == "missing_material") {
                EXPECT_EQ(pbr["baseColorFactor"], json::array({0.7, 0.7, 0.7, 1.0}));
                continue;
            }
            ASSERT_TRUE(imported.count(name));
            const json& m = imported[name];
            const float alpha = 1.0f - m["transparency"].get<float>();
            json base = json::array({0.7f, 0.7f, 0.7f, alpha});
            if (!m["diffuse"].is_null())
                base = json::array(
                    {m["diffuse"][0].get<float>(), m["diffuse"][1].get<float>(), m["diffuse"][2].get<float>(), alpha});
            for (size_t k = 0; k < 4; ++k) EXPECT_EQ(pbr["baseColorFactor"][k].get<float>(), base[k].get<float>());
            EXPECT_EQ(written.value("alphaMode", "OPAQUE"), alpha < 1 ? "BLEND" : "OPAQUE");
            const double roughness = pbr.value("roughnessFactor", 1.0);
            if (m["shininess"].is_null()) {
                EXPECT_EQ(roughness, 1.0);
            } else {
                const double n = m["shininess"].get<double>();
                EXPECT_NEAR(roughness, std::pow(2 / (n + 2), 0.25), 1e-12);
                EXPECT_LT(roughness, 1.0);
            }
        }
    }
    // Brick: 25% transparent, shininess 64 (50 percent).
    const json brick = RunExport(dir, "two_objects.3ds", false).written["materials"][0];
    EXPECT_EQ(brick["name"], "Brick");
    EXPECT_EQ(brick["alphaMode"], "BLEND");
    EXPECT_NEAR(brick["pbrMetallicRoughness"]["roughnessFactor"].get<double>(), 0.4172, 1e-4);
}

// The image of the tests below: 2x2 pixels, red, green, blue and white.
Image PaintImage() {
    Image image;
    image.width = image.height = 2;
    image.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    return image;
}

// Their textures, made in folder: the image as "my paint.png" and as
// "wood.bmp".
bool WritePaintAndWood(const fs::path& folder, const Image& image) {
    fs::create_directories(folder);
    return WritePng((folder / "my paint.png").string(), image) && WriteBmp((folder / "wood.bmp").string(), image);
}

// Textures: a PNG or JPEG found beside the 3DS file (any letter case) is
// referenced where it is, relative to the .gltf; another format that
// decodes is converted to a PNG beside the .gltf; a missing or undecodable
// one is left out. The .glb embeds them. Each export is valid: the
// validator loads every image a URI names.
TEST(GltfExport, TexturesAsFoundBesideTheFile) {
    const fs::path dir = TestDirectory();
    const Image image = PaintImage();
    ASSERT_TRUE(WritePaintAndWood(dir / "models dir", image));
    WriteBytes(dir / "models dir" / "broken.png", Bytes(40, 0x55));

    const struct {
        const char* stem;     // of the 3DS file
        const char* texture;  // as its material names it
        const char* uri;      // in the .gltf; null: no texture
    } cases[] = {
        {"painted", "MY PAINT.PNG", "../models%20dir/my%20paint.png"},
        {"wood", "C:\\MAPS\\WOOD.BMP", "wood-WOOD.png"},
        {"missing", "MISSING.PNG", nullptr},
        {"broken", "BROKEN.PNG", nullptr},
    };
    std::vector<fs::path> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texture);
        const std::string input = std::string("models dir/") + c.stem + ".3ds";
        WriteBytes(dir / input, FrontSquare(c.texture));
        for (bool glb : {false, true}) {
            const Export e = RunExport(dir, input, glb, "gltf out");
            ASSERT_TRUE(e.ok);
            ExpectReadBack(e);
            files.push_back(e.file);
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(e.file.string(), 0);
            ASSERT_NE(scene, nullptr);
            if (glb) {
                // Embedded in the binary buffer.
                EXPECT_EQ(scene->mNumTextures, c.uri ? 1u : 0u);
                continue;
            }
            // A URI that climbs out of the .gltf's folder is noted.
            const bool climbs = !glb && c.uri && std::string(c.uri).rfind("../", 0) == 0;
            EXPECT_EQ(e.notes,
                      climbs ? "ruvhost: note: " + (fs::path("gltf out") / (std::string(c.stem) + ".gltf")).string() +
                                   " refers to its texture " + c.uri +
                                   " outside its folder, where it finds it only while both keep their "
                                   "places; --copy-textures or --embed-textures keep textures with the .gltf\n"
                             : "");
            const json& written = e.written;
            const json& material = written["materials"][0]["pbrMetallicRoughness"];
            if (!c.uri) {
                EXPECT_FALSE(material.contains("baseColorTexture"));
                EXPECT_FALSE(written.contains("images"));
                continue;
            }
            ASSERT_EQ(written["images"].size(), 1u);
            EXPECT_EQ(written["images"][0]["uri"], c.uri);
            EXPECT_EQ(material["baseColorTexture"]["index"], 0);
            // The PNG made from the BMP shows the same pixels.
            if (std::string(c.stem) == "wood") {
                const Image converted = LoadImage((dir / "gltf out" / c.uri).string());
                EXPECT_EQ(converted.rgb, image.rgb);
            }
        }
    }
    ExpectValid(files, dir);
}

// A model of three faces, each in a material of its own with the texture
// names given.
Bytes TexturedStrip(const std::vector<std::string>& textures) {
    Bytes editor, faceMaterials;
    for (size_t i = 0; i < textures.size(); ++i) {
        const std::string name = "M" + std::to_string(i);
        const Bytes material =
            Material(MaterialName(name), Diffuse(ColourB(200, 40, 20)), TextureMap(MapFilename(textures[i])));
        const Bytes faces = FaceMaterial(name, {static_cast<uint16_t>(i)});
        editor.insert(editor.end(), material.begin(), material.end());
        faceMaterials.insert(faceMaterials.end(), faces.begin(), faces.end());
    }
    const Bytes mesh = Object("strip", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}),
                                               MappingCoords({{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}, {0, 1}}),
                                               Faces({{0, 1, 2, 0}, {1, 3, 2, 0}, {2, 3, 4, 0}}, faceMaterials)));
    editor.insert(editor.end(), mesh.begin(), mesh.end());
    return Main(Editor(editor));
}

// A .gltf moved away from the 3DS file's folder: by default its PNG is
// referenced where it was found (noted on stderr, since the URI climbs out),
// and the moved copy fails the validator (it cannot load the image); with
// --copy-textures the PNG is copied beside it (named as the OBJ's copies:
// another file of that name already there is kept and the copy gets -2;
// the OBJ of the same run into the same folder shares the copy), with
// --embed-textures it goes into NAME.bin as the file's own bytes; both
// moved copies pass. Two names of the PNG share one image when copied or
// embedded; the BMP is converted to a PNG beside the .gltf or embedded.
TEST(GltfExport, TexturesGoWhereTheGltfGoes) {
    const fs::path dir = TestDirectory();
    const Image image = PaintImage();
    ASSERT_TRUE(WritePaintAndWood(dir / "models dir", image));
    WriteBytes(dir / "models dir" / "strip.3ds", TexturedStrip({"C:\\MAPS\\MY PAINT.PNG", "my paint.png", "WOOD.BMP"}));
    const std::string paint = ReadText(dir / "models dir" / "my paint.png");

    const struct {
        const char* name;
        const char* options;
        std::vector<std::string> uris;  // of the images; "" for one in NAME.bin
        bool noted;
    } cases[] = {
        {"default",
         "",
         {"../../models%20dir/my%20paint.png", "../../models%20dir/my%20paint.png", "strip-WOOD.png"},
         true},
        {"copy", "--copy-textures --obj out ", {"my%20paint-2.png", "strip-WOOD.png"}, false},
        {"embed", "--embed-textures ", {"", ""}, false},
    };
    std::vector<fs::path> moved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name / "out";
        fs::create_directories(out);
        WriteBytes(out / "my paint.png", Bytes(10, 7));  // another model's texture
        const RunResult run = RunHost(
            std::string(c.options) + "--gltf out " + Quote((dir / "models dir" / "strip.3ds").string()), dir / c.name);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.noted ? "ruvhost: note: " + (fs::path("out") / "strip.gltf").string() +
                                         " refers to 2 textures (../../models%20dir/my%20paint.png ...) outside its "
                                         "folder, where it finds them only while both keep their places; "
                                         "--copy-textures or --embed-textures keep textures with the .gltf\n"
                                   : "");
        const json written = json::parse(ReadText(out / "strip.gltf"));
        std::vector<std::string> uris;
        for (const json& i : written["images"]) {
            uris.push_back(i.value("uri", ""));
            if (!i.contains("uri")) {
                // In the buffer: the PNG's own bytes, or a PNG of the BMP.
                EXPECT_EQ(i["mimeType"], "image/png");
                const json& view = written["bufferViews"][i["bufferView"].get<size_t>()];
                const std::string bytes =
                    ReadText(out / "strip.bin")
                        .substr(view.value("byteOffset", size_t{0}), view["byteLength"].get<size_t>());
                if (i["name"] == "WOOD.BMP") {
                    EXPECT_EQ(bytes.substr(1, 3), "PNG");
                } else {
                    EXPECT_EQ(bytes, paint);
                }
            }
        }
        EXPECT_EQ(uris, c.uris);
        EXPECT_EQ(ReadText(out / "my paint.png"), std::string(10, 7));
        if (std::string(c.name) == "copy") {
            EXPECT_EQ(ReadText(out / "my paint-2.png"), paint);
            EXPECT_FALSE(fs::exists(out / "my paint-3.png"));
            EXPECT_NE(ReadText(out / "strip.mtl").find("map_Kd my paint-2.png\n"), std::string::npos);
        }
        // Moved elsewhere, one level deeper.
        const fs::path to = dir / "moved" / c.name / "deeper";
        fs::create_directories(to.parent_path());
        fs::rename(out, to);
        moved.push_back(to / "strip.gltf");
    }
    const std::vector<Validation> results = Validate(moved, dir);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_GT(results[0].errors, 0) << "the moved default export loaded its image";
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].failure, "") << results[i].file;
        EXPECT_EQ(results[i].errors, 0) << results[i].file << "\n" << results[i].issues;
        EXPECT_EQ(results[i].warnings, 0) << results[i].file << "\n" << results[i].issues;
    }
}

// A copied texture whose name is that of an image converted for the same
// .gltf (NAME-TEXTURE.png) keeps it: the converted image takes -2.
TEST(GltfExport, CopiesAndConvertedImagesKeepApart) {
    const fs::path dir = TestDirectory();
    Image red, blue;
    red.width = red.height = blue.width = blue.height = 1;
    red.rgb = {255, 0, 0};
    blue.rgb = {0, 0, 255};
    ASSERT_TRUE(WritePng((dir / "m-WOOD.png").string(), red));
    ASSERT_TRUE(WriteBmp((dir / "wood.bmp").string(), blue));
    WriteBytes(dir / "m.3ds", TexturedStrip({"M-WOOD.PNG", "WOOD.BMP"}));
    const RunResult run = RunHost("--gltf out --copy-textures m.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const json written = json::parse(ReadText(dir / "out" / "m.gltf"));
    ASSERT_EQ(written["images"].size(), 2u);
    EXPECT_EQ(written["images"][0]["uri"], "m-WOOD.png");
    EXPECT_EQ(written["images"][1]["uri"], "m-WOOD-2.png");
    EXPECT_EQ(LoadImage((dir / "out" / "m-WOOD.png").string()).rgb, red.rgb);
    EXPECT_EQ(LoadImage((dir / "out" / "m-WOOD-2.png").string()).rgb, blue.rgb);
    ExpectValid({dir / "out" / "m.gltf"}, dir);
}

// A name that must be encoded in a URI: the .bin keeps the model's name.
TEST(GltfExport, BufferNamedAfterTheModel) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "my model #1.3ds", TwoObjects());
    const Export e = RunExport(dir, "my model #1.3ds", false);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.written["buffers"][0]["uri"], "my%20model%20%231.bin");
    EXPECT_EQ(fs::file_size(dir / "out" / "my model #1.bin"), e.written["buffers"][0]["byteLength"].get<size_t>());
    // The validator decodes the URI and reads the buffer through it (Assimp
    // does not decode URIs, so it cannot follow this one).
    ExpectValid({e.file}, dir);
}

// The JSON chunk of a .glb.
json GlbJson(const fs::path& file) {
    const std::string bytes = ReadText(file);
    if (bytes.size() < 20) return json();
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const uint32_t length = byte(12) | byte(13) << 8 | byte(14) << 16 | byte(15) << 24;
    return json::parse(bytes.substr(20, length));
}

// A .glb embeds each texture file once: two names that lead to one PNG (DOS
// paths of their own, another letter case) share its image and texture,
// embedded as the file's own bytes; a third name, of a BMP, has its own.
TEST(GltfExport, GlbSharesTheImageOfNamesForOneFile) {
    const fs::path dir = TestDirectory();
    Image image;
    image.width = image.height = 2;
    image.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_TRUE(WritePng((dir / "paint.png").string(), image));
    ASSERT_TRUE(WriteBmp((dir / "wood.bmp").string(), image));
    const char* textures[] = {"C:\\MAPS\\PAINT.PNG", "D:\\OLD\\paint.png", "WOOD.BMP"};
    Bytes editor;
    for (int i = 0; i < 3; ++i) {
        const Bytes material = Material(MaterialName("M" + std::to_string(i)), Diffuse(ColourB(200, 40, 20)),
                                        TextureMap(MapFilename(textures[i])));
        editor.insert(editor.end(), material.begin(), material.end());
    }
    const Bytes mesh =
        Object("strip", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}),
                                MappingCoords({{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}, {0, 1}}),
                                Faces({{0, 1, 2, 0}, {1, 3, 2, 0}, {2, 3, 4, 0}}, FaceMaterial("M0", {0}),
                                      FaceMaterial("M1", {1}), FaceMaterial("M2", {2}))));
    editor.insert(editor.end(), mesh.begin(), mesh.end());
    WriteBytes(dir / "shared.3ds", Main(Editor(editor)));

    const Export e = RunExport(dir, "shared.3ds", true);
    ASSERT_TRUE(e.ok);
    ExpectReadBack(e);
    ExpectValid({e.file}, dir);
    const json written = GlbJson(e.file);
    ASSERT_EQ(written["images"].size(), 2u) << written.dump(2);
    ASSERT_EQ(written["textures"].size(), 2u);
    const json& materials = written["materials"];
    ASSERT_EQ(materials.size(), 3u);
    auto textureOf = [&](size_t m) { return materials[m]["pbrMetallicRoughness"]["baseColorTexture"]["index"]; };
    EXPECT_EQ(textureOf(0), textureOf(1));
    EXPECT_NE(textureOf(0), textureOf(2));
    // The shared image is the PNG file itself.
    const json& png = written["images"][written["textures"][textureOf(0).get<size_t>()]["source"].get<size_t>()];
    EXPECT_EQ(png["mimeType"], "image/png");
    const json& view = written["bufferViews"][png["bufferView"].get<size_t>()];
    const std::string glb = ReadText(e.file);
    const size_t bin = 20 + written.dump().size();
    const size_t start = bin + (4 - bin % 4) % 4 + 8 + view.value("byteOffset", size_t{0});
    EXPECT_EQ(glb.substr(start, view["byteLength"].get<size_t>()), ReadText(dir / "paint.png"));
}

// A file of the export that cannot be written (a folder stands in its
// place) is named with the reason, and the run fails with status 2; the
// other file of a .gltf and .bin is not put in place either.
TEST(GltfExport, NamesTheFileItCannotWrite) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "model.3ds", TwoObjects());
    for (const char* blocked : {"model.gltf", "model.bin", "model.glb"}) {
        SCOPED_TRACE(blocked);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out" / blocked);
        const bool glb = fs::path(blocked).extension() == ".glb";
        const RunResult run = RunHost(std::string("--summary --gltf out ") + (glb ? "--glb " : "") + "model.3ds", dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "ruvhost: cannot write " + (fs::path("out") / blocked).string() + ": Is a directory\n");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{blocked});
    }
}

// A texture that cannot be copied beside the .gltf (the copy runs past a
// file-size limit, as onto a full disk) fails the export, named in one
// line with the system's reason, with status 2.
TEST(GltfExport, NamesTheTextureItCannotCopy) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit)";
#else
    const fs::path dir = TestDirectory();
    Image image;
    image.width = image.height = 96;
    image.rgb.resize(96 * 96 * 3);
    uint32_t noise = 1;
    for (uint8_t& byte : image.rgb) byte = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(WritePng((dir / "paint.png").string(), image));
    ASSERT_GT(fs::file_size(dir / "paint.png"), 16000u);
    WriteBytes(dir / "m.3ds", TexturedStrip({"PAINT.PNG"}));
    const RunResult run = RunHostLimited("--summary --gltf out --copy-textures m.3ds", dir, RLIMIT_FSIZE, 8192, true);
    EXPECT_EQ(run.status, 2);
    const std::string says = "ruvhost: cannot copy " + (fs::path(".") / "paint.png").string() + " to " +
                             (fs::path("out") / "paint.png").string() + ": File too large";
    EXPECT_EQ(run.err.rfind(says, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Nothing half copied is left: no copy, no temporary.
    std::vector<std::string> left;
    if (fs::is_directory(dir / "out"))
        for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in out/";
#endif
}

// Peak resident memory of one run of ruvhost in dir, in kB, from the
// resource use the kernel reports for it; -1 when it did not exit with 0.
long PeakKilobytes(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {RUVHOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "peak_out.txt").string();
    std::fflush(nullptr);  // else the child writes what this process has buffered
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(out.c_str(), "a", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// The export's memory grows with the scene, not with the number of glTF
// objects it makes: for a file of 20,000 materials, each used by one face
// (a primitive, a material, four accessors and buffer views each), the
// export adds to ruvhost's peak no more than importing the scene adds to
// that of a run on a file of one face. Holding tinygltf's model of the
// document and its JSON took about 15 times that.
TEST(GltfExport, MemoryGrowsWithTheSceneNotItsObjects) {
#ifdef GLTF_SANITIZED_BUILD
    GTEST_SKIP() << "sanitizer build: shadow memory and the allocator's quarantine make peak memory no measure of the "
                    "export; the release build measures it";
#endif
    const fs::path dir = TestDirectory();
    constexpr int kMaterials = 20000;
    Bytes materials, faceMaterials;
    std::vector<fixture::Point> points;
    std::vector<fixture::Tri> faces;
    for (int i = 0; i < kMaterials; ++i) {
        const std::string name = "M" + std::to_string(i);
        const Bytes m = Material(MaterialName(name), Diffuse(ColourB(200, static_cast<uint8_t>(i), 50)));
        const Bytes f = FaceMaterial(name, {static_cast<uint16_t>(i)});
        materials.insert(materials.end(), m.begin(), m.end());
        faceMaterials.insert(faceMaterials.end(), f.begin(), f.end());
        faces.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2), 0});
    }
    for (int i = 0; i < kMaterials + 2; ++i)
        points.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), std::sin(static_cast<float>(i))});
    const Bytes mesh = Object("many", TriMesh(Vertices(points), Faces(faces, faceMaterials)));
    materials.insert(materials.end(), mesh.begin(), mesh.end());
    WriteBytes(dir / "many.3ds", Main(Editor(materials)));
    WriteBytes(
        dir / "one.3ds",
        Main(Editor(Object("one", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{0, 1, 2, 0}}))))));

    const long small = PeakKilobytes(dir, {"--summary", "one.3ds"});
    const long scene = PeakKilobytes(dir, {"--summary", "many.3ds"});
    ASSERT_GT(small, 0);
    ASSERT_GT(scene, small);
    for (bool glb : {false, true}) {
        std::vector<std::string> args = {"--summary", "--gltf", "out", "many.3ds"};
        if (glb) args.push_back("--glb");
        const long exported = PeakKilobytes(dir, args);
        ASSERT_GT(exported, 0);
        std::printf("%s: peak %ld kB for one face, %ld kB for the scene, %ld kB exporting it\n", glb ? ".glb" : ".gltf",
                    small, scene, exported);
        EXPECT_LE(exported - scene, scene - small) << (glb ? ".glb" : ".gltf");
    }
}

// Under the sanitizers the exports are made and validated, and the
// comparison with the import, which takes a minute there (the --json --full
// of every file parsed unoptimised), is left to the release build.
TEST(GltfExport, CorpusFilesThatImportAreValidAndReadBack) {
    const fs::path corpus = CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
#ifdef GLTF_SANITIZED_BUILD
    const bool readBack = false;
    std::printf("sanitizer build: the corpus exports are validated; the release build reads them back\n");
#else
    const bool readBack = true;
#endif
    const fs::path dir = TestDirectory();
    std::vector<fs::path> files;  // .gltf and .glb of each file that imports
    size_t importing = 0, index = 0;
    for (const fs::path& file : CorpusFiles(corpus)) {
        SCOPED_TRACE(file.string());
        const bool complete = HoldsCompleteMainChunk(file);
        importing += complete;
        // Each file gets a folder of its own: corpus files share names.
        const std::string out = "out/" + std::to_string(index++);
        for (bool glb : {false, true}) {
            const Export e = RunExport(dir, file.string(), glb, out, readBack);
            EXPECT_EQ(e.ok, complete);
            if (!e.ok) continue;
            if (readBack) ExpectReadBack(e);
            files.push_back(e.file);
        }
    }
    ExpectValid(files, dir);
    std::printf("corpus: %zu of %zu files that import exported as .gltf and .glb and validated%s\n", files.size() / 2,
                importing, readBack ? ", and read back" : "");
    EXPECT_EQ(files.size(), 2 * importing);
    EXPECT_GT(files.size(), 0u);
}

}  // namespace
}  // namespace hosttest
