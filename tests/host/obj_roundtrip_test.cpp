// --obj: the exported OBJ/MTL read back by another tool (Assimp) gives the
// same objects, faces, vertex positions, mapping coordinates and normals as
// the import itself; textures are named as found, or copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include "host/image_io.h"
#include "host/kit/normals.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// A face corner: x, y, z; when the OBJ has mapping coordinates for it, u
// and v (0 and 0 otherwise); its normal.
using Position = std::array<float, 8>;

struct MeshCounts {
    std::string name;
    size_t faces = 0;
    // The position and mapping coordinate of every face corner: Assimp
    // reads OBJ faces into one vertex per corner, so these are its vertices.
    std::vector<Position> positions;
};

// JSON has no NaN or infinity: ruvhost writes null for them.
float FloatOf(const nlohmann::json& value) {
    return value.is_null() ? std::numeric_limits<float>::quiet_NaN() : value.get<float>();
}

// The meshes with faces, from ruvhost's own --json --full of the file.
std::vector<MeshCounts> FromJson(const std::string& text) {
    std::vector<MeshCounts> out;
    auto document = nlohmann::json::parse(text);
    for (const auto& mesh : document["files"][0]["meshes"]) {
        const auto& vertices = mesh["vertices"];
        const auto& uvs = mesh["mappingCoords"];
        // The export writes mapping coordinates only for a mesh that has
        // one for every vertex.
        const bool withUv = !vertices.empty() && uvs.size() >= vertices.size();
        MeshCounts m;
        m.name = mesh["name"].get<std::string>();
        // The normals the export should carry, from the smoothing groups.
        MeshSnapshot snapshot;
        for (const auto& v : vertices) snapshot.vertices.push_back({FloatOf(v[0]), FloatOf(v[1]), FloatOf(v[2])});
        for (const auto& face : mesh["faces"])
            snapshot.faces.push_back({face[0].get<int32_t>(), face[1].get<int32_t>(), face[2].get<int32_t>()});
        snapshot.smoothingGroups = mesh["smoothingGroups"].get<std::vector<uint32_t>>();
        snapshot.hasSmoothingGroups = !snapshot.smoothingGroups.empty();
        const MeshNormals normals = ComputeNormals(snapshot, Welding::ByIndex);
        size_t f = 0;
        for (const auto& face : mesh["faces"]) {
            const size_t thisFace = f++;
            bool valid = true;
            for (const auto& corner : face)
                valid = valid && corner.get<int64_t>() < static_cast<int64_t>(vertices.size());
            if (!valid) continue;  // left out of the export
            ++m.faces;
            int k = 0;
            for (const auto& corner : face) {
                const auto& v = vertices[corner.get<size_t>()];
                const auto& n = normals.normals[normals.Corner(thisFace, k++)];
                Position p{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), 0, 0, n[0], n[1], n[2]};
                if (withUv) {
                    p[3] = uvs[corner.get<size_t>()][0].get<float>();
                    p[4] = uvs[corner.get<size_t>()][1].get<float>();
                }
                m.positions.push_back(p);
            }
        }
        if (m.faces) out.push_back(std::move(m));
    }
    return out;
}

// The objects Assimp finds in the OBJ: one node per object, holding one
// mesh per material used.
std::vector<MeshCounts> FromAssimp(const aiScene& scene) {
    std::vector<MeshCounts> out;
    for (unsigned n = 0; n < scene.mRootNode->mNumChildren; ++n) {
        const aiNode& node = *scene.mRootNode->mChildren[n];
        MeshCounts m;
        m.name = node.mName.C_Str();
        for (unsigned k = 0; k < node.mNumMeshes; ++k) {
            const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
            m.faces += mesh.mNumFaces;
            EXPECT_TRUE(mesh.HasNormals()) << m.name;
            for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                Position p{mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z, 0, 0, 0, 0, 0};
                if (mesh.HasNormals()) {
                    p[5] = mesh.mNormals[v].x;
                    p[6] = mesh.mNormals[v].y;
                    p[7] = mesh.mNormals[v].z;
                }
                if (mesh.HasTextureCoords(0)) {
                    p[3] = mesh.mTextureCoords[0][v].x;
                    p[4] = mesh.mTextureCoords[0][v].y;
                }
                m.positions.push_back(p);
            }
        }
        if (m.faces) out.push_back(std::move(m));
    }
    return out;
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(a)); }

// The two lists hold the same positions, each matched once, allowing for
// the last bits of the decimal conversion (Assimp's parser does not always
// round to nearest).
void ExpectSamePositions(std::vector<Position> ours, std::vector<Position> theirs) {
    ASSERT_EQ(ours.size(), theirs.size()) << "vertices";
    std::sort(theirs.begin(), theirs.end());
    std::vector<bool> used(theirs.size(), false);
    for (const Position& p : ours) {
        const float slack = 1e-5f * std::max(1.0f, std::fabs(p[0]));
        auto it = std::lower_bound(
            theirs.begin(), theirs.end(),
            Position{p[0] - slack, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY});
        // Of the unused candidates that match, the closest: corners at one
        // place often have normals a few millionths apart, which the first
        // match would mix up.
        size_t best = SIZE_MAX;
        float bestDistance = INFINITY;
        for (; it != theirs.end() && (*it)[0] <= p[0] + slack; ++it) {
            auto k = static_cast<size_t>(it - theirs.begin());
            bool same = !used[k];
            float distance = 0;
            for (size_t c = 0; c < p.size() && same; ++c) {
                same = Near(p[c], (*it)[c]);
                distance = std::max(distance, std::fabs(p[c] - (*it)[c]) / std::max(1.0f, std::fabs(p[c])));
            }
            if (same && distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        const bool found = best != SIZE_MAX;
        if (found) used[best] = true;
        ASSERT_TRUE(found) << "no match for (" << p[0] << ", " << p[1] << ", " << p[2] << ") at (" << p[3] << ", "
                           << p[4] << ") with normal (" << p[5] << ", " << p[6] << ", " << p[7] << ")";
    }
}

void ExpectSameMeshes(const std::vector<MeshCounts>& ours, const std::vector<MeshCounts>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size()) << "meshes with faces";
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(ours[i].name);
        EXPECT_EQ(ours[i].faces, theirs[i].faces);
        ExpectSamePositions(ours[i].positions, theirs[i].positions);
    }
}

// Runs --obj and --json --full on file (in dir) and compares the two.
// Returns false when ruvhost did not import the file.
bool RoundTrip(const fs::path& dir, const std::string& file, const std::string& stem, Assimp::Importer& importer,
               const aiScene** sceneOut = nullptr) {
    RunResult run = RunHost("--json --full --obj out " + Quote(file), dir);
    if (run.status != 0) return false;
    const fs::path obj = dir / "out" / (stem + ".obj");
    EXPECT_TRUE(fs::exists(dir / "out" / (stem + ".mtl")));
    const aiScene* scene = importer.ReadFile(obj.string(), 0);
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (!scene) return true;
    ExpectSameMeshes(FromJson(run.out), FromAssimp(*scene));
    if (sceneOut) *sceneOut = scene;
    return true;
}

TEST(ObjExport, FixtureReadsBackThroughAssimp) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "two_objects.3ds", TwoObjects());
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    ASSERT_TRUE(RoundTrip(dir, "two_objects.3ds", "two_objects", importer, &scene));
    ASSERT_NE(scene, nullptr);

    // Object names, and the window's two materials as two meshes.
    std::vector<MeshCounts> objects = FromAssimp(*scene);  // the camera has no faces
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "Wall");
    EXPECT_EQ(objects[1].name, "Window");
    EXPECT_EQ(scene->mRootNode->mChildren[1]->mNumMeshes, 2u);

    // The materials: colours, shininess, opacity and texture survive.
    const aiMaterial* brick = nullptr;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        if (std::string(name.C_Str()) == "Brick") brick = scene->mMaterials[i];
    }
    ASSERT_NE(brick, nullptr);
    aiColor3D diffuse, ambient;
    ASSERT_EQ(brick->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), aiReturn_SUCCESS);
    EXPECT_NEAR(diffuse.r, 180 / 255.0, 1e-6);
    EXPECT_NEAR(diffuse.g, 60 / 255.0, 1e-6);
    EXPECT_NEAR(diffuse.b, 30 / 255.0, 1e-6);
    ASSERT_EQ(brick->Get(AI_MATKEY_COLOR_AMBIENT, ambient), aiReturn_SUCCESS);
    EXPECT_NEAR(ambient.r, 40 / 255.0, 1e-6);
    float opacity = 0, shininess = 0;
    ASSERT_EQ(brick->Get(AI_MATKEY_OPACITY, opacity), aiReturn_SUCCESS);
    EXPECT_NEAR(opacity, 0.75, 1e-6);
    ASSERT_EQ(brick->Get(AI_MATKEY_SHININESS, shininess), aiReturn_SUCCESS);
    EXPECT_EQ(shininess, 64.0f);  // 50 percent times 1.27, rounded
    aiString texture;
    ASSERT_EQ(brick->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
    EXPECT_STREQ(texture.C_Str(), "BRICK.PNG");

    // Coordinates of -0 (the host's z of every vertex at the file's y = 0)
    // are written as 0.
    const std::string obj = ReadText(dir / "out" / "two_objects.obj");
    EXPECT_EQ(obj.find(" -0 "), std::string::npos);
    EXPECT_EQ(obj.find(" -0\n"), std::string::npos);
    EXPECT_NE(obj.find("\nv 2 1 0\n"), std::string::npos);

    // Mapping coordinates came along with the wall.
    const aiNode& wall = *scene->mRootNode->mChildren[0];
    ASSERT_EQ(wall.mNumMeshes, 1u);
    EXPECT_TRUE(scene->mMeshes[wall.mMeshes[0]]->HasTextureCoords(0));
}

// Faces naming missing vertices are left out; everything else reads back.
TEST(ObjExport, OddCasesReadBack) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "odd.3ds", OddCases());
    Assimp::Importer importer;
    ASSERT_TRUE(RoundTrip(dir, "odd.3ds", "odd", importer));
    const std::string obj = ReadText(dir / "out" / "odd.obj");
    EXPECT_NE(obj.find("# 1 faces left out"), std::string::npos);
    // Material names as written, in UTF-8; only white space, which ends an
    // OBJ name, is replaced.
    const std::string mtl = ReadText(dir / "out" / "odd.mtl");
    EXPECT_NE(mtl.find("newmtl Caf\xC3\xA9\n"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("newmtl Say_\"hi\"\n"), std::string::npos) << mtl;
    EXPECT_NE(obj.find("usemtl Caf\xC3\xA9\n"), std::string::npos);
    // Smoothing group 0 is no group; a mask of all 32 groups is written as
    // its lowest, group 1: OBJ has no number for a set of groups.
    EXPECT_NE(obj.find("\ns off\nf "), std::string::npos);
    EXPECT_NE(obj.find("\ns 1\nf "), std::string::npos);
    EXPECT_EQ(obj.find("\ns 4294967295"), std::string::npos);
}

// Three faces meet at the origin at right angles, in groups 1, 1 and 2, and
// 2: the middle one smooths with both others, which do not smooth with each
// other. The normals read back say so, although each face's s line can name
// one group only.
TEST(ObjExport, FaceInSeveralSmoothingGroupsKeepsItsNormals) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "corner.3ds",
               Main(Editor(Object("Corner",
                                  TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
                                          Faces({{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 1, 0}}, Smoothing({1, 3, 2})))))));
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    ASSERT_TRUE(RoundTrip(dir, "corner.3ds", "corner", importer, &scene));
    ASSERT_NE(scene, nullptr);
    const std::string obj = ReadText(dir / "out" / "corner.obj");
    EXPECT_NE(obj.find("\ns 1\nf "), std::string::npos);
    EXPECT_NE(obj.find("\ns 2\nf "), std::string::npos);
    EXPECT_EQ(obj.find("\ns 3"), std::string::npos);

    // The file's faces face +z, +x and +y, which the host's axes (x, z, -y)
    // turn into +y, +x and -z. At the origin: the sums of the first two, of
    // all three and of the last two.
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh& mesh = *scene->mMeshes[0];
    ASSERT_TRUE(mesh.HasNormals());
    std::vector<std::array<float, 3>> atOrigin;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
        if (mesh.mVertices[v].Length() == 0)
            atOrigin.push_back({mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z});
    const float h = 1 / std::sqrt(2.0f), t = 1 / std::sqrt(3.0f);
    const std::array<float, 3> wanted[3] = {{h, h, 0}, {t, t, -t}, {h, 0, -h}};
    ASSERT_EQ(atOrigin.size(), 3u);
    for (const auto& w : wanted)
        EXPECT_TRUE(std::any_of(
            atOrigin.begin(), atOrigin.end(),
            [&](const std::array<float, 3>& n) { return Near(n[0], w[0]) && Near(n[1], w[1]) && Near(n[2], w[2]); }))
            << "no normal (" << w[0] << ", " << w[1] << ", " << w[2] << ") at the origin";
}

// map_Kd names the texture file found beside the 3DS file (any letter case,
// the stored DOS path dropped) relative to the OBJ's folder; with
// --copy-textures, a copy beside the OBJ, never overwriting another file of
// that name. A texture not found keeps its stored file name, with a note.
TEST(ObjExport, TexturesNamedAsFound) {
    const fs::path dir = TestDirectory();
    fs::create_directories(dir / "models");
    WriteBytes(dir / "models" / "square.3ds", FrontSquare("C:\\MAPS\\BRICK.PNG"));
    Image texture;
    texture.width = texture.height = 2;
    texture.rgb.assign(12, 200);
    ASSERT_TRUE(WritePng((dir / "models" / "brick.png").string(), texture));
    fs::create_directories(dir / "full");
    WriteBytes(dir / "full" / "brick.png", {1, 2, 3});  // another model's file of that name

    struct Case {
        const char* options;
        const char* outDir;
        const char* mapKd;  // what the mtl names, relative to outDir
    } cases[] = {
        {"", "out", "../models/brick.png"},
        {"--copy-textures", "copies", "brick.png"},
        {"--copy-textures", "full", "brick-2.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " into " + c.outDir);
        RunResult run = RunHost(std::string(c.options) + " --obj " + c.outDir + " models/square.3ds", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string mtl = ReadText(dir / c.outDir / "square.mtl");
        EXPECT_NE(mtl.find(std::string("\nmap_Kd ") + c.mapKd + "\n"), std::string::npos) << mtl;
        EXPECT_EQ(ReadText(dir / c.outDir / c.mapKd), ReadText(dir / "models" / "brick.png"));
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile((dir / c.outDir / "square.obj").string(), 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        aiString path;
        bool named = false;
        for (unsigned i = 0; i < scene->mNumMaterials; ++i)
            named = named || (scene->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &path) == aiReturn_SUCCESS &&
                              std::string(path.C_Str()) == c.mapKd);
        EXPECT_TRUE(named);
    }
    EXPECT_EQ(ReadText(dir / "full" / "brick.png"), std::string("\x01\x02\x03"));

    fs::remove(dir / "models" / "brick.png");
    RunResult run = RunHost("--obj missing models/square.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string mtl = ReadText(dir / "missing" / "square.mtl");
    EXPECT_NE(mtl.find("\nmap_Kd BRICK.PNG\n"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("not found"), std::string::npos) << mtl;
}

// OBJ names are one word: names that become the same word are numbered,
// each number going on from the last one its name took, past a name that
// the file itself gives.
TEST(ObjExport, MaterialNamesMadeUnique) {
    const fs::path dir = TestDirectory();
    const char* names[] = {"a b", "a_b", "a#b", "a_b_2", "a\tb"};
    Bytes materials, uses;
    std::vector<Tri> faces;
    for (uint16_t i = 0; i < 5; ++i) {
        materials = Join(materials, Material(MaterialName(names[i]), Diffuse(ColourB(10, 20, 30))));
        uses = Join(uses, FaceMaterial(names[i], {i}));
        faces.push_back({0, 1, 2, 0});
    }
    WriteBytes(
        dir / "names.3ds",
        Main(Editor(materials, Object("o", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces(faces, uses))))));
    RunResult run = RunHost("--obj out names.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string newmtl, usemtl;
    std::istringstream mtl(ReadText(dir / "out" / "names.mtl")), obj(ReadText(dir / "out" / "names.obj"));
    for (std::string line; std::getline(mtl, line);)
        if (line.rfind("newmtl ", 0) == 0) newmtl += line.substr(7) + " ";
    for (std::string line; std::getline(obj, line);)
        if (line.rfind("usemtl ", 0) == 0) usemtl += line.substr(7) + " ";
    EXPECT_EQ(newmtl, "a_b a_b_2 a_b_3 a_b_2_2 a_b_4 ");
    EXPECT_EQ(usemtl, newmtl);
}

// Mapping coordinates are numbered on across the meshes: a mesh with more
// of them than vertices moves the next mesh's numbers by all it wrote.
TEST(ObjExport, MappingCoordinatesOfLaterMeshesReadBack) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "uv.3ds",
               Main(Editor(Object("first", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                   MappingCoords({{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}}),
                                                   Faces({{0, 1, 2, 0}}))),
                           Object("second", TriMesh(Vertices({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}),
                                                    MappingCoords({{0.25f, 0.75f}, {0.125f, 0.375f}, {1, 1}}),
                                                    Faces({{0, 1, 2, 0}}))))));
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    ASSERT_TRUE(RoundTrip(dir, "uv.3ds", "uv", importer, &scene));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->mNumMeshes, 2u);
    EXPECT_TRUE(scene->mMeshes[1]->HasTextureCoords(0));
}

TEST(ObjExport, CorpusFilesThatImportReadBack) {
    const fs::path corpus = CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const std::vector<fs::path> files = CorpusFiles(corpus);
    const fs::path dir = TestDirectory();
    size_t importing = 0, checked = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const bool complete = HoldsCompleteMainChunk(file);
        importing += complete;
        Assimp::Importer importer;
        const bool read = RoundTrip(dir, file.string(), file.stem().string(), importer);
        EXPECT_EQ(read, complete);
        checked += read;
    }
    std::printf("corpus: %zu of %zu files imported and read back\n", checked, files.size());
    // Every file that imports was read back, not merely some.
    EXPECT_EQ(checked, importing);
    EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace hosttest
