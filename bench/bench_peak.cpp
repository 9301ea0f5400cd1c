// Peak memory of one reader reading one file from disk, in a process of its
// own: prints "BASELINE_KB PEAK_KB", the high-water resident size just
// before the read (code loaded, reader set up) and after it.
// Built once per reader: bench_peak_import3ds, bench_peak_lib3ds,
// bench_peak_assimp.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/readers.h"
#if BENCH_PEAK_IMPORT3DS
#include "host/kit/file_stream.h"
#endif

namespace {
long MaxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.3ds\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    bench::Stopwatch watch;
    bench::ReadResult result;
    long baseline = 0;
#if BENCH_PEAK_IMPORT3DS
    const char* modulePath = std::getenv("IMPORT3DS_MODULE");
    bench::ModuleReader module(modulePath ? modulePath : IMPORT3DS_MODULE);
    if (!module.Loaded()) return 1;
    FileStream stream(path);
    if (!stream.IsOpen()) return 1;
    baseline = MaxResidentKb();
    result = module.Import(stream, watch);
#elif BENCH_PEAK_LIB3DS
    baseline = MaxResidentKb();
    result = bench::Lib3dsFromFile(path, watch);
#elif BENCH_PEAK_ASSIMP
    bench::AssimpReader assimp;
    baseline = MaxResidentKb();
    result = assimp.FromFile(path, watch);
#else
#error "define the reader"
#endif
    if (!result.ok) {
        std::fprintf(stderr, "%s: not read\n", path.c_str());
        return 1;
    }
    std::printf("%ld %ld\n", baseline, MaxResidentKb());
    return 0;
}
