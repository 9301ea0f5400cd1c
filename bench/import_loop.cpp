// bench_import_loop FILE... [N]: imports each FILE N times (default 20)
// through the module over an in-memory stream, then replays its Read calls
// N times, and prints the median of each and their ratio (and the replay
// that loads each value); with several files, also the sums of the medians.
// Quicker than the full run and small enough to run under perf or
// callgrind.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/readers.h"
#include "bench/streams.h"

namespace {

using bench::IsCount;
using bench::Median;

struct Medians {
    double import = 0, replay = 0, load = 0;
};

bool Measure(bench::ModuleReader& module, const char* path, int n, Medians& out) {
    std::vector<uint8_t> bytes;
    if (!bench::FileBytes(path, bytes) || bytes.empty()) return false;
    bench::Stopwatch watch;
    bench::BufferStream source(bytes.data(), bytes.size());
    bench::RecordingStream recording(source);
    module.Import(recording, watch);  // a failed import is measured too
    std::vector<uint8_t> scratch(bench::LargestRead(recording.counts));

    std::vector<double> import, replay, load;
    for (int i = 0; i < n; ++i) {
        bench::BufferStream stream(bytes.data(), bytes.size());
        module.Import(stream, watch);
        import.push_back(watch.seconds);
    }
    for (int i = 0; i < n; ++i) {
        bench::BufferStream stream(bytes.data(), bytes.size());
        watch.Start();
        bench::ReplayReads(stream, recording.counts, scratch.data());
        watch.Stop();
        replay.push_back(watch.seconds);
    }
    for (int i = 0; i < n; ++i) {
        bench::BufferStream stream(bytes.data(), bytes.size());
        watch.Start();
        volatile int64_t sink = bench::ReplayAndLoad(stream, recording.counts, scratch.data());
        watch.Stop();
        (void)sink;
        load.push_back(watch.seconds);
    }
    double mb = static_cast<double>(bytes.size()) / 1e6;
    out = {Median(import), Median(replay), Median(load)};
    std::printf(
        "%s: %zu reads; import %.3f ms (%.0f MB/s), replay %.3f ms (%.0f MB/s), replay+load %.3f ms; "
        "import/replay %.3f, import/load %.3f\n",
        path, recording.counts.size(), out.import * 1e3, mb / out.import, out.replay * 1e3, mb / out.replay,
        out.load * 1e3, out.import / out.replay, out.import / out.load);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int files = argc - 1;
    int n = 20;
    if (files > 1 && IsCount(argv[argc - 1])) {
        n = std::max(1, std::atoi(argv[argc - 1]));
        --files;
    }
    if (files < 1) {
        std::fprintf(stderr, "usage: %s FILE... [N]\n", argv[0]);
        return 2;
    }
    const char* modulePath = std::getenv("IMPORT3DS_MODULE");
    bench::ModuleReader module(modulePath ? modulePath : IMPORT3DS_MODULE);
    if (!module.Loaded()) return 1;
    Medians sum;
    for (int i = 1; i <= files; ++i) {
        Medians one;
        if (!Measure(module, argv[i], n, one)) {
            std::fprintf(stderr, "%s: missing or empty\n", argv[i]);
            continue;
        }
        sum.import += one.import;
        sum.replay += one.replay;
        sum.load += one.load;
    }
    if (files > 1)
        std::printf(
            "all %d files: import %.3f ms, replay %.3f ms, replay+load %.3f ms; import/replay %.3f, import/load %.3f\n",
            files, sum.import * 1e3, sum.replay * 1e3, sum.load * 1e3, sum.import / sum.replay, sum.import / sum.load);
    return 0;
}
