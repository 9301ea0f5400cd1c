// bench_generate PROFILE MB PATH: writes a deterministic 3DS file of about
// MB * 1e6 bytes and its summary (PATH.summary).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/generator.h"

int main(int argc, char** argv) {
    bench::Profile profile;
    if (argc != 4 || !bench::ParseProfile(argv[1], profile)) {
        std::fprintf(stderr, "usage: %s typical|large|chunks MB PATH\n", argv[0]);
        return 2;
    }
    double mb = std::strtod(argv[2], nullptr);
    // Written as a negated range so that a NaN fails it too; text that is no number parses as 0
    // and is refused as well. At 2000 the target is 2,000,000,000 bytes, still under the INT32_MAX
    // limit on a chunk's length.
    if (!(mb > 0 && mb <= 2000)) {
        std::fprintf(stderr, "MB must be in (0, 2000]\n");
        return 2;
    }
    try {
        // GenerateFile has closed the file when it returns, so the summary describes finished
        // bytes.
        bench::FileSummary summary = bench::GenerateFile(profile, static_cast<uint64_t>(mb * 1e6), argv[3]);
        bench::WriteSummary(summary, argv[3]);
        std::printf("%s: %llu bytes, %lld objects, %lld vertices, %lld faces\n", argv[3],
                    static_cast<unsigned long long>(summary.bytes), static_cast<long long>(summary.objects),
                    static_cast<long long>(summary.vertices), static_cast<long long>(summary.faces));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
