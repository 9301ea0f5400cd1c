// The canonical dump writer against what it must reproduce:
//   - its float text against the JSON library's, for a few million chosen
//     and random patterns (all 2^32 are canonical_float_exhaustive's job);
//   - its texture table against ruvhost's handle rule;
//   - whole documents for scenes made up in code, against ruvhost_lib's
//     ReadScene and FormatJson, including the order of every call the walk
//     makes on the scene's interfaces;
//   - whole documents for real files through the built module, against the
//     ruvhost executable's --json --full: the bundled sample, small fixtures,
//     failing and missing files, and every file of the shared corpus.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "host/json_output.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"
#include "host/kit/scene_snapshot.h"
#include "tests/host/host_fixtures.h"
#include "tests/windows/msvc_host/canonical_dump.h"
#include "tests/windows/msvc_host/float_reference.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Floats.

std::string CanonicalText(float value) {
    // FormatFloat does not terminate its text, so the length it returns is what bounds the string.
    // The header promises at most 15 characters, well inside this buffer.
    char text[32];
    return std::string(text, canonical::FormatFloat(value, text));
}

// Copying the bytes keeps the pattern exact and avoids reading a uint32_t through a float pointer,
// which the language does not allow.
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The inverse of FromBits. It tells apart values that compare equal: 0.0f gives 0 and -0.0f gives
// 0x80000000.
uint32_t ToBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Bit patterns that differ from the library's text; reports the first few.
size_t CountMismatches(const std::vector<uint32_t>& patterns) {
    size_t mismatches = 0;
    for (uint32_t bits : patterns) {
        const float value = FromBits(bits);
        const std::string mine = CanonicalText(value), library = ReferenceFloatText(value);
        if (mine == library) continue;
        // Only the first ten differences are printed, but the count goes on. With 12 wrong
        // patterns the log holds ten failures and the caller still gets 12.
        if (++mismatches <= 10)
            ADD_FAILURE() << std::hex << "pattern 0x" << bits << ": canonical " << mine << ", library " << library;
    }
    return mismatches;
}

// Both signs of each magnitude.
void AddBothSigns(std::vector<uint32_t>& out, uint32_t magnitude) {
    // magnitude must have its top bit clear. With the sign bit already set, the second push would
    // only repeat the first pattern.
    out.push_back(magnitude);
    out.push_back(magnitude | 0x80000000u);
}

// The loop covers all 256 values of the exponent field. Field 0 gives zero and subnormals, field
// 0xFF the infinities and NaNs, so the "null" text is compared here too. Each field adds 64 * 3
// magnitudes in both signs, 98304 patterns in total.
std::vector<uint32_t> PowersOfTwoAndExponentEdges() {
    std::vector<uint32_t> out;
    for (uint32_t field = 0; field <= 0xFF; ++field) {
        for (uint32_t m = 0; m < 64; ++m) {
            // The bottom of the binade: for field 127, m = 0 is 0x3F800000, which is 1.0, and m =
            // 1 is the next float above it.
            AddBothSigns(out, field << 23 | m);
            // The top of the binade: for field 127 and m = 0 this is 0x3FFFFFFF, the last float
            // below 2.0. Together with the line above, both neighbours of each power of two are
            // tried.
            AddBothSigns(out, field << 23 | (0x7FFFFFu - m));
            AddBothSigns(out, field << 23 | (0x400000u + m));  // the middle of the binade
        }
    }
    return out;
}

// With a zero exponent field a pattern m has the value m * 2^-149, so the patterns here are plain
// counts of the smallest float. The largest ones end at 0x7FFFFF, just below the first normal
// number.
std::vector<uint32_t> Subnormals() {
    std::vector<uint32_t> out;
    for (uint32_t m = 0; m < (1u << 20); ++m) AddBothSigns(out, m);                 // the smallest
    for (uint32_t m = 0x7FFFFFu - 4096; m <= 0x7FFFFFu; ++m) AddBothSigns(out, m);  // the largest
    return out;
}

// 2000 floats on each side of every power of ten a float reaches, where
// digit counts and the switch between plain and exponent form change.
std::vector<uint32_t> AroundPowersOfTen() {
    std::vector<uint32_t> out;
    // These are the powers that neither vanish nor overflow: 1e-46 would round to zero and 1e39 to
    // infinity.
    for (int k = -45; k <= 38; ++k) {
        // The pattern is widened to a signed 64-bit number so that stepping down from it can go
        // below zero without wrapping. 1e-45 has pattern 1, so d = -2000 gives -1999, which the
        // range test below drops.
        const auto centre = static_cast<int64_t>(ToBits(std::strtof(("1e" + std::to_string(k)).c_str(), nullptr)));
        for (int64_t d = -2000; d <= 2000; ++d) {
            const int64_t bits = centre + d;
            // Neighbouring patterns of positive floats are neighbouring values, so adding d moves
            // d floats away. The upper limit is the pattern of infinity, which keeps the set
            // finite.
            if (bits >= 0 && bits < 0x7F800000) AddBothSigns(out, static_cast<uint32_t>(bits));
        }
    }
    return out;
}

// Exact decimals with few digits, where shortest and nearest compete with
// ties: integers, halves, quarters ... up to 2^24, and short fractions.
std::vector<uint32_t> ShortDecimals() {
    std::vector<uint32_t> out;
    for (int i = 0; i <= 2000000; ++i) {
        AddBothSigns(out, ToBits(static_cast<float>(i)));
        // Adds 0, 0.25, 0.5 or 0.75 depending on i: 7 becomes 7 + 0.25 * 3 = 7.75. Integers up to
        // 2000000 need at most 21 of the 24 significant bits, so the sums are exact. When i is a
        // multiple of 4 the value repeats the one above, which costs time but does no harm.
        AddBothSigns(out, ToBits(static_cast<float>(i) + 0.25f * static_cast<float>(i % 4)));
    }
    // Thousandths from 0.001 to 100.0. Most have no exact binary form, so the shortest text must
    // recover the short decimal from the rounded float.
    for (int i = 1; i <= 100000; ++i) AddBothSigns(out, ToBits(static_cast<float>(i) / 1000.0f));
    // Steps of 64.125 reach about 12.8 million. Past 2^23 floats lie a whole unit apart, so the
    // later products are rounded rather than exact.
    for (uint32_t i = 0; i < 200000; ++i) AddBothSigns(out, ToBits(static_cast<float>(i) * 64.125f));
    return out;
}

std::vector<uint32_t> RandomPatterns() {
    // The fixed seed makes each run test the same patterns, so a failure can be repeated. The
    // generator yields full 32-bit values, which lets signs, NaNs and infinities turn up as well.
    std::mt19937 random(20240611u);
    std::vector<uint32_t> out(2000000);
    for (uint32_t& bits : out) bits = static_cast<uint32_t>(random());
    return out;
}

// A set is kept as a function rather than a vector, so its millions of patterns are built only
// when its test runs, not when the tests are registered.
struct FloatSet {
    const char* name;
    std::vector<uint32_t> (*make)();
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct's raw bytes.
void PrintTo(const FloatSet& set, std::ostream* os) { *os << set.name; }

// The fixture of the parameterised test. Its instances run under the suite name "Sets/FloatText",
// so the plain TEST(FloatText, ...) cases below form a suite of their own.
class FloatText : public ::testing::TestWithParam<FloatSet> {};

TEST_P(FloatText, MatchesTheJsonLibrary) {
    const std::vector<uint32_t> patterns = GetParam().make();
    // One expectation on the total follows the limited reports from CountMismatches, so a set that
    // is wrong throughout does not flood the log.
    EXPECT_EQ(CountMismatches(patterns), 0u) << "of " << patterns.size() << " patterns";
}

// The lambda makes each set's name part of the test name. GoogleTest accepts only letters, digits
// and underscores there and wants each name once, which a new set must respect.
INSTANTIATE_TEST_SUITE_P(Sets, FloatText,
                         ::testing::Values(FloatSet{"PowersOfTwoAndExponentEdges", PowersOfTwoAndExponentEdges},
                                           FloatSet{"Subnormals", Subnormals},
                                           FloatSet{"AroundPowersOfTen", AroundPowersOfTen},
                                           FloatSet{"ShortDecimals", ShortDecimals},
                                           FloatSet{"Random", RandomPatterns}),
                         [](const auto& test) { return std::string(test.param.name); });

// Every float the bundled sample holds, as ruvhost reads it.
TEST(FloatText, MatchesTheJsonLibraryForEveryFloatOfTheSample) {
    ImportModule module;
    ASSERT_TRUE(module.Load(IMPORT3DS_MODULE)) << module.error();
    ImportOutcome outcome = ImportFile(module.factory(), SAMPLE_PATH);
    // A fatal check, because the loops below rely on a scene having been read.
    ASSERT_EQ(outcome.status, ImportOutcome::Status::Ok) << outcome.message;
    std::vector<uint32_t> patterns;
    for (const MeshSnapshot& mesh : outcome.scene.meshes) {
        for (float f : mesh.bounds) patterns.push_back(ToBits(f));
        for (const Vertex& v : mesh.vertices)
            for (float f : {v.x, v.y, v.z}) patterns.push_back(ToBits(f));
        for (const MappingCoord& c : mesh.mappingCoords)
            for (float f : {c.u, c.v}) patterns.push_back(ToBits(f));
        for (const MaterialSnapshot& m : mesh.materials) {
            // Takes the three colours channel by channel. The order is of no importance, since
            // each pattern is compared on its own.
            for (int i = 0; i < 3; ++i)
                for (float f : {m.ambient[i], m.diffuse[i], m.specular[i]}) patterns.push_back(ToBits(f));
            patterns.push_back(ToBits(m.transparency));
        }
    }
    // Guards against an empty success: a sample that gave no meshes would otherwise pass with zero
    // mismatches.
    ASSERT_GT(patterns.size(), 100u);
    EXPECT_EQ(CountMismatches(patterns), 0u);
}

// The forms the library's text takes, spelled out: where plain notation
// ends, the exponent's sign and two digits, zeros, non-finite values, and a
// tie between two shortest candidates that the library breaks downwards.
TEST(FloatText, TakesTheLibrarysForms) {
    // Plain notation covers 0.0001 up to just under 1e6, so 999999.0 stays plain while 1e6 becomes
    // "1e+06". For the tie, 2846088.75 lies midway between 2846088.7 and 2846088.8, and the text
    // expected is the lower one. The last row is a NaN with its sign bit and an extra payload bit
    // set.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-2.5f, "-2.5"},
        {100.0f, "100.0"},
        {999999.0f, "999999.0"},
        {1e6f, "1e+06"},
        {1234567.0f, "1.234567e+06"},
        {0.001f, "0.001"},
        {0.0001f, "0.0001"},
        {0.00012345f, "0.00012345"},
        {1e-5f, "1e-05"},
        {0.1f, "0.1"},
        {0.2f, "0.2"},
        {1.0f / 3.0f, "0.33333334"},
        {16777216.0f, "1.6777216e+07"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {2846088.75f, "2.8460887e+06"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {FromBits(0xFFC00001u), "null"},
    };
    for (const auto& c : cases) {
        // The writer and the library are each held to the literal. The other tests only compare
        // the two with each other, so they would not notice if the reference itself took another
        // form.
        EXPECT_EQ(CanonicalText(c.value), c.text) << "bits 0x" << std::hex << ToBits(c.value);
        EXPECT_EQ(ReferenceFloatText(c.value), c.text) << "the library, bits 0x" << std::hex << ToBits(c.value);
    }
}

// ---------------------------------------------------------------------------
// Memory for the writer: malloc and free, counted.

struct CountedMemory {
    // allocations counts successes only and releases counts non-null blocks only. The two are
    // therefore equal exactly when each block handed out has come back once.
    size_t allocations = 0, releases = 0;
    // The default is the largest size_t, a count no test reaches, so by default nothing is
    // refused.
    size_t failAfter = static_cast<size_t>(-1);  // allocations that succeed

    // The returned Allocator carries this as its context. The CountedMemory must therefore outlive
    // whatever uses it, and the tests declare it before the table and the sink.
    canonical::Allocator allocator() {
        return {[](void* self, size_t bytes) -> void* {
                    auto* m = static_cast<CountedMemory*>(self);
                    // A refused call does not raise the count, so once the limit is reached later
                    // calls are refused too. With failAfter = 1 the first block is granted, and
                    // the second request and those after it get null.
                    if (m->allocations == m->failAfter) return nullptr;
                    ++m->allocations;
                    return std::malloc(bytes);
                },
                [](void* self, void* block) {
                    // The Allocator contract lets callers release null. Counting that would upset
                    // the balance the tests check at the end.
                    if (!block) return;
                    ++static_cast<CountedMemory*>(self)->releases;
                    std::free(block);
                },
                this};
    }
};

// The sink's write function for tests. The context is the std::string that collects the document,
// and a true return keeps the sink going.
bool AppendTo(void* text, const char* bytes, size_t count) {
    static_cast<std::string*>(text)->append(bytes, count);
    return true;
}

// ---------------------------------------------------------------------------
// Texture table.

// ruvhost's rule: a handle per distinct name, 1, 2, 3 ... in order of first
// request; 0 for an empty name.
struct ReferenceTextures {
    std::vector<std::string> names;
    int32_t Handle(const std::string& name) {
        // An empty name takes no place in names, so it does not shift the handles of later names.
        if (name.empty()) return 0;
        // The comparison is exact and by case. The requests "", "CRATE.BMP", "crate.bmp",
        // "CRATE.BMP" give 0, 1, 2, 1.
        auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) return static_cast<int32_t>(it - names.begin() + 1);
        names.push_back(name);
        return static_cast<int32_t>(names.size());
    }
};

// Many names, each asked for again later, some prefixes of others, long
// enough together to make a table grow several times.
std::vector<std::string> TextureRequests() {
    std::vector<std::string> requests = {"",
                                         "CRATE.BMP",
                                         "crate.bmp",
                                         "CRATE.BMP",
                                         "",
                                         "CRATE.BM",
                                         "CRATE.BMPX",
                                         "a",
                                         "a",
                                         std::string(1000, 'x'),
                                         "\xE9t\xE9.png",
                                         "a"};
    // The number repeats after 1700 but the suffix depends on i itself, so the second round mixes
    // old names with new ones. 1701 asks for "tex1", new because 1 had asked for "tex1.png", while
    // 1702 asks for "tex2.png", just as 2 did.
    for (int i = 0; i < 3000; ++i) requests.push_back("tex" + std::to_string(i % 1700) + (i % 3 ? ".png" : ""));
    // Goes back through the numbers without a suffix. 2999 asks for "tex1299", known since i =
    // 1299; 2992 asks for "tex1292", so far seen only with ".png". Lookups and insertions thus
    // alternate in a table that is already large.
    for (int i = 2999; i >= 0; i -= 7) requests.push_back("tex" + std::to_string(i % 1700));
    return requests;
}

// The kit's texture service, as ruvhost sets it up, against the same rule.
TEST(RecordingHost, PerNameHandsOutRuvhostsHandles) {
    RecordingHost host({.handles = RecordingHost::Handles::PerName, .firstHandle = 1});
    ReferenceTextures reference;
    const std::vector<std::string> requests = TextureRequests();
    // A fatal check for each name, because one wrong handle would shift those after it and bury
    // the first error.
    for (const std::string& name : requests)
        ASSERT_EQ(host.LoadTexture(name.c_str()), reference.Handle(name)) << "name " << name;
    EXPECT_EQ(host.LoadTexture(nullptr), 0);
    // names records each request, repeats and empty ones included, and the null request just made
    // adds one more. distinct, checked next, holds each non-empty name once.
    EXPECT_EQ(host.names.size(), requests.size() + 1);
    ASSERT_EQ(host.distinct, reference.names);
    // Handles start at 1 and the vector at 0, hence the h - 1 below.
    for (size_t h = 1; h <= reference.names.size(); ++h) {
        const std::string* name = host.NameOf(static_cast<int32_t>(h));
        ASSERT_NE(name, nullptr) << h;
        EXPECT_EQ(*name, reference.names[h - 1]);
    }
    const auto count = static_cast<int32_t>(reference.names.size());
    // The values just beyond both ends of the handed-out range, plus a negative one. Handle 0 is
    // what an empty name gets and must not lead to a name.
    for (int32_t outside : {0, -1, count + 1}) {
        EXPECT_EQ(host.NameOf(outside), nullptr) << outside;
        EXPECT_FALSE(host.HandedOut(outside)) << outside;
    }
}

TEST(TextureTable, HandsOutRuvhostsHandles) {
    const std::vector<std::string> requests = TextureRequests();

    // Declared outside the block so that it outlives the table. The table frees its memory in its
    // destructor, which has to run before the balance is checked.
    CountedMemory memory;
    {
        canonical::TextureTable table(memory.allocator());
        // Names go in through the ImportHost interface, the way a module reaches the table during
        // an import.
        canonical::TextureService service(table);
        ReferenceTextures reference;
        for (const std::string& name : requests)
            ASSERT_EQ(service.LoadTexture(name.c_str()), reference.Handle(name)) << "name " << name;
        EXPECT_EQ(service.LoadTexture(nullptr), 0);
        EXPECT_FALSE(table.Failed());
        ASSERT_EQ(table.Count(), static_cast<int32_t>(reference.names.size()));
        for (size_t h = 1; h <= reference.names.size(); ++h)
            EXPECT_EQ(table.Name(static_cast<int32_t>(h)), reference.names[h - 1]);
        for (int32_t outside : {0, -1, table.Count() + 1}) EXPECT_EQ(table.Name(outside), nullptr) << outside;
    }
    // Shows that the table really drew on the given allocator. Without this, an equal count of
    // zero and zero would pass below.
    EXPECT_GT(memory.allocations, 0u);
    EXPECT_EQ(memory.releases, memory.allocations);
}

TEST(TextureTable, ReportsMemoryRunningOut) {
    // Each limit makes memory run out at a different allocation, so growth is interrupted at
    // different stages, from the very first request on.
    for (size_t failAfter : {0u, 1u, 3u, 6u}) {
        CountedMemory memory;
        memory.failAfter = failAfter;
        {
            canonical::TextureTable table(memory.allocator());
            int32_t expected = 1;
            bool failed = false;
            for (int i = 0; i < 200 && !failed; ++i) {
                const int32_t handle = table.Handle(("name" + std::to_string(i)).c_str());
                // The names here are not empty, so a handle of 0 can only mean that memory ran
                // out.
                failed = handle == 0;
                if (!failed) {
                    // Up to the failure, handles must rise by one each time. Afterwards expected
                    // is one more than the last handle handed out, which bounds the loop over the
                    // surviving names.
                    EXPECT_EQ(handle, expected++);
                }
            }
            EXPECT_TRUE(failed) << "fail after " << failAfter;
            EXPECT_TRUE(table.Failed());
            // Names handed out before stay.
            for (int32_t h = 1; h < expected; ++h) EXPECT_EQ(table.Name(h), "name" + std::to_string(h - 1));
        }
        // An interrupted growth must not lose the blocks it had already obtained.
        EXPECT_EQ(memory.releases, memory.allocations);
    }
}

// ---------------------------------------------------------------------------
// Scenes made up in code. Every slot logs its call, so that the two walks
// can be compared call for call.

using CallLog = std::vector<std::string>;

// Each slot writes "name.slot" to the shared log before it answers; the comma operator gives that
// order. log has to be set before the first call, which MadeScene::Material sees to.
class FakeMaterial : public HostMaterial {
public:
    std::string name = "M";
    // A cleared flag makes the matching getter return false and leave the caller's memory
    // untouched, as a material lacking that property.
    bool hasDiffuse = true, hasSpecular = true, hasAmbient = true, hasShininess = true;
    float diffuse[3] = {0.5f, 0.25f, 0.125f}, specular[3] = {1, 1, 1}, ambient[3] = {0.1f, 0.2f, 0.3f};
    int32_t shininess = 32;
    float transparency = 0;
    CallLog* log = nullptr;

    const char* GetName() override { return Log("GetName"), name.c_str(); }
    bool GetDiffuse(float* rgb) override { return Log("GetDiffuse"), Colour(hasDiffuse, diffuse, rgb); }
    bool GetSpecular(float* rgb) override { return Log("GetSpecular"), Colour(hasSpecular, specular, rgb); }
    // Logged although the answer is fixed. If one walk made this call and the other did not,
    // comparing the logs would show it. The same holds for the constant answers in FakeMesh.
    bool GetReflection(int32_t) override { return Log("GetReflection"), false; }
    bool GetAmbient(float* rgb) override { return Log("GetAmbient"), Colour(hasAmbient, ambient, rgb); }
    bool GetShininess(int32_t* s) override {
        Log("GetShininess");
        if (hasShininess) *s = shininess;
        return hasShininess;
    }
    float GetTransparency() override { return Log("GetTransparency"), transparency; }

private:
    void Log(const char* slot) { log->push_back(name + "." + slot); }
    // Copies three floats only when the colour is present. A walk that used rgb despite a false
    // return would read whatever it had there before.
    static bool Colour(bool present, const float* from, float* to) {
        if (present) std::copy(from, from + 3, to);
        return present;
    }
};

class FakeMesh : public HostMesh {
public:
    std::string name = "Mesh";
    float bounds[6] = {-1, -2, -3, 1, 2, 3};
    // The count can be set apart from the array, so a case can claim vertices that GetVertices
    // does not supply.
    int32_t vertexCount = -1;  // -1: vertices.size()
    std::vector<Vertex> vertices;
    bool nullVertices = false;
    std::vector<Face> faces;
    int32_t faceCount = -1;  // -1: faces.size()
    std::vector<MappingCoord> uvs;
    int32_t uvCount = -1;
    bool nullUvs = false;
    bool hasSmoothingGroups = false;
    std::vector<uint32_t> groups;          // empty: null pointer
    std::vector<FakeMaterial*> materials;  // null entries allowed
    std::vector<int32_t> textures;         // per material; missing: 0
    std::vector<int32_t> faceMaterials;    // empty: null pointer
    CallLog* log = nullptr;

    // The reference calls do not count anything, since MadeScene owns the objects. They are logged
    // so that both walks must make them at the same points.
    int32_t AddRef() override { return Log("AddRef"), 1; }
    int32_t Release() override { return Log("Release"), 1; }
    void* QueryInterface(const Guid*) override { return Log("QueryInterface"), nullptr; }
    const char* GetName() override { return Log("GetName"), name.c_str(); }
    void GetBounds(float* minMax) override { Log("GetBounds"), std::copy(bounds, bounds + 6, minMax); }
    int32_t GetVertexCount() override {
        return Log("GetVertexCount"), vertexCount >= 0 ? vertexCount : static_cast<int32_t>(vertices.size());
    }
    const Vertex* GetVertices() override { return Log("GetVertices"), nullVertices ? nullptr : vertices.data(); }
    int32_t GetFaceCount() override {
        // Only -1 means "use the vector", so a case can report another negative count, such as the
        // -3 in CountsWithoutArrays. The vertex and mapping counts differ: there, any negative
        // value falls back to the vector's size.
        return Log("GetFaceCount"), faceCount != -1 ? faceCount : static_cast<int32_t>(faces.size());
    }
    // Copies the whole vector whatever faceCount says. A case that sets faceCount below
    // faces.size() would make this write past the caller's block; the one case that sets it has no
    // faces.
    void CopyFaces(Face* destination) override { Log("CopyFaces"), std::copy(faces.begin(), faces.end(), destination); }
    int32_t GetMappingCoordCount() override {
        return Log("GetMappingCoordCount"), uvCount >= 0 ? uvCount : static_cast<int32_t>(uvs.size());
    }
    const MappingCoord* GetMappingCoords() override {
        return Log("GetMappingCoords"), nullUvs || uvs.empty() ? nullptr : uvs.data();
    }
    const float* GetVertexNormals() override { return Log("GetVertexNormals"), nullptr; }
    bool IsTriangleMesh() override { return Log("IsTriangleMesh"), true; }
    bool HasVertexColours() override { return Log("HasVertexColours"), false; }
    const float* GetVertexColours() override { return Log("GetVertexColours"), nullptr; }
    const float* GetFaceNormals() override { return Log("GetFaceNormals"), nullptr; }
    const uint8_t* GetEdgeFlags() override { return Log("GetEdgeFlags"), nullptr; }
    // The flag and the array are independent, so cases can set the flag without groups or give
    // groups without the flag.
    bool HasSmoothingGroups() override { return Log("HasSmoothingGroups"), hasSmoothingGroups; }
    const uint32_t* GetSmoothingGroups() override {
        return Log("GetSmoothingGroups"), groups.empty() ? nullptr : groups.data();
    }
    bool HasAutoSmoothAngle() override { return Log("HasAutoSmoothAngle"), false; }
    float GetAutoSmoothAngle() override { return Log("GetAutoSmoothAngle"), 0.0f; }
    MappingTransform GetMappingTransform() override { return Log("GetMappingTransform"), MappingTransform{}; }
    bool HasSecondMapping() override { return Log("HasSecondMapping"), false; }
    const MappingCoord* GetSecondMappingCoords() override { return Log("GetSecondMappingCoords"), nullptr; }
    bool HasPivot() override { return Log("HasPivot"), false; }
    const float* GetPivot() override { return Log("GetPivot"), nullptr; }
    int32_t GetMaterialCount() override { return Log("GetMaterialCount"), static_cast<int32_t>(materials.size()); }
    const int32_t* GetFaceMaterialIndices() override {
        return Log("GetFaceMaterialIndices"), faceMaterials.empty() ? nullptr : faceMaterials.data();
    }
    int32_t GetMaterialTexture(uint32_t index) override {
        Log("GetMaterialTexture " + std::to_string(index));
        // A short textures vector is allowed: materials beyond its end report handle 0, which
        // means no texture.
        return index < textures.size() ? textures[index] : 0;
    }
    HostMaterial* GetMaterial(uint32_t index) override {
        // The index is part of the log entry, so asking for the right materials in a different
        // order counts as a difference.
        Log("GetMaterial " + std::to_string(index));
        return index < materials.size() ? materials[index] : nullptr;
    }
    const char* GetMaterialName(uint32_t index) override {
        return Log("GetMaterialName " + std::to_string(index)), nullptr;
    }
    void* GetUserData() override { return Log("GetUserData"), nullptr; }

private:
    void Log(const std::string& slot) { log->push_back(name + "." + slot); }
};

class FakeScene : public HostScene {
public:
    std::vector<FakeMesh*> meshes;  // null entries allowed
    // The marker is -2 here, so a case can report other negative counts; NegativeMeshCount uses
    // -5.
    int32_t meshCount = -2;         // -2: meshes.size()
    CallLog* log = nullptr;

    int32_t AddRef() override { return log->push_back("scene.AddRef"), 1; }
    int32_t Release() override { return log->push_back("scene.Release"), 1; }
    void* QueryInterface(const Guid*) override { return log->push_back("scene.QueryInterface"), nullptr; }
    int32_t GetMeshCount() override {
        log->push_back("scene.GetMeshCount");
        return meshCount != -2 ? meshCount : static_cast<int32_t>(meshes.size());
    }
    HostMesh* GetMesh(int32_t index) override {
        log->push_back("scene.GetMesh " + std::to_string(index));
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one. The result can also be null for a valid index, when the case put a null
        // entry there.
        return index >= 0 && static_cast<size_t>(index) < meshes.size() ? meshes[static_cast<size_t>(index)] : nullptr;
    }
};

// A made-up scene with the objects it points at, and the texture names its
// handles stand for.
struct MadeScene {
    // The objects are held through pointers so that their addresses stay fixed while these vectors
    // grow. The scene and its meshes keep raw pointers to them.
    std::vector<std::unique_ptr<FakeMaterial>> materialStore;
    std::vector<std::unique_ptr<FakeMesh>> meshStore;
    FakeScene scene;
    std::vector<std::string> textureNames;
    CallLog log;

    // Makes a material that belongs to no mesh yet. The case places the pointer in one or more
    // materials lists, or repeats it in one list.
    FakeMaterial* Material(const std::string& name) {
        materialStore.push_back(std::make_unique<FakeMaterial>());
        materialStore.back()->name = name;
        materialStore.back()->log = &log;
        return materialStore.back().get();
    }
    // Unlike Material, this also appends the new mesh to the scene, so the order of calls is the
    // order of mesh indices.
    FakeMesh* Mesh(const std::string& name) {
        meshStore.push_back(std::make_unique<FakeMesh>());
        meshStore.back()->name = name;
        meshStore.back()->log = &log;
        scene.meshes.push_back(meshStore.back().get());
        return meshStore.back().get();
    }
    // The scene, meshes and materials hold the address of this object's log. A MadeScene must
    // therefore stay where it was built; after a move they would still point at the old log.
    MadeScene() { scene.log = &log; }
};

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct SceneCase {
    const char* name;
    // Run on a fresh MadeScene each time, so a case is built anew for the full and for the summary
    // document.
    std::function<void(MadeScene&)> build;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

const std::vector<SceneCase>& SceneCases() {
    // A function-local static is built on first use, so it is ready when the tests are
    // instantiated during static initialisation. Callers get a reference to the same vector each
    // time, which lets begin() and end() from two calls form one range.
    static const std::vector<SceneCase> cases = {
        {"NoMeshes", [](MadeScene&) {}},
        {"NegativeMeshCount", [](MadeScene& s) { s.scene.meshCount = -5; }},
        {"MeshWithNothing", [](MadeScene& s) { s.Mesh(""); }},
        {"NullMeshBetweenMeshes",
         [](MadeScene& s) {
             s.Mesh("A")->vertices = {{1, 2, 3}};
             // The null sits at index 1, between A at 0 and B at 2, so a walk that stops at it or
             // closes the gap is noticed.
             s.scene.meshes.push_back(nullptr);
             s.Mesh("B")->vertices = {{4, 5, 6}};
         }},
        {"EverythingOnce",
         [](MadeScene& s) {
             s.textureNames = {"BRICK.PNG", "glass.jpg"};
             FakeMesh* m = s.Mesh("Wall");
             // The vertices hold the float forms most easily written wrongly: negative zero, a
             // small exponent, the largest finite value, the smallest subnormal, NaN and both
             // infinities.
             m->vertices = {{0, 0, 0}, {2.5f, -0.0f, 1e-7f}, {3.4028235e38f, -1e-45f, 0.1f}, {kNan, kInf, -kInf}};
             m->bounds[0] = kNan;
             m->bounds[4] = -0.0f;
             m->faces = {{0, 1, 2}, {0, 2, 3}, {3, 2, 1}};
             m->uvs = {{0, 0}, {1, 0.5f}, {0.33333334f, 1e6f}, {-1e-5f, 123456.79f}};
             m->hasSmoothingGroups = true;
             // One group per face. The last is the largest uint32_t, which would come out as -1 if
             // it were handled as signed.
             m->groups = {1, 0, 4294967295u};
             FakeMaterial* brick = s.Material("Brick");
             brick->hasShininess = false;
             brick->transparency = 0.25f;
             FakeMaterial* glass = s.Material("Glass");
             glass->hasAmbient = glass->hasSpecular = false;
             glass->diffuse[1] = kNan;
             glass->transparency = kNan;
             // The null in the middle keeps index 1 occupied, so Glass remains material 2. That is
             // the index its texture handle 2 and the second face's material refer to.
             m->materials = {brick, nullptr, glass};
             m->textures = {1, 0, 2};
             m->faceMaterials = {0, 2, -1};
         }},
        {"MaterialsSharedBetweenMeshes",
         [](MadeScene& s) {
             FakeMaterial* a = s.Material("A");
             FakeMaterial* b = s.Material("B");
             FakeMaterial* c = s.Material("C");
             s.Mesh("One")->materials = {b, a};
             // B stands in One and twice in Two, and A in all three meshes. The output therefore
             // depends on recognising a material already met, both across meshes and within one.
             s.Mesh("Two")->materials = {c, b, b, a};
             s.Mesh("Three")->materials = {a};
         }},
        {"OnlyNullMaterials",
         [](MadeScene& s) {
             s.Mesh("M")->materials = {nullptr, nullptr, nullptr};
         }},
        {"OneNullMaterial", [](MadeScene& s) { s.Mesh("M")->materials = {nullptr}; }},
        {"FaceMaterialsNeedTwoMaterials",
         [](MadeScene& s) {
             FakeMesh* m = s.Mesh("M");
             m->faces = {{0, 0, 0}, {1, 1, 1}};
             m->materials = {s.Material("Only")};
             // Face indices are offered although there is only one material. The call log shows
             // whether both walks treat the array alike.
             m->faceMaterials = {0, 0};
         }},
        {"FaceMaterialsWithoutFaces",
         [](MadeScene& s) {
             FakeMesh* m = s.Mesh("M");
             m->materials = {s.Material("X"), s.Material("Y")};
             m->faceMaterials = {1};
         }},
        {"CountsWithoutArrays",
         [](MadeScene& s) {
             FakeMesh* m = s.Mesh("M");
             // Three vertices and two mapping coordinates are claimed while both pointers are
             // null, the face count is negative, and the smoothing flag is set without groups. A
             // walk has to test each pointer and not trust the counts.
             m->vertexCount = 3;
             m->nullVertices = true;
             m->uvCount = 2;
             m->nullUvs = true;
             m->faceCount = -3;
             m->hasSmoothingGroups = true;
         }},
        {"SmoothingGroupsWithoutTheFlag",
         [](MadeScene& s) {
             FakeMesh* m = s.Mesh("M");
             m->faces = {{0, 1, 2}};
             m->groups = {7};
         }},
        {"TextureHandlesOutsideTheTable",
         [](MadeScene& s) {
             s.textureNames = {"one.bmp"};
             FakeMesh* m = s.Mesh("M");
             m->materials = {s.Material("A"), s.Material("B"), s.Material("C"), s.Material("D")};
             // With one texture name in the table, only handle 1 has a name. 0 means none, 2 is
             // one past the end and -1 is negative.
             m->textures = {0, 1, 2, -1};
         }},
        {"Names",
         [](MadeScene& s) {
             s.textureNames = {"caf\xE9.png", "tab\there", "\xC3\xA9t\xC3\xA9.png"};
             // The byte E9 followed by the end of the name is not valid UTF-8, so by WriteName's
             // rule it is read as Latin-1.
             s.Mesh("Say \"hi\" \\ back")->materials = {s.Material("Caf\xE9")};
             // meshStore.back() is the mesh made on the line above. Handle 1 is the first of
             // textureNames.
             s.meshStore.back()->textures = {1};
             // Control characters with and without a short JSON escape, and 7F, which lies above
             // the control range. The material holds two-byte and four-byte UTF-8 sequences that
             // are valid and must pass unchanged.
             s.Mesh("\x01\x08\t\n\x0B\x0C\r\x1F\x7F")->materials = {s.Material("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80")};
             s.meshStore.back()->textures = {2};
             // Sequences that look well formed but are not valid UTF-8: C0 80 spells zero in two
             // bytes, and ED A0 80 encodes the surrogate U+D800.
             s.Mesh("\xC0\x80 overlong")->materials = {s.Material("\xED\xA0\x80 surrogate")};
             s.meshStore.back()->textures = {3};
             // F5 cannot begin a sequence, the final C3 lacks its second byte, and 80 and BF are
             // continuation bytes with no lead.
             s.Mesh("\xF5\x80\x80\x80 \xC3")->materials = {s.Material("\x80\xBF\xFF")};
             // F4 8F BF BF is U+10FFFF, the last code point there is. F4 90 80 80 would be
             // U+110000, one too far, so the name is not valid UTF-8 despite its good parts.
             s.Mesh("\xE2\x82\xAC \xF4\x8F\xBF\xBF / \xF4\x90\x80\x80");
         }},
        {"ManyMeshes",
         [](MadeScene& s) {
             std::vector<FakeMaterial*> shared;
             for (int i = 0; i < 40; ++i) shared.push_back(s.Material("Mat" + std::to_string(i)));
             for (int i = 0; i < 300; ++i) {
                 FakeMesh* m = s.Mesh("Part" + std::to_string(i));
                 for (int v = 0; v < i % 7; ++v)
                     m->vertices.push_back({static_cast<float>(i) * 0.1f, static_cast<float>(v) / 3.0f, -1.5f});
                 for (int f = 0; f < i % 5; ++f) m->faces.push_back({f, f + 1, i});
                 // Mesh 1 gets materials 1 and 7, mesh 0 gets material 0 twice. Three hundred
                 // meshes over forty materials make nearly all lookups find a material seen
                 // before.
                 m->materials = {shared[static_cast<size_t>(i % 40)], shared[static_cast<size_t>(i * 7 % 40)]};
                 if (!m->faces.empty()) m->faceMaterials.assign(m->faces.size(), i % 2);
             }
         }},
    };
    return cases;
}

// ruvhost_lib's document of one run: its scene walk, its JSON.
std::string RuvhostDocument(const std::vector<FileResult>& results, bool full) { return FormatJson(results, full); }

class SceneDump : public ::testing::TestWithParam<SceneCase> {};

// The same scene is walked twice, first by ruvhost_lib's ReadScene and then by DumpFile. The texts
// must agree byte for byte and the call logs entry by entry.
TEST_P(SceneDump, IsRuvhostsDocumentCallForCall) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "summary");
        MadeScene made;
        GetParam().build(made);

        FileResult result{"scene.3ds", {}};
        result.outcome.status = ImportOutcome::Status::Ok;
        result.outcome.bytesRead = 1234;
        result.outcome.fileSize = 5678;
        result.outcome.scene = ReadScene(&made.scene, made.textureNames);
        // A copy, taken before the log is cleared for the second walk.
        const CallLog ruvhostCalls = made.log;
        const std::string expected = RuvhostDocument({result}, full);

        made.log.clear();
        CountedMemory memory;
        std::string text;
        {
            canonical::TextureTable textures(memory.allocator());
            // Requesting the names in list order gives them handles 1, 2, 3 ..., matching the
            // positions that ReadScene was given. This relies on textureNames holding no
            // duplicates and no empty name.
            for (const std::string& name : made.textureNames) textures.Handle(name.c_str());
            canonical::Sink out(AppendTo, &text);
            canonical::FileOutcome outcome;
            outcome.status = canonical::Status::Ok;
            outcome.bytesRead = 1234;
            outcome.fileSize = 5678;
            canonical::BeginDocument(out);
            ASSERT_TRUE(canonical::DumpFile(out, memory.allocator(), "scene.3ds", outcome, &made.scene, textures, true,
                                            true, full));
            canonical::EndDocument(out, true);
            // The sink would flush on destruction too, but only an explicit call reports whether
            // the writes succeeded.
            ASSERT_TRUE(out.Flush());
        }
        EXPECT_EQ(text, expected);
        EXPECT_EQ(made.log, ruvhostCalls);
        EXPECT_EQ(memory.releases, memory.allocations);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneDump, ::testing::ValuesIn(SceneCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SceneDump, StopsWhenMemoryRunsOut) {
    // EverythingOnce needs a block for its faces, one for its materials, one
    // for the material ids.
    for (size_t failAfter : {0u, 1u, 2u}) {
        MadeScene made;
        // The result is used without a check against end(), so renaming EverythingOnce in
        // SceneCases requires the same change here. The name is turned into a std::string because
        // comparing two char pointers would compare addresses.
        std::find_if(SceneCases().begin(), SceneCases().end(), [](const SceneCase& c) {
            return std::string(c.name) == "EverythingOnce";
        })->build(made);
        CountedMemory memory;
        memory.failAfter = failAfter;
        std::string text;
        {
            // Left empty on purpose of the count: its constructor allocates nothing, so failAfter
            // applies to the blocks of DumpFile alone.
            canonical::TextureTable textures(memory.allocator());
            canonical::Sink out(AppendTo, &text);
            canonical::FileOutcome outcome;
            outcome.status = canonical::Status::Ok;
            EXPECT_FALSE(canonical::DumpFile(out, memory.allocator(), "f", outcome, &made.scene, textures, true, true))
                << "fail after " << failAfter;
        }
        // Giving up early must still release the blocks obtained before the failure.
        EXPECT_EQ(memory.releases, memory.allocations);
    }
}

// Files without a scene, several files in one document, and none at all.
TEST(SceneDump, FramesOutcomesAndDocumentsAsRuvhost) {
    // One row describes the same outcome for both sides, each with its own status type.
    struct Outcome {
        ImportOutcome::Status ruvhost;
        canonical::Status canonical;
        const char* message;  // null: the writer's own words for Failed
        int64_t bytesRead, fileSize;
    };
    // The third row has the largest int64_t as its size, to try the longest positive number. The
    // fourth has quotes in its message, which must be escaped.
    const Outcome outcomes[] = {
        {ImportOutcome::Status::Failed, canonical::Status::Failed, nullptr, 12342, 12342},
        {ImportOutcome::Status::Failed, canonical::Status::Failed, nullptr, 0, 0},
        {ImportOutcome::Status::Failed, canonical::Status::Failed, nullptr, 6, 9223372036854775807},
        {ImportOutcome::Status::Failed, canonical::Status::Failed,
         "import failed: the module let an exception through (boom \"x\"); the module stopped reading at byte 4 of 8",
         4, 8},
        {ImportOutcome::Status::Unreadable, canonical::Status::Unreadable, "cannot open: No such file or directory", 0,
         0},
        {ImportOutcome::Status::Unreadable, canonical::Status::Unreadable, "read error: Input/output error", 10, 20},
        {ImportOutcome::Status::ModuleError, canonical::Status::ModuleError, "the module made no importer", 0, 0},
    };
    // One label per outcome, used by the same index, so the two arrays have to grow together.
    // Among them are quotes, a byte that is not valid UTF-8, and an empty label.
    const char* labels[] = {"a.3ds", "dir/b \"quoted\".3ds", "caf\xE9.3ds", "-", "", "\xE2\x82\xAC.3ds", "x"};

    // Each document holds the first count outcomes. A count of 0 gives the document without files,
    // and the last one holds all seven.
    for (size_t count = 0; count <= std::size(outcomes); ++count) {
        SCOPED_TRACE("files: " + std::to_string(count));
        std::vector<FileResult> results;
        std::string text;
        CountedMemory memory;
        {
            // Declared inside the block so that its destructor hands over the remaining bytes
            // before text is compared.
            canonical::Sink out(AppendTo, &text);
            canonical::TextureTable textures(memory.allocator());
            canonical::BeginDocument(out);
            for (size_t i = 0; i < count; ++i) {
                const Outcome& o = outcomes[i];
                FileResult r{labels[i], {}};
                r.outcome.status = o.ruvhost;
                r.outcome.bytesRead = o.bytesRead;
                r.outcome.fileSize = o.fileSize;
                // The sentence the writer must form by itself when message is null, spelled out
                // here for ruvhost's side.
                r.outcome.message = o.message ? o.message
                                              : "import failed: the module stopped reading at byte " +
                                                    std::to_string(o.bytesRead) + " of " + std::to_string(o.fileSize);
                results.push_back(r);
                canonical::FileOutcome outcome;
                outcome.status = o.canonical;
                outcome.message = o.message;
                outcome.bytesRead = o.bytesRead;
                outcome.fileSize = o.fileSize;
                // None of these outcomes is Ok, so there is no scene to walk and a null one is
                // passed.
                ASSERT_TRUE(canonical::DumpFile(out, memory.allocator(), labels[i], outcome, nullptr, textures, i == 0,
                                                i + 1 == count));
            }
            canonical::EndDocument(out, count > 0);
        }
        EXPECT_EQ(text, RuvhostDocument(results, true));
    }
}

TEST(SceneDump, FormatsTheFailureMessageIntoAnyBuffer) {
    // The two extreme numbers take 20 and 19 characters. With the words around them that makes 93,
    // or 94 with the terminator.
    char buffer[96];
    // The smallest int64_t is written as a subtraction because 9223372036854775808 does not fit
    // the type as a literal. It is also the one value whose negation overflows.
    const size_t length =
        canonical::FormatImportFailed(buffer, sizeof buffer, -9223372036854775807 - 1, 9223372036854775807);
    EXPECT_EQ(length, std::strlen(buffer));
    EXPECT_STREQ(buffer,
                 "import failed: the module stopped reading at byte -9223372036854775808 of 9223372036854775807");
    // Cut short, but always terminated.
    char small[10];
    // Ten bytes hold nine characters and the terminator. The length returned is what was written,
    // not what the whole message would have needed.
    EXPECT_EQ(canonical::FormatImportFailed(small, sizeof small, 1, 2), 9u);
    EXPECT_STREQ(small, "import fa");
}

// A sink whose output fails drops the rest and says so.
TEST(SceneDump, SinkReportsAFailedWrite) {
    int calls = 0;
    canonical::Sink out([](void* c, const char*, size_t) { return ++*static_cast<int*>(c), false; }, &calls);
    // 100000 bytes would fill the 4096-byte buffer more than twenty times. Since the first write
    // fails, the later fills must be dropped without another call, which the count of 1 confirms.
    for (int i = 0; i < 10000; ++i) out.Put("0123456789", 10);
    EXPECT_FALSE(out.Flush());
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------------------
// Real files through the built module: the driver against ruvhost.

std::string Quote(const std::string& s) {
    std::string out = "'";
    // Inside single quotes the shell takes each character literally except the quote itself. That
    // one is replaced by closing, an escaped quote and reopening: a'b becomes 'a'\''b'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file that cannot be opened gives an empty string, just as an empty file does. ExpectSameDump
// checks for that before it compares.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path WorkDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test has a directory of its own, named after suite and test. Whatever an earlier run
    // left there is deleted, so nothing should be kept in it.
    fs::path dir = fs::path(DUMP_TEST_WORK_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Standard output of a command run in dir.
std::string Run(const fs::path& dir, const std::string& command, const std::string& outName) {
    const fs::path out = dir / outName;
    // command goes to the shell as it is, so its caller must quote paths. Standard output replaces
    // the file, while error output is appended, so both programs' messages collect in one
    // stderr.txt.
    const std::string line = "cd " + Quote(dir.string()) + " && " + command + " > " + Quote(out.string()) + " 2>> " +
                             Quote((dir / "stderr.txt").string());
    const int raw = std::system(line.c_str());
    // Only a normal exit is demanded. The exit code is not looked at, as the runs include files
    // that cannot be opened or imported.
    EXPECT_TRUE(WIFEXITED(raw)) << line;
    return ReadText(out);
}

// ruvhost's document without what only ruvhost can say, since it walks the
// file's chunks and looks at its folder: each file's "warnings" and
// "unusedMaterials", each mesh's "kind", the totals of those kinds and of
// the unused materials, the status "empty" (a file without faces, "ok" to
// the writer), and the reason that opens the message of a failed import.
std::string WithoutRuvhostFindings(std::string text) {
    for (const char* name : {"warnings", "unusedMaterials"}) {
        // The key begins with the comma that ends the member before it, so erasing from there
        // leaves valid JSON. The six spaces limit it to members of a file; the total also called
        // "unusedMaterials" is indented by eight and is removed further down.
        const std::string key = ",\n      \"" + std::string(name) + "\": ";
        for (size_t at; (at = text.find(key)) != std::string::npos;) {
            const size_t value = at + key.size();
            // An empty array ends after two characters. Any other ends at the first bracket on a
            // line of its own indented by six spaces, a string of 8 characters, hence the + 8.
            // Brackets of nested values are indented further and do not match.
            const size_t end = text.compare(value, 2, "[]") == 0 ? value + 2 : text.find("\n      ]", value) + 8;
            text.erase(at, end - at);
        }
    }
    // Here the trailing comma goes with the member, because "kind" has others after it.
    text = std::regex_replace(text, std::regex("\n          \"kind\": \"[a-z]+\","), "");
    text = std::regex_replace(text,
                              std::regex(",\n        \"lights\": [0-9]+,\n        \"cameras\": [0-9]+,\n        "
                                         "\"objectsWithoutGeometry\": [0-9]+,\n        \"unusedMaterials\": [0-9]+"),
                              "");
    text = std::regex_replace(text, std::regex("\n      \"status\": \"empty\","), "\n      \"status\": \"ok\",");
    // "import failed: X; the module stopped ..." becomes "import failed: the module stopped ...".
    // The reason may contain neither a quote nor a semicolon, so the match ends at the first
    // semicolon and cannot run into another string.
    return std::regex_replace(text, std::regex("\"error\": \"import failed: [^\";]*; "),
                              "\"error\": \"import failed: ");
}

// Both dumps of one run over files (arguments as given, relative to dir).
void ExpectSameDump(const fs::path& dir, const std::vector<std::string>& files, bool full = true) {
    std::string args;
    for (const std::string& f : files) args += " " + Quote(f);
    // Only ruvhost's text is filtered. The driver's is compared as printed, so anything extra in
    // it shows as a difference.
    const std::string ruvhost = WithoutRuvhostFindings(
        Run(dir, Quote(RUVHOST_PATH) + " --json" + (full ? " --full" : "") + args, "ruvhost.json"));
    // The defaults are opposite: ruvhost needs --full for the arrays, the driver needs --summary
    // to leave them out. The driver also takes the module's path ahead of the files.
    const std::string canonical =
        Run(dir, Quote(DUMP_DRIVER_PATH) + (full ? "" : " --summary") + " " + Quote(IMPORT3DS_MODULE) + args,
            "canonical.json");
    // Without this, two programs that both failed to start would agree on empty output.
    ASSERT_FALSE(ruvhost.empty()) << "ruvhost printed nothing for" << args;
    if (canonical == ruvhost) return;
    size_t at = 0;
    while (at < canonical.size() && at < ruvhost.size() && canonical[at] == ruvhost[at]) ++at;
    // Shows up to 200 bytes before the difference and 400 in all. When one text is a prefix of the
    // other, at is the shorter length, so from stays within both and substr does not throw.
    const size_t from = at > 200 ? at - 200 : 0;
    ADD_FAILURE() << "dumps differ at byte " << at << " for" << args << "\n--- ruvhost:\n"
                  << ruvhost.substr(from, 400) << "\n--- canonical:\n"
                  << canonical.substr(from, 400);
}

// An empty vector still creates the file, which is how empty.3ds comes about.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The sample, made-up files, a file that is no 3DS, an empty file, a cut
// one and a missing one: one at a time, all in one document, and without
// the arrays.
TEST(ModuleDump, MatchesRuvhostForTheSampleAndSmallFiles) {
    const fs::path dir = WorkDirectory();
    // copy_file reports an error when the target exists, so this depends on WorkDirectory having
    // emptied the folder.
    fs::copy_file(SAMPLE_PATH, dir / "sample.3ds");
    WriteFile(dir / "two_objects.3ds", hosttest::TwoObjects());
    WriteFile(dir / "odd \"cases\".3ds", hosttest::OddCases());
    WriteFile(dir / "empty.3ds", {});
    const std::string sample = ReadText(SAMPLE_PATH);
    // The cut file below takes the first 200 bytes, so the sample must be longer than that.
    ASSERT_GT(sample.size(), 200u);
    WriteFile(dir / "cut.3ds", std::vector<uint8_t>(sample.begin(), sample.begin() + 200));
    WriteFile(dir / "text.3ds", {'n', 'o', 't', ' ', '3', 'd', 's', '\n'});

    // Names are relative to dir, where the commands run. The last two are not created, so they
    // exercise the message for a file that cannot be opened, the second with a label that is not
    // valid UTF-8.
    const std::vector<std::string> files = {"sample.3ds",        SAMPLE_PATH,   "two_objects.3ds",
                                            "odd \"cases\".3ds", "empty.3ds",   "cut.3ds",
                                            "text.3ds",          "missing.3ds", "caf\xE9.3ds"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ExpectSameDump(dir, {file});
    }
    // One document for all files tests the framing between them, and that nothing from one file,
    // such as its texture handles, carries over to the next.
    ExpectSameDump(dir, files);
    ExpectSameDump(dir, files, false);
}

struct CorpusFile {
    fs::path path;
    std::string listed;
};

fs::path CorpusDir() {
    // The environment variable overrides the directory set at build time. An empty value counts as
    // not set.
    if (const char* env = std::getenv("IMPORT3DS_CORPUS_DIR"); env && *env) return env;
    return IMPORT3DS_CORPUS_DIR;
}

// The files that SOURCES.tsv lists (first column), in its order.
std::vector<CorpusFile> ListedCorpusFiles(const fs::path& dir) {
    std::ifstream in(dir / "SOURCES.tsv");
    std::vector<CorpusFile> files;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        // Without a tab, find returns npos and substr takes the whole line, so a list with a
        // single column works too. Lines with an empty first column are skipped.
        const std::string path = line.substr(0, line.find('\t'));
        if (!path.empty()) files.push_back({dir / path, path});
    }
    return files;
}

TEST(ModuleDump, MatchesRuvhostForEveryCorpusFile) {
    const fs::path corpus = CorpusDir();
    // An absent corpus skips the test, but a list that is present and names nothing fails it, so a
    // damaged list does not pass unnoticed.
    if (!fs::exists(corpus / "SOURCES.tsv"))
        GTEST_SKIP() << "no corpus at " << corpus << " (SOURCES.tsv missing); set IMPORT3DS_CORPUS_DIR";
    const std::vector<CorpusFile> files = ListedCorpusFiles(corpus);
    ASSERT_FALSE(files.empty()) << "SOURCES.tsv lists no file";
    const fs::path dir = WorkDirectory();
    std::vector<std::string> all;
    for (const CorpusFile& file : files) {
        SCOPED_TRACE(file.listed);
        // Not fatal: the comparison still runs, and the remaining files are still tried.
        EXPECT_TRUE(fs::exists(file.path)) << "listed but missing";
        // The path includes the corpus directory because the commands run in the work directory.
        // Running each file alone first ties a difference to one file before the combined run
        // below.
        ExpectSameDump(dir, {file.path.string()});
        all.push_back(file.path.string());
    }
    ExpectSameDump(dir, all);
}

}  // namespace
