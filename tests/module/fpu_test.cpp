// Results do not follow the caller's floating-point rounding mode: a host may
// import with any mode set, and gets the bits it gets with round-to-nearest.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "tests/support/host_session.h"

using namespace fixture;

namespace {

// Every value the scene hands out, as bits, in the order the host reads them.
std::vector<uint32_t> SceneBits(HostScene* scene) {
    std::vector<uint32_t> out;
    // Marks a failed import with one word. A real scene cannot look like it: without meshes the
    // list is empty, and one mesh alone adds six bounds.
    if (!scene) return {0xDEADu};
    // Bits are compared because float equality would take 0.0 and -0.0 as the same and a NaN as
    // different from itself.
    auto put = [&](float f) { out.push_back(std::bit_cast<uint32_t>(f)); };
    for (int32_t i = 0; i < scene->GetMeshCount(); ++i) {
        HostMesh* mesh = scene->GetMesh(i);
        float bounds[6];
        mesh->GetBounds(bounds);
        for (float b : bounds) put(b);
        const Vertex* v = mesh->GetVertices();
        for (int32_t k = 0; k < mesh->GetVertexCount(); ++k) put(v[k].x), put(v[k].y), put(v[k].z);
        const MappingCoord* uv = mesh->GetMappingCoords();
        for (int32_t k = 0; k < mesh->GetMappingCoordCount(); ++k) put(uv[k].u), put(uv[k].v);
        for (int32_t m = 0; m < mesh->GetMaterialCount(); ++m) {
            HostMaterial* material = mesh->GetMaterial(static_cast<uint32_t>(m));
            if (!material) continue;
            // Filled first so that the words pushed below have a defined value even if a getter
            // reports an absent colour and writes nothing.
            float rgb[3] = {-1, -1, -1};
            material->GetAmbient(rgb), put(rgb[0]), put(rgb[1]), put(rgb[2]);
            material->GetDiffuse(rgb), put(rgb[0]), put(rgb[1]), put(rgb[2]);
            material->GetSpecular(rgb), put(rgb[0]), put(rgb[1]), put(rgb[2]);
            int32_t shininess = -1;
            material->GetShininess(&shininess);
            out.push_back(static_cast<uint32_t>(shininess));
            put(material->GetTransparency());
        }
    }
    return out;
}

std::vector<uint32_t> ImportedBits(const Bytes& file, int mode) {
    HostSession session;
    // Set after the session is built, so the mode covers the import alone.
    std::fesetround(mode);
    HostScene* scene = session.Import(file);
    // Restored before the scene is read, so a difference in the bits comes from the import, and
    // later tests do not inherit the mode.
    std::fesetround(FE_TONEAREST);
    return SceneBits(scene);
}

// Materials whose values round differently in every mode but the nearest:
// byte colours, percentages times 1.27 and 0.01, halves and thirds.
Bytes RoundingFixture() {
    Bytes materials;
    const float percents[] = {100.0f, 50.0f, 10.0f, 33.3f, 66.7f, 12.5f, 99.9f, 1e-3f, 7.77f, 0.5f};
    for (int i = 0; i < 10; ++i) {
        // Runs from 3 to 228, so b + 1 reaches at most 229 and 254 - b at least 26, and the casts
        // lose nothing.
        auto b = static_cast<uint8_t>(i * 25 + 3);
        std::string name = "m" + std::to_string(i);
        // Transparency walks the percentages backwards, so each of them is scaled both ways: m0
        // has shininess 100 and transparency 0.5, m9 the reverse.
        Concat(materials,
               Material(MaterialName(name), Ambient(ColourB(b, static_cast<uint8_t>(b + 1), 255)),
                        Diffuse(ColourB(1, 51, static_cast<uint8_t>(254 - b))), Specular(ColourBGamma(b, 77, 200)),
                        Shininess(PercentF(percents[i])), Transparency(PercentF(percents[9 - i]))));
        // The integer variants run from 1 to 100 for shininess and from 2 to 83 for transparency.
        Concat(materials, Material(MaterialName(name + "i"), Shininess(PercentI(static_cast<uint16_t>(i * 11 + 1))),
                                   Transparency(PercentI(static_cast<uint16_t>(i * 9 + 2)))));
    }
    // SceneBits reaches a material only through a mesh, so each of the 20 needs a face-material
    // block. They may all list face 0, as only the mesh's material list matters here.
    Bytes faceMaterials;
    for (int i = 0; i < 10; ++i) {
        Concat(faceMaterials, FaceMaterial("m" + std::to_string(i), {0}));
        Concat(faceMaterials, FaceMaterial("m" + std::to_string(i) + "i", {0}));
    }
    return Main(Editor(materials, Object("tri", TriMesh(Vertices({{0.1f, 0.2f, 0.3f}, {1, 0, 0}, {0, 1, 0}}),
                                                        Faces({{0, 1, 2, 0}}, faceMaterials)))));
}

// Round-to-nearest is missing because it gives the reference.
constexpr int Modes[] = {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

}  // namespace

TEST(FpuModes, FixtureImportsTheSameInEveryRoundingMode) {
    const Bytes file = RoundingFixture();
    const std::vector<uint32_t> nearest = ImportedBits(file, FE_TONEAREST);
    // Guards against an empty comparison, since a failed import would agree with itself in every
    // mode. The fixture should give 6 bounds, 9 vertex values and 20 * 11 material words, 235 in
    // all.
    ASSERT_GT(nearest.size(), 100u);
    for (int mode : Modes) EXPECT_EQ(ImportedBits(file, mode), nearest) << "rounding mode " << mode;
}

TEST(FpuModes, CorpusImportsTheSameInEveryRoundingMode) {
    const std::filesystem::path corpus = std::filesystem::path(IMPORT3DS_SOURCE_DIR) / ".." / "shared" / "corpus";
    // The corpus is optional, so its absence skips the test instead of failing it.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus << "; nothing to compare";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().filename() == "SOURCES.tsv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The additional parentheses keep this from being parsed as a function declaration.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<uint32_t> nearest = ImportedBits(file, FE_TONEAREST);
        // A corpus file that cannot be imported still counts: it must then fail in every mode.
        for (int mode : Modes) EXPECT_EQ(ImportedBits(file, mode), nearest) << entry.path() << " mode " << mode;
        ++files;
    }
    // A corpus folder that exists but holds no files must not pass as tested.
    EXPECT_GT(files, 0);
}
