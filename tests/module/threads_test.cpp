// Importers on different threads share nothing. Eight threads, each with
// importers of its own from the loaded module's factory, import the same
// files over and over at once: fixtures, real files and damaged copies of
// both. Every result must be the one a single thread gets. Under
// ThreadSanitizer (preset tsan) any write that two imports race on is
// reported and fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"
#include "host/kit/rich_files.h"
#include "host/kit/scene_snapshot.h"
#include "tests/support/corpus_files.h"

using fixture::Bytes;

namespace {

constexpr int Threads = 8;

constexpr size_t MiB = size_t{1} << 20;

// The length in the header of the file's first chunk.
size_t DeclaredLength(const Bytes& b) {
    return size_t{b[2]} | size_t{b[3]} << 8 | size_t{b[4]} << 16 | size_t{b[5]} << 24;
}

struct Input {
    std::string label;
    Bytes bytes;
};

struct Result {
    bool scene = false;
    std::string fingerprint;  // empty: no importer
    bool operator==(const Result&) const = default;
};

ImporterFactory* Factory() {
    static ImportModule module(IMPORT3DS_MODULE);
    return module.factory();
}

template <class T>
void Put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class T>
void PutAll(std::string& out, const std::vector<T>& values) {
    Put(out, values.size());
    if (!values.empty()) out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}
void PutText(std::string& out, const std::string& text) {
    Put(out, text.size());
    out += text;
}

// Everything one import gave, byte for byte (floats by their bits, so a
// NaN equals itself): how the stream was read, and the whole scene, if
// any, as the host reads it.
std::string Fingerprint(HostScene* scene, const RecordingHost& textures, const MemoryStream& stream) {
    std::string out;
    Put(out, stream.position);
    PutAll(out, stream.counts);
    if (!scene) return out;
    const SceneSnapshot snapshot = ReadScene(scene, textures.distinct);
    Put(out, snapshot.materialCount);
    for (const MeshSnapshot& mesh : snapshot.meshes) {
        PutText(out, mesh.name);
        Put(out, mesh.bounds);
        PutAll(out, mesh.vertices);
        PutAll(out, mesh.faces);
        PutAll(out, mesh.mappingCoords);
        Put(out, mesh.hasSmoothingGroups);
        PutAll(out, mesh.smoothingGroups);
        PutAll(out, mesh.faceMaterials);
        for (const MaterialSnapshot& m : mesh.materials) {
            Put(out, m.present);
            Put(out, m.id);
            PutText(out, m.name);
            for (bool has : {m.hasAmbient, m.hasDiffuse, m.hasSpecular, m.hasShininess}) Put(out, has);
            Put(out, m.ambient), Put(out, m.diffuse), Put(out, m.specular);
            Put(out, m.shininess), Put(out, m.transparency), Put(out, m.textureHandle);
            PutText(out, m.texture);
        }
    }
    return out;
}

// One importer imports every input in turn, forwards or backwards: later
// imports find the materials of earlier ones, so the order is part of the
// result. The importer is released at the end.
std::vector<Result> ImportAll(const std::vector<Input>& inputs, bool backwards) {
    std::vector<Result> results(inputs.size());
    HostImporter* importer = Factory()->CreateImporter();
    if (!importer) return results;
    importer->AddRef();
    for (size_t k = 0; k < inputs.size(); ++k) {
        const size_t i = backwards ? inputs.size() - 1 - k : k;
        MemoryStream stream(inputs[i].bytes);
        RecordingHost textures({.handles = RecordingHost::Handles::PerName, .firstHandle = 1});
        HostScene* scene = importer->Import(&textures, &stream);
        results[i] = {scene != nullptr, Fingerprint(scene, textures, stream)};
    }
    importer->Release();
    return results;
}

// Copies cut short and copies with bytes flipped, spread over the file.
void AddDamaged(std::vector<Input>& inputs, const Input& whole, int cuts, int flips) {
    const size_t n = whole.bytes.size();
    for (int c = 1; c <= cuts; ++c) {
        const size_t keep = n * static_cast<size_t>(c) / static_cast<size_t>(cuts + 1);
        inputs.push_back({whole.label + " cut to " + std::to_string(keep),
                          Bytes(whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(keep))});
    }
    for (int f = 0; f < flips; ++f) {
        Input flipped{whole.label + " flip " + std::to_string(f), whole.bytes};
        // Past the main chunk's header, in steps that land on headers, counts
        // and values alike.
        for (size_t at = 6 + static_cast<size_t>(f); at < n; at += 7 * static_cast<size_t>(flips) + 3) {
            flipped.bytes[at] ^= static_cast<uint8_t>(0x5A + f);
        }
        inputs.push_back(std::move(flipped));
    }
}

std::vector<Input> Fixtures() {
    std::vector<Input> inputs;
    for (auto& [name, bytes] : fixture::Seeds()) {
        Input whole{name, std::move(bytes)};
        AddDamaged(inputs, whole, 4, 3);
        inputs.push_back(std::move(whole));
    }
    // A main chunk declaring a MiB more than it holds: the skip's one block.
    const Bytes rich = fixture::RichFile();
    const Bytes body(rich.begin() + 6, rich.end());
    inputs.push_back(
        {"LongMain", fixture::ChunkWithLength(0x4D4D, static_cast<uint32_t>(6 + body.size() + MiB), body)});
    // A vertex array large enough (262,800 bytes) for the core library to
    // keep its block once freed: every thread's importers take from and
    // give to one list.
    std::vector<fixture::Point> points(21900);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<float>(i), 1, 2};
    inputs.push_back(
        {"large arrays", fixture::Main(fixture::Editor(fixture::Object(
                             "large", fixture::TriMesh(fixture::Vertices(points), fixture::Faces({{0, 1, 2, 0}})))))});
    return inputs;
}

// The corpus files up to 256 KiB, sorted by path, each with a cut and a
// flipped copy; empty without the folder.
std::vector<Input> Corpus() {
    std::vector<Input> inputs;
    for (corpus::File& file : corpus::Load()) {
        // Files over 256 KiB go through the same readers as the smaller ones
        // and would only make the run longer (under ThreadSanitizer, too
        // long); so would a main chunk that declares far more than the file
        // holds, for which the import sets aside a block of that size (the
        // fixture LongMain covers that).
        const size_t n = file.bytes.size();
        if (n < 6 || n > MiB / 4 || DeclaredLength(file.bytes) > n + MiB) continue;
        Input whole{std::move(file.name), std::move(file.bytes)};
        AddDamaged(inputs, whole, 1, 1);
        inputs.push_back(std::move(whole));
    }
    return inputs;
}

// Each thread imports the inputs rounds times, every round with a new
// importer, odd threads backwards; each result is compared with the one
// of the same order on one thread alone.
void ExpectSameResultsOnEveryThread(const std::vector<Input>& inputs, int rounds) {
    ASSERT_NE(Factory(), nullptr) << "the module did not load";
    const std::vector<Result> alone[2] = {ImportAll(inputs, false), ImportAll(inputs, true)};
    ASSERT_FALSE(alone[0][0].fingerprint.empty()) << "the module made no importer";
    // Imports that give a scene and imports that fail, side by side.
    const auto scenes = std::count_if(alone[0].begin(), alone[0].end(), [](const Result& r) { return r.scene; });
    EXPECT_GT(scenes, 0);
    EXPECT_LT(scenes, static_cast<std::ptrdiff_t>(inputs.size()));

    std::vector<std::vector<std::vector<Result>>> results(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&inputs, &results, rounds, t] {
            for (int r = 0; r < rounds; ++r) results[t].push_back(ImportAll(inputs, t % 2 == 1));
        });
    }
    for (std::thread& thread : threads) thread.join();

    int differing = 0;
    for (int t = 0; t < Threads; ++t) {
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (results[t][r][i] == alone[t % 2][i]) continue;
                if (++differing <= 5)
                    ADD_FAILURE() << "thread " << t << ", round " << r << ": " << inputs[i].label
                                  << " imports differently than on one thread alone";
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace

TEST(Threads, FixturesAndDamagedFixturesImportAsOnOneThread) { ExpectSameResultsOnEveryThread(Fixtures(), 100); }

TEST(Threads, CorpusFixturesAndDamagedFilesImportAsOnOneThread) {
    std::vector<Input> inputs = Corpus();
    if (inputs.empty()) GTEST_SKIP() << "no corpus at " << corpus::Dir() << ": only the fixtures ran on threads";
    // The fixtures between the real files: every file meets materials of others.
    std::vector<Input> fixtures = Fixtures();
    for (size_t i = 0; i < fixtures.size(); ++i)
        inputs.insert(inputs.begin() + static_cast<std::ptrdiff_t>(i * inputs.size() / fixtures.size()),
                      std::move(fixtures[i]));
    ExpectSameResultsOnEveryThread(inputs, 2);
}
