// bench_compare MODULE_A MODULE_B FILE... [N]: two builds of the module in
// one process, each file imported N times (default 101) by A and B in turn
// (each first every other round),
// with the replay of the Read calls in the same rotation; prints the
// medians, B/A and each build's import/replay. Changes worth a few percent
// drown in the drift between separate runs on a shared machine; taken in
// turn, A and B see the same drift. Also checks that both builds make the
// same Read calls on each file (counts in order), and says so when they
// differ.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/readers.h"
#include "bench/streams.h"

namespace {

using bench::IsCount;
using bench::Median;

std::vector<int32_t> RecordReads(bench::ModuleReader& module, const std::vector<uint8_t>& bytes) {
    bench::Stopwatch watch;
    bench::BufferStream source(bytes.data(), bytes.size());
    bench::RecordingStream recording(source);
    module.Import(recording, watch);  // a failed import is compared too
    return recording.counts;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int n = 101;
    if (!args.empty() && IsCount(args.back())) {
        n = std::max(1, std::stoi(args.back()));
        args.pop_back();
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s MODULE_A MODULE_B FILE... [N]\n", argv[0]);
        return 2;
    }
    bench::ModuleReader a(args[0]), b(args[1]);
    if (!a.Loaded() || !b.Loaded()) {
        std::fprintf(stderr, "%s: cannot load a module with a factory\n",
                     !a.Loaded() ? args[0].c_str() : args[1].c_str());
        return 1;
    }
    int status = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        std::vector<uint8_t> bytes;
        if (!bench::FileBytes(args[i], bytes)) {
            std::fprintf(stderr, "%s: cannot be read\n", args[i].c_str());
            return 1;
        }
        const std::vector<int32_t> counts = RecordReads(a, bytes);
        if (RecordReads(b, bytes) != counts) {
            std::printf("%s: the builds make different Read calls\n", args[i].c_str());
            status = 1;
        }
        std::vector<uint8_t> scratch(bench::LargestRead(counts));
        std::vector<double> timesA, timesB, replays;
        bench::Stopwatch watch;
        auto importWith = [&](bench::ModuleReader& module, std::vector<double>& times) {
            bench::BufferStream stream(bytes.data(), bytes.size());
            module.Import(stream, watch);
            times.push_back(watch.seconds);
        };
        for (int k = 0; k < n; ++k) {
            // Each build goes first every other round: the import that
            // follows another one finds the heap that one has just freed.
            if (k % 2 == 0) {
                importWith(a, timesA);
                importWith(b, timesB);
            } else {
                importWith(b, timesB);
                importWith(a, timesA);
            }
            bench::BufferStream forReplay(bytes.data(), bytes.size());
            watch.Start();
            bench::ReplayReads(forReplay, counts, scratch.data());
            watch.Stop();
            replays.push_back(watch.seconds);
        }
        const double ma = Median(timesA), mb = Median(timesB), mr = Median(replays);
        std::printf("%s: A %.3f ms, B %.3f ms, B/A %.3f; replay %.3f ms, A/replay %.3f, B/replay %.3f\n",
                    args[i].c_str(), ma * 1e3, mb * 1e3, mb / ma, mr * 1e3, ma / mr, mb / mr);
    }
    return status;
}
