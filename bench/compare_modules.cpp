// bench_compare MODULE_A MODULE_B FILE... [N]: two builds of the module in
// one process, each file imported N times (default 101) by A and B in turn
// (each first every other round), on one importer per build that lives
// through the rounds (the import and the release of its scene timed apart),
// with the replay of the Read calls in the same rotation; then N imports by
// each on a fresh importer. Prints the medians, B/A and each build's
// (import + release)/replay. Changes worth a few percent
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
        // Per build: the import on its one kept importer and the release of
        // that scene (a host reading file after file), and the import on a
        // fresh importer (created and released outside the clock).
        struct Times {
            std::vector<double> kept, release, fresh;
        } timesA, timesB;
        std::vector<double> replays;
        bench::Stopwatch watch, releaseWatch;
        auto importWith = [&](bench::ModuleReader& module, Times& times) {
            bench::BufferStream stream(bytes.data(), bytes.size());
            module.ImportOnKeptImporter(stream, watch, releaseWatch);
            times.kept.push_back(watch.seconds);
            times.release.push_back(releaseWatch.seconds);
        };
        auto freshWith = [&](bench::ModuleReader& module, Times& times) {
            bench::BufferStream stream(bytes.data(), bytes.size());
            module.Import(stream, watch);
            times.fresh.push_back(watch.seconds);
        };
        // Each build goes first every other round: the import that follows
        // another one finds the heap that one has just freed.
        auto inTurn = [&](int k, auto&& readWith) {
            readWith(k % 2 == 0 ? a : b, k % 2 == 0 ? timesA : timesB);
            readWith(k % 2 == 0 ? b : a, k % 2 == 0 ? timesB : timesA);
        };
        for (int k = 0; k < n; ++k) {
            inTurn(k, importWith);
            bench::BufferStream forReplay(bytes.data(), bytes.size());
            watch.Start();
            bench::ReplayReads(forReplay, counts, scratch.data());
            watch.Stop();
            replays.push_back(watch.seconds);
        }
        // The fresh importers after the kept ones are gone: nothing of the
        // module lives between their imports.
        a.ReleaseKeptImporter();
        b.ReleaseKeptImporter();
        for (int k = 0; k < n; ++k) inTurn(k, freshWith);
        const double mr = Median(replays);
        const double ka = Median(timesA.kept) + Median(timesA.release),
                     kb = Median(timesB.kept) + Median(timesB.release);
        const double fa = Median(timesA.fresh), fb = Median(timesB.fresh);
        std::printf(
            "%s: replay %.3f ms; one importer, import + release: A %.3f + %.3f ms, B %.3f + %.3f ms, B/A %.3f, "
            "A/replay %.3f, B/replay %.3f; fresh importer, import: A %.3f ms, B %.3f ms, B/A %.3f\n",
            args[i].c_str(), mr * 1e3, Median(timesA.kept) * 1e3, Median(timesA.release) * 1e3,
            Median(timesB.kept) * 1e3, Median(timesB.release) * 1e3, kb / ka, ka / mr, kb / mr, fa * 1e3, fb * 1e3,
            fb / fa);
    }
    return status;
}
