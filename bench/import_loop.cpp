// bench_import_loop FILE [N]: imports FILE N times (default 20) through the
// module over an in-memory stream, then replays its Read calls N times, and
// prints the median of each and their ratio (and the replay that loads
// each value). Quicker than the full run and
// small enough to run under perf or callgrind.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/readers.h"
#include "bench/streams.h"

namespace {
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [N]\n", argv[0]);
        return 2;
    }
    int n = argc > 2 ? std::atoi(argv[2]) : 20;
    if (n < 1) n = 1;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const char* modulePath = std::getenv("IMPORT3DS_MODULE");
    bench::ModuleReader module(modulePath ? modulePath : IMPORT3DS_MODULE);
    if (bytes.empty() || !module.Loaded()) return 1;

    bench::Stopwatch watch;
    bench::BufferStream source(bytes.data(), bytes.size());
    bench::RecordingStream recording(source);
    if (!module.Import(recording, watch).ok) return 1;
    std::vector<uint8_t> scratch(
        static_cast<size_t>(*std::max_element(recording.counts.begin(), recording.counts.end())));

    std::vector<double> import, replay;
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
    std::vector<double> load;
    for (int i = 0; i < n; ++i) {
        bench::BufferStream stream(bytes.data(), bytes.size());
        watch.Start();
        volatile int64_t sink = bench::ReplayAndLoad(stream, recording.counts, scratch.data());
        watch.Stop();
        (void)sink;
        load.push_back(watch.seconds);
    }
    double mb = static_cast<double>(bytes.size()) / 1e6;
    double a = Median(import), b = Median(replay), c = Median(load);
    std::printf(
        "%s: %zu reads; import %.3f ms (%.0f MB/s), replay %.3f ms (%.0f MB/s), replay+load %.3f ms; "
        "import/replay %.3f, import/load %.3f\n",
        argv[1], recording.counts.size(), a * 1e3, mb / a, b * 1e3, mb / b, c * 1e3, a / b, a / c);
    return 0;
}
