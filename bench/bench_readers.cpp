// Times every reader on the same files in one run:
//   import_mem / import_file    the plug-in, loaded from its file, over an
//                               in-memory stream and over ruvhost's FileStream
//   replay_mem / replay_file    the import's own Read calls replayed on the
//                               same kind of stream with nothing between them
//   load_mem                    the same replay, loading each value delivered
//   lib3ds_mem / lib3ds_file    lib3ds through memory callbacks, from a file
//   assimp_mem / assimp_file    Assimp from memory, from a file
// Usage: bench_readers [benchmark flags] FILE.3ds...  (each with its
// FILE.3ds.summary from bench_generate). Before timing, every reader's result
// is checked against the summary.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/readers.h"
#include "bench/streams.h"
#include "host/kit/file_stream.h"

namespace {

struct BenchFile {
    std::string path;
    std::string label;  // file name without directory and extension
    std::vector<uint8_t> bytes;
    bench::FileSummary summary;
    std::vector<int32_t> counts;  // the import's Read calls
    mutable std::vector<uint8_t> scratch;
};

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Label(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.rfind('.'));
}

bool Check(const char* reader, const BenchFile& file, const bench::ReadResult& got, int64_t meshes,
           bool exactVertices) {
    bool good = got.ok && got.meshes == meshes && got.faces == file.summary.faces &&
                (!exactVertices || got.vertices == file.summary.vertices);
    if (!good)
        std::fprintf(stderr, "%s on %s: ok %d, %lld meshes, %lld vertices, %lld faces; expected %lld, %lld, %lld\n",
                     reader, file.label.c_str(), got.ok, static_cast<long long>(got.meshes),
                     static_cast<long long>(got.vertices), static_cast<long long>(got.faces),
                     static_cast<long long>(meshes), static_cast<long long>(file.summary.vertices),
                     static_cast<long long>(file.summary.faces));
    return good;
}

// Five repetitions, three on files of 100 MB and more; there the peers,
// which take up to a minute a reading, get one.
template <class Body>
void Register(const std::string& name, const BenchFile& file, Body body, bool peer = false) {
    bool big = file.bytes.size() >= 100'000'000;
    int repetitions = !big ? 5 : peer ? 1 : 3;
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&file, body](benchmark::State& state) {
            for (auto _ : state) {
                bench::Stopwatch watch;
                body(watch);
                state.SetIterationTime(watch.seconds);
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.bytes.size()));
            state.counters["reads"] = static_cast<double>(file.counts.size());
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* modulePath = std::getenv("IMPORT3DS_MODULE");
    static bench::ModuleReader module(modulePath ? modulePath : IMPORT3DS_MODULE);
    static bench::AssimpReader assimp;
    if (!module.Loaded()) {
        std::fprintf(stderr, "cannot load the module %s\n", modulePath ? modulePath : IMPORT3DS_MODULE);
        return 1;
    }
    static std::vector<std::unique_ptr<BenchFile>> files;
    bool good = true;
    for (int i = 1; i < argc; ++i) {
        auto file = std::make_unique<BenchFile>();
        file->path = argv[i];
        file->label = Label(file->path);
        file->bytes = Slurp(file->path);
        if (file->bytes.empty() || !bench::ReadSummary(file->path, file->summary) ||
            file->summary.bytes != file->bytes.size()) {
            std::fprintf(stderr, "%s: missing, empty or without a matching summary\n", argv[i]);
            return 1;
        }
        bench::Stopwatch unused;
        bench::BufferStream memory(file->bytes.data(), file->bytes.size());
        bench::RecordingStream recording(memory);
        good &= Check("import", *file, module.Import(recording, unused), file->summary.objects, true);
        good &= recording.bytes == static_cast<int64_t>(file->bytes.size());
        file->counts = std::move(recording.counts);
        file->scratch.resize(static_cast<size_t>(*std::max_element(file->counts.begin(), file->counts.end())));
        good &= Check("lib3ds", *file, bench::Lib3dsFromMemory(file->bytes.data(), file->bytes.size(), unused),
                      file->summary.meshObjects, true);
        // Assimp splits objects by material and vertices by face corner.
        bench::ReadResult viaAssimp = assimp.FromMemory(file->bytes.data(), file->bytes.size(), unused);
        good &= Check("assimp", *file, viaAssimp, viaAssimp.meshes, false);
        files.push_back(std::move(file));
    }
    if (!good) return 1;

    for (const auto& owned : files) {
        const BenchFile& f = *owned;
        Register("import_mem/" + f.label, f, [&f](bench::Stopwatch& w) {
            bench::BufferStream stream(f.bytes.data(), f.bytes.size());
            module.Import(stream, w);
        });
        Register("replay_mem/" + f.label, f, [&f](bench::Stopwatch& w) {
            bench::BufferStream stream(f.bytes.data(), f.bytes.size());
            w.Start();
            bench::ReplayReads(stream, f.counts, f.scratch.data());
            w.Stop();
        });
        Register("load_mem/" + f.label, f, [&f](bench::Stopwatch& w) {
            bench::BufferStream stream(f.bytes.data(), f.bytes.size());
            w.Start();
            benchmark::DoNotOptimize(bench::ReplayAndLoad(stream, f.counts, f.scratch.data()));
            w.Stop();
        });
        Register("import_file/" + f.label, f, [&f](bench::Stopwatch& w) {
            FileStream stream(f.path);
            module.Import(stream, w);
        });
        Register("replay_file/" + f.label, f, [&f](bench::Stopwatch& w) {
            FileStream stream(f.path);
            w.Start();
            bench::ReplayReads(stream, f.counts, f.scratch.data());
            w.Stop();
        });
        Register(
            "lib3ds_mem/" + f.label, f,
            [&f](bench::Stopwatch& w) { bench::Lib3dsFromMemory(f.bytes.data(), f.bytes.size(), w); }, true);
        Register(
            "lib3ds_file/" + f.label, f, [&f](bench::Stopwatch& w) { bench::Lib3dsFromFile(f.path, w); }, true);
        Register(
            "assimp_mem/" + f.label, f,
            [&f](bench::Stopwatch& w) { assimp.FromMemory(f.bytes.data(), f.bytes.size(), w); }, true);
        Register(
            "assimp_file/" + f.label, f, [&f](bench::Stopwatch& w) { assimp.FromFile(f.path, w); }, true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
