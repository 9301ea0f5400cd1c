// Names chosen to collide under the classic h * 33 + byte hash against
// distinct names of the same sizes: registering them, looking them up from
// face-material blocks, and importing an ordinary file on an importer that
// has already read a colliding one. Each colliding row should stay within
// 1.5 times its distinct twin.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"

using namespace fixture;

namespace {

ImportModule& Module() {
    static ImportModule module(IMPORT3DS_MODULE);
    return module;
}

// Names of ten bytes: five two-byte blocks that all add the same amount to
// the classic hash (colliding), or the same count of decimal names padded to
// ten bytes (distinct).
std::vector<std::string> Names(size_t count, bool colliding) {
    const char* blocks[] = {"Ab", "BA", "C ", "D\xFF", "E\xDE", "F\xBD", "G\x9C"};
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        if (colliding) {
            for (size_t k = 0, n = i; k < 5; ++k, n /= 7) name += blocks[n % 7];
        } else {
            name = std::to_string(i);
            name.insert(0, 10 - name.size(), 'm');
        }
        names.push_back(name);
    }
    return names;
}

// Materials of these names, then (with lookups) one object whose faces
// block names each of them once.
Bytes NamesFile(const std::vector<std::string>& names, bool lookups) {
    Bytes materials, faceMaterials;
    for (const std::string& name : names) Concat(materials, Material(MaterialName(name)));
    if (lookups)
        for (const std::string& name : names) Concat(faceMaterials, FaceMaterial(name, {0}));
    return Main(Editor(materials, Object("tri", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                        Faces({{0, 1, 2, 0}}, faceMaterials)))));
}

// An ordinary file: objects with faces that name a few materials.
Bytes OrdinaryFile() {
    Bytes editor;
    for (int m = 0; m < 8; ++m) Concat(editor, Material(MaterialName("mat" + std::to_string(m))));
    for (int o = 0; o < 2000; ++o) {
        Bytes faceMaterials;
        for (int m = 0; m < 4; ++m) Concat(faceMaterials, FaceMaterial("mat" + std::to_string((o + m) % 8), {0}));
        Concat(editor, Object("o" + std::to_string(o), TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                               Faces({{0, 1, 2, 0}}, faceMaterials))));
    }
    return Main(editor);
}

int64_t ImportOn(HostImporter* importer, const Bytes& file) {
    MemoryStream stream(file);
    HostScene* scene = importer->Import(nullptr, &stream);
    return scene ? scene->GetMeshCount() : -1;
}

constexpr size_t NameCount = 21000;  // about 1 MiB of material blocks with lookups

void Import(benchmark::State& state, bool colliding, bool lookups) {
    const Bytes file = NamesFile(Names(NameCount, colliding), lookups);
    for (auto _ : state) {
        state.PauseTiming();
        HostImporter* importer = Module().factory()->CreateImporter();
        importer->AddRef();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ImportOn(importer, file));
        state.PauseTiming();
        importer->Release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void AfterNames(benchmark::State& state, bool colliding) {
    const Bytes names = NamesFile(Names(NameCount, colliding), false);
    const Bytes ordinary = OrdinaryFile();
    HostImporter* importer = Module().factory()->CreateImporter();
    importer->AddRef();
    ImportOn(importer, names);
    for (auto _ : state) benchmark::DoNotOptimize(ImportOn(importer, ordinary));
    importer->Release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ordinary.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Import, registrations_distinct, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Import, registrations_colliding, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Import, lookups_distinct, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Import, lookups_colliding, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AfterNames, file_after_distinct, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AfterNames, file_after_colliding, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
