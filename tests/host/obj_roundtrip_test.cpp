// --obj: the exported OBJ/MTL read back by another tool (Assimp) gives the
// same objects, faces and vertex positions as the import itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// A face corner: x, y, z and, when the OBJ has mapping coordinates for it,
// u and v (0 and 0 otherwise).
using Position = std::array<float, 5>;

struct MeshCounts {
    std::string name;
    size_t faces = 0;
    // The position and mapping coordinate of every face corner: Assimp
    // reads OBJ faces into one vertex per corner, so these are its vertices.
    std::vector<Position> positions;
};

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
        for (const auto& face : mesh["faces"]) {
            bool valid = true;
            for (const auto& corner : face)
                valid = valid && corner.get<int64_t>() < static_cast<int64_t>(vertices.size());
            if (!valid) continue;  // left out of the export
            ++m.faces;
            for (const auto& corner : face) {
                const auto& v = vertices[corner.get<size_t>()];
                Position p{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), 0, 0};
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
            for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                Position p{mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z, 0, 0};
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
        auto it = std::lower_bound(theirs.begin(), theirs.end(),
                                   Position{p[0] - slack, -INFINITY, -INFINITY, -INFINITY, -INFINITY});
        bool found = false;
        for (; it != theirs.end() && (*it)[0] <= p[0] + slack; ++it) {
            auto k = static_cast<size_t>(it - theirs.begin());
            bool same = !used[k];
            for (size_t c = 0; c < p.size() && same; ++c) same = Near(p[c], (*it)[c]);
            if (same) {
                used[k] = found = true;
                break;
            }
        }
        ASSERT_TRUE(found) << "no match for (" << p[0] << ", " << p[1] << ", " << p[2] << ") at (" << p[3] << ", "
                           << p[4] << ")";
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
    // Smoothing group 0 is no group; any other mask is its number.
    EXPECT_NE(obj.find("\ns off\nf "), std::string::npos);
    EXPECT_NE(obj.find("\ns 4294967295\nf "), std::string::npos);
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
