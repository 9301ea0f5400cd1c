// Times every reader on the same files in one run:
//   import_mem / import_file    the plug-in, loaded from its file, over an
//                               in-memory stream and over ruvhost's FileStream
//   replay_mem / replay_file    the import's own Read calls replayed on the
//                               same kind of stream with nothing between them
//   load_mem                    the same replay, loading each value delivered
//   lib3ds_mem / lib3ds_file    lib3ds through memory callbacks, from a file
//   assimp_mem / assimp_file    Assimp from memory, from a file
// Usage: bench_readers [benchmark flags] [--corpus=DIR] FILE.3ds...  (each
// FILE.3ds with its FILE.3ds.summary from bench_generate). Before timing,
// every reader's result on a generated file is checked against the
// summary. --corpus=DIR adds the row "corpus": every .3ds file under DIR
// (any case, sorted by path) read back to back, each reader's time being
// the sum of its readings of the files, for the import and its replays
// only; nothing is checked there, as some real files fail.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/readers.h"
#include "bench/streams.h"
#include "host/kit/file_stream.h"

namespace {

// One file read by the readers: its bytes and the import's Read calls.
struct Part {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> counts;
    int64_t delivered = 0;  // bytes the import's Read calls got
};

// A row of the table: one generated file, or the corpus.
struct BenchFile {
    std::string label;  // file name without directory and extension, or "corpus"
    std::vector<Part> parts;
    size_t bytes = 0;  // of all parts
    bench::FileSummary summary;
    mutable std::vector<uint8_t> scratch;  // as large as the largest Read
};

std::string Label(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// Every .3ds file under folder, sorted by path.
std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && extension == ".3ds") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Records the import's Read calls on part; the result of that import.
bench::ReadResult Record(bench::ModuleReader& module, Part& part) {
    bench::Stopwatch unused;
    bench::BufferStream memory(part.bytes.data(), part.bytes.size());
    bench::RecordingStream recording(memory);
    bench::ReadResult result = module.Import(recording, unused);
    part.counts = std::move(recording.counts);
    part.delivered = recording.bytes;
    return result;
}

void SizeScratch(BenchFile& file) {
    size_t largest = 1;
    for (const Part& part : file.parts) largest = std::max(largest, bench::LargestRead(part.counts));
    file.scratch.resize(largest);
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
// which take up to a minute a reading, get one. Body times one part into
// its stopwatch; an iteration reads every part, its time the sum.
template <class Body>
void Register(const std::string& name, const BenchFile& file, Body body, bool peer = false) {
    bool big = file.bytes >= 100'000'000;
    int repetitions = !big ? 5 : peer ? 1 : 3;
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&file, body](benchmark::State& state) {
            for (auto _ : state) {
                double seconds = 0;
                for (const Part& part : file.parts) {
                    bench::Stopwatch watch;
                    body(part, watch);
                    seconds += watch.seconds;
                }
                state.SetIterationTime(seconds);
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.bytes));
            size_t reads = 0;
            for (const Part& part : file.parts) reads += part.counts.size();
            state.counters["reads"] = static_cast<double>(reads);
            state.counters["files"] = static_cast<double>(file.parts.size());
            state.counters["file_bytes"] = static_cast<double>(file.bytes);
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
    std::string corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--corpus=", 0) == 0) {
            corpus = arg.substr(9);
            continue;
        }
        auto file = std::make_unique<BenchFile>();
        file->label = Label(arg);
        file->parts.push_back({arg, {}, {}});
        Part& part = file->parts.back();
        bench::FileBytes(arg, part.bytes);
        file->bytes = part.bytes.size();
        if (part.bytes.empty() || !bench::ReadSummary(arg, file->summary) || file->summary.bytes != file->bytes) {
            std::fprintf(stderr, "%s: missing, empty or without a matching summary\n", argv[i]);
            return 1;
        }
        good &= Check("import", *file, Record(module, part), file->summary.objects, true);
        good &= part.delivered == static_cast<int64_t>(file->bytes);
        SizeScratch(*file);
        bench::Stopwatch unused;
        good &= Check("lib3ds", *file, bench::Lib3dsFromMemory(part.bytes.data(), part.bytes.size(), unused),
                      file->summary.meshObjects, true);
        // Assimp splits objects by material and vertices by face corner.
        bench::ReadResult viaAssimp = assimp.FromMemory(part.bytes.data(), part.bytes.size(), unused);
        good &= Check("assimp", *file, viaAssimp, viaAssimp.meshes, false);
        files.push_back(std::move(file));
    }
    if (!good) return 1;
    if (!corpus.empty()) {
        auto file = std::make_unique<BenchFile>();
        file->label = "corpus";
        for (const std::string& path : CorpusFiles(corpus)) {
            file->parts.push_back({path, {}, {}});
            Part& part = file->parts.back();
            bench::FileBytes(path, part.bytes);
            file->bytes += part.bytes.size();
            Record(module, part);
        }
        if (file->parts.empty()) {
            std::fprintf(stderr, "%s: no .3ds file\n", corpus.c_str());
            return 1;
        }
        SizeScratch(*file);
        std::fprintf(stderr, "corpus: %zu files, %zu bytes\n", file->parts.size(), file->bytes);
        files.push_back(std::move(file));
    }

    for (const auto& owned : files) {
        const BenchFile& f = *owned;
        Register("import_mem/" + f.label, f, [](const Part& p, bench::Stopwatch& w) {
            bench::BufferStream stream(p.bytes.data(), p.bytes.size());
            module.Import(stream, w);
        });
        Register("replay_mem/" + f.label, f, [&f](const Part& p, bench::Stopwatch& w) {
            bench::BufferStream stream(p.bytes.data(), p.bytes.size());
            w.Start();
            bench::ReplayReads(stream, p.counts, f.scratch.data());
            w.Stop();
        });
        Register("load_mem/" + f.label, f, [&f](const Part& p, bench::Stopwatch& w) {
            bench::BufferStream stream(p.bytes.data(), p.bytes.size());
            w.Start();
            benchmark::DoNotOptimize(bench::ReplayAndLoad(stream, p.counts, f.scratch.data()));
            w.Stop();
        });
        Register("import_file/" + f.label, f, [](const Part& p, bench::Stopwatch& w) {
            FileStream stream(p.path);
            module.Import(stream, w);
        });
        Register("replay_file/" + f.label, f, [&f](const Part& p, bench::Stopwatch& w) {
            FileStream stream(p.path);
            w.Start();
            bench::ReplayReads(stream, p.counts, f.scratch.data());
            w.Stop();
        });
        // lib3ds through memory callbacks aborts on one of the real files
        // (glibc's "buffer overflow detected"): the peers read generated
        // files only.
        if (f.label == "corpus") continue;
        Register(
            "lib3ds_mem/" + f.label, f,
            [](const Part& p, bench::Stopwatch& w) { bench::Lib3dsFromMemory(p.bytes.data(), p.bytes.size(), w); },
            true);
        Register(
            "lib3ds_file/" + f.label, f, [](const Part& p, bench::Stopwatch& w) { bench::Lib3dsFromFile(p.path, w); },
            true);
        Register(
            "assimp_mem/" + f.label, f,
            [](const Part& p, bench::Stopwatch& w) { assimp.FromMemory(p.bytes.data(), p.bytes.size(), w); }, true);
        Register(
            "assimp_file/" + f.label, f, [](const Part& p, bench::Stopwatch& w) { assimp.FromFile(p.path, w); }, true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
