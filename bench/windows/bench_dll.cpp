// The shipped import3ds.dll timed as bench_readers times import3ds.so: a
// host built for Microsoft's ABI with no C++ library (as
// tests/windows/msvc/msvc_host is) loads the DLL from a plug-in folder of
// its own and imports files held in memory, under Wine.
//
//   bench_dll time PLUGIN LIST [ROUNDS]   LIST: "LABEL<tab>PATH" a line; the
//                                         lines of one label make one row
//                                         (the corpus: its files back to back)
//   bench_dll compare A B LIST [ROUNDS]   two builds of the module (B under
//                                         a file name of its own) in turn
//                                         on each row: "LABEL A B B/A"
//   bench_dll imports PLUGIN LIST N       only imports, N rounds on one
//                                         importer: for a profiler (perf
//                                         record on wine)
//   bench_dll replays PLUGIN LIST N       only the replays of those rows
//   bench_dll first PLUGIN FILE           the first import of the process and
//                                         the release of its importer:
//                                         "IMPORT RELEASE" in seconds
//   bench_dll peak PLUGIN FILE            the process's peak working set in
//                                         KiB before and after one import
//                                         from the file: "BASELINE PEAK"
//
// time: per row, one import records the Read counts. Then, with one importer
// for the row that lives through its rounds (a host reading file after
// file), ROUNDS rounds (default 11; 3 for rows of 100 MB and more) each time
// in turn: the import of each file and the release of its scene apart (the
// scene goes when the importer's next Import begins, timed as the Import of
// an empty main chunk that follows each file's), the replay of the Read
// counts, and that replay loading each value. Then, with that importer
// released, as many rounds of the import on a fresh importer, created,
// used and released inside the clock (a host that makes an importer per
// file: the module gives its memory back after each), each beside a replay.
// A round repeats each reading until it has taken 0.1 s, so that short files
// are not timed by the clock's grain. Prints per row
// "LABEL FILES BYTES READS IMPORT RELEASE FRESH REPLAY LOAD": the medians of
// the rounds, in seconds per reading of the row. Every import of a generated
// file (any label but "corpus") must give a scene and read the file to its
// end.
//
// The replay is the floor: the import's own Read calls, one after the other
// through the stream's table as the module makes them, over the same
// stream, with nothing between them (bench/replay.cpp).
#include <stdio.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <new>

#include "bench/buffer_stream.h"
#include "bench/windows/memory_stream.h"
#include "platform/host/interfaces.h"
#include "tests/windows/msvc/host_runtime.h"

namespace {

using hostrt::Buffer;

[[noreturn]] void Fail(const char* what, const char* detail = "") {
    hostrt::WriteStderr("bench_dll: ");
    hostrt::WriteStderr(what);
    hostrt::WriteStderr(detail);
    hostrt::WriteStderr("\n");
    hostrt::Exit(2);
}

ImporterFactory* LoadPlugin(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (!module) Fail("cannot load ", path);
    auto* version = reinterpret_cast<const int32_t*>(GetProcAddress(module, SourceRuvVersionName));
    auto* factory = reinterpret_cast<ImporterFactory* const*>(GetProcAddress(module, StaticRuvFactoryName));
    if (!version || *version != ExpectedRuvVersion || !factory || !*factory) Fail("not an import module: ", path);
    return *factory;
}

int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Seconds(int64_t ticks) {
    static int64_t frequency = 0;
    if (!frequency) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        frequency = f.QuadPart;
    }
    return static_cast<double>(ticks) / static_cast<double>(frequency);
}

// One import on a fresh importer; ticks spent in Import only. Null result
// or not: *ok says whether a scene came.
int64_t TimedImport(ImporterFactory* factory, ByteStream& stream, bool* ok) {
    HostImporter* importer = factory->CreateImporter();
    if (!importer) Fail("no importer");
    importer->AddRef();
    const int64_t start = Now();
    HostScene* scene = importer->Import(nullptr, &stream);
    const int64_t ticks = Now() - start;
    if (ok) *ok = scene != nullptr;
    importer->Release();
    return ticks;
}

// A file with nothing but its main chunk: importing it releases the scene
// before.
const uint8_t EmptyMain[6] = {0x4D, 0x4D, 6, 0, 0, 0};

struct Part {
    Buffer bytes;
    Buffer counts;  // int32_t each
    size_t Reads() const { return counts.Size() / sizeof(int32_t); }
    const int32_t* Counts() const { return reinterpret_cast<const int32_t*>(counts.Data()); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(bytes.Data()); }
};

// The parts of the row being measured, made in Time: nothing runs the
// constructors of globals here.
constexpr int MaxParts = 4096;
Part* parts = nullptr;

struct Row {
    char label[64];
    int count = 0;
    int64_t bytes = 0;
    int64_t reads = 0;
    size_t largestRead = 1;
};

double Median(double* values, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && values[j] < values[j - 1]; --j) {
            double t = values[j];
            values[j] = values[j - 1];
            values[j - 1] = t;
        }
    return values[n / 2];
}

enum Kind { KeptImport, Fresh, ReplayOnly, ReplayLoad };

struct Ticks {
    int64_t import = 0, release = 0;
};

// Ticks of one reading of every part of the row: on kept, the importer of
// the row, for KeptImport.
Ticks ReadRow(ImporterFactory* factory, HostImporter* kept, const Row& row, Kind kind, uint8_t* scratch,
              int64_t& sink) {
    Ticks ticks;
    for (int i = 0; i < row.count; ++i) {
        const Part& part = parts[i];
        bench::BufferStream stream(part.Data(), part.bytes.Size());
        if (kind == KeptImport) {
            bench::BufferStream empty(EmptyMain, sizeof EmptyMain);
            const int64_t start = Now();
            sink += kept->Import(nullptr, &stream) != nullptr;
            const int64_t imported = Now();
            sink += kept->Import(nullptr, &empty) != nullptr;
            ticks.import += imported - start;
            ticks.release += Now() - imported;
        } else if (kind == Fresh) {
            const int64_t start = Now();
            HostImporter* importer = factory->CreateImporter();
            if (!importer) Fail("no importer");
            importer->AddRef();
            sink += importer->Import(nullptr, &stream) != nullptr;
            importer->Release();
            ticks.import += Now() - start;
        } else {
            const int64_t start = Now();
            sink += kind == ReplayLoad ? bench::ReplayAndLoad(stream, part.Counts(), part.Reads(), scratch)
                                       : bench::ReplayReads(stream, part.Counts(), part.Reads(), scratch);
            ticks.import += Now() - start;
        }
    }
    return ticks;
}

PROCESS_MEMORY_COUNTERS MemoryCounters() {
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) Fail("no memory counters");
    return counters;
}

int64_t PageFaults() { return MemoryCounters().PageFaultCount; }

// 0: the row as Measure times it; otherwise only rounds imports of it, or
// with replaysOnly only rounds replays of their Read counts.
int importsOnly = 0;
bool replaysOnly = false;

void Measure(ImporterFactory* factory, Row& row, int rounds) {
    // The recording import, which also says how often a round repeats.
    const bool generated = !hostrt::SameText(row.label, "corpus");
    int64_t once = 0;
    for (int i = 0; i < row.count; ++i) {
        Part& part = parts[i];
        bench::BufferStream memory(part.Data(), part.bytes.Size());
        dllbench::RecordingStream recording(memory, part.counts);
        bool ok = false;
        once += TimedImport(factory, recording, &ok);
        row.reads += static_cast<int64_t>(part.Reads());
        for (size_t k = 0; k < part.Reads(); ++k)
            if (static_cast<size_t>(part.Counts()[k]) > row.largestRead)
                row.largestRead = static_cast<size_t>(part.Counts()[k]);
        if (generated && (!ok || recording.delivered != static_cast<int64_t>(part.bytes.Size())))
            Fail("the import did not read the whole file of row ", row.label);
    }
    if (importsOnly) {
        HostImporter* kept = factory->CreateImporter();
        if (!kept) Fail("no importer");
        kept->AddRef();
        int64_t sink = 0, ticks = 0;
        auto* scratch = static_cast<uint8_t*>(hostrt::Allocate(row.largestRead));
        const int64_t faultsBefore = PageFaults();
        for (int r = 0; r < importsOnly; ++r) {
            const Ticks t = ReadRow(factory, kept, row, replaysOnly ? ReplayOnly : KeptImport, scratch, sink);
            ticks += t.import + t.release;
        }
        kept->Release();
        hostrt::Free(scratch);
        char text[160];
        _snprintf(text, sizeof text, "%s %d %s, %.6f s and %lld page faults each\n", row.label, importsOnly,
                  replaysOnly ? "replays" : "imports on one importer", Seconds(ticks) / importsOnly,
                  static_cast<long long>((PageFaults() - faultsBefore) / importsOnly));
        text[sizeof text - 1] = 0;
        hostrt::WriteStdout(text);
        return;
    }
    if (rounds <= 0) rounds = row.bytes >= 100000000 ? 3 : 11;
    const double onceSeconds = Seconds(once);
    int repeat = onceSeconds >= 0.1 ? 1 : static_cast<int>(0.1 / (onceSeconds > 1e-6 ? onceSeconds : 1e-6)) + 1;

    auto* scratch = static_cast<uint8_t*>(hostrt::Allocate(row.largestRead));
    // Per round: the kept importer's import and release, the replay and the
    // loading replay; then the fresh importer's and a replay beside it.
    enum Column { ImportColumn, ReleaseColumn, ReplayColumn, LoadColumn, FreshColumn, Columns };
    auto* samples = static_cast<double*>(hostrt::Allocate(sizeof(double) * static_cast<size_t>(rounds) * Columns));
    auto sample = [&](Column column, int r) -> double& { return samples[column * rounds + r]; };
    int64_t sink = 0;
    HostImporter* kept = factory->CreateImporter();
    if (!kept) Fail("no importer");
    kept->AddRef();
    for (int r = 0; r < rounds; ++r) {
        Ticks imported, replayed, loaded;
        for (int k = 0; k < repeat; ++k) {
            const Ticks t = ReadRow(factory, kept, row, KeptImport, scratch, sink);
            imported.import += t.import;
            imported.release += t.release;
        }
        for (int k = 0; k < repeat; ++k)
            replayed.import += ReadRow(factory, kept, row, ReplayOnly, scratch, sink).import;
        for (int k = 0; k < repeat; ++k) loaded.import += ReadRow(factory, kept, row, ReplayLoad, scratch, sink).import;
        sample(ImportColumn, r) = Seconds(imported.import) / repeat;
        sample(ReleaseColumn, r) = Seconds(imported.release) / repeat;
        sample(ReplayColumn, r) = Seconds(replayed.import) / repeat;
        sample(LoadColumn, r) = Seconds(loaded.import) / repeat;
    }
    kept->Release();
    for (int r = 0; r < rounds; ++r) {
        int64_t fresh = 0;
        for (int k = 0; k < repeat; ++k) fresh += ReadRow(factory, nullptr, row, Fresh, scratch, sink).import;
        for (int k = 0; k < repeat; ++k) ReadRow(factory, nullptr, row, ReplayOnly, scratch, sink);
        sample(FreshColumn, r) = Seconds(fresh) / repeat;
    }
    char line[320];
    _snprintf(line, sizeof line, "%s %d %lld %lld %.9f %.9f %.9f %.9f %.9f\n", row.label, row.count,
              static_cast<long long>(row.bytes), static_cast<long long>(row.reads),
              Median(&sample(ImportColumn, 0), rounds), Median(&sample(ReleaseColumn, 0), rounds),
              Median(&sample(FreshColumn, 0), rounds), Median(&sample(ReplayColumn, 0), rounds),
              Median(&sample(LoadColumn, 0), rounds));
    line[sizeof line - 1] = 0;
    hostrt::WriteStdout(line);
    // The loading replay makes the same calls and more: a plain replay
    // slower than it is a process whose floor is off (on this guest one
    // run in a few dozen lands in such a state for its whole life), and
    // its ratios mean nothing.
    if (Median(&sample(ReplayColumn, 0), rounds) > 1.02 * Median(&sample(LoadColumn, 0), rounds))
        hostrt::WriteStderr("bench_dll: the replay took longer than the loading replay; run again\n");
    if (sink == -1) hostrt::WriteStdout("");  // keeps the replays' results alive
    hostrt::Free(samples);
    hostrt::Free(scratch);
}

// compare: a second module beside the first (null otherwise), timed in
// turn with it on every row.
ImporterFactory* other = nullptr;

// The Read counts of one import of part from factory.
void RecordCounts(ImporterFactory* factory, const Part& part, Buffer& counts) {
    bench::BufferStream memory(part.Data(), part.bytes.Size());
    dllbench::RecordingStream recording(memory, counts);
    TimedImport(factory, recording, nullptr);
}

// Two modules on the same row, each on an importer of its own that lives
// through the rounds: per round both import and release the row, in the
// order A B then B A, so that drift in the machine falls on both. Both
// must make the same Read calls. Prints "LABEL A B B/A": the medians of
// import plus release, in seconds per reading of the row, and the median
// of the rounds' ratios.
void Compare(ImporterFactory* a, ImporterFactory* b, const Row& row, int rounds) {
    int64_t once = 0;
    for (int i = 0; i < row.count; ++i) {
        Buffer theirs;
        RecordCounts(b, parts[i], theirs);
        if (!theirs.Equals(parts[i].counts)) Fail("the two modules make different Read calls on row ", row.label);
        bench::BufferStream memory(parts[i].Data(), parts[i].bytes.Size());
        once += TimedImport(a, memory, nullptr);
    }
    if (rounds <= 0) rounds = row.bytes >= 100000000 ? 5 : 21;
    const double onceSeconds = Seconds(once);
    const int repeat = onceSeconds >= 0.1 ? 1 : static_cast<int>(0.1 / (onceSeconds > 1e-6 ? onceSeconds : 1e-6)) + 1;
    auto* samples = static_cast<double*>(hostrt::Allocate(sizeof(double) * static_cast<size_t>(rounds) * 3));
    double* first = samples;
    double* second = samples + rounds;
    double* ratios = samples + 2 * rounds;
    HostImporter* kept[2] = {a->CreateImporter(), b->CreateImporter()};
    if (!kept[0] || !kept[1]) Fail("no importer");
    kept[0]->AddRef();
    kept[1]->AddRef();
    int64_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        double seconds[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (r % 2 == 0) == (turn == 0) ? 0 : 1;
            int64_t ticks = 0;
            for (int k = 0; k < repeat; ++k) {
                const Ticks t = ReadRow(nullptr, kept[which], row, KeptImport, nullptr, sink);
                ticks += t.import + t.release;
            }
            seconds[which] = Seconds(ticks) / repeat;
        }
        first[r] = seconds[0];
        second[r] = seconds[1];
        ratios[r] = seconds[1] / seconds[0];
    }
    kept[0]->Release();
    kept[1]->Release();
    char line[200];
    _snprintf(line, sizeof line, "%s %.9f %.9f %.4f\n", row.label, Median(first, rounds), Median(second, rounds),
              Median(ratios, rounds));
    line[sizeof line - 1] = 0;
    hostrt::WriteStdout(line);
    if (sink == -1) hostrt::WriteStdout("");
    hostrt::Free(samples);
}

void MeasureRow(ImporterFactory* factory, Row& row, int rounds) {
    if (!other) return Measure(factory, row, rounds);
    for (int i = 0; i < row.count; ++i) {
        RecordCounts(factory, parts[i], parts[i].counts);
        row.reads += static_cast<int64_t>(parts[i].Reads());
    }
    Compare(factory, other, row, rounds);
}

int Time(ImporterFactory* factory, const char* listPath, int rounds) {
    Buffer list;
    if (!hostrt::ReadFile(listPath, list)) Fail("cannot read ", listPath);
    list.Append("\n", 1);
    const char* p = list.Data();
    const char* end = p + list.Size();
    parts = static_cast<Part*>(hostrt::Allocate(sizeof(Part) * MaxParts));
    for (int i = 0; i < MaxParts; ++i) new (&parts[i]) Part;
    Row row;
    row.label[0] = 0;
    Buffer path;
    while (p < end) {
        const char* line = p;
        while (p < end && *p != '\n' && *p != '\r') ++p;
        const char* lineEnd = p;
        while (p < end && (*p == '\n' || *p == '\r')) ++p;
        const char* tab = line;
        while (tab < lineEnd && *tab != '\t') ++tab;
        if (tab == lineEnd) continue;
        char label[64];
        size_t n =
            static_cast<size_t>(tab - line) < sizeof label - 1 ? static_cast<size_t>(tab - line) : sizeof label - 1;
        for (size_t i = 0; i < n; ++i) label[i] = line[i];
        label[n] = 0;
        if (row.count > 0 && !hostrt::SameText(label, row.label)) {
            MeasureRow(factory, row, rounds);
            for (int i = 0; i < row.count; ++i) {
                parts[i].bytes.Reset();
                parts[i].counts.Reset();
            }
            row = Row();
        }
        for (size_t i = 0; i <= n; ++i) row.label[i] = label[i];
        path.Clear();
        path.Append(tab + 1, static_cast<size_t>(lineEnd - tab - 1));
        path.Append("", 1);
        if (row.count == MaxParts) Fail("too many files in row ", row.label);
        Part& part = parts[row.count++];
        if (!hostrt::ReadFile(path.Data(), part.bytes)) Fail("cannot read ", path.Data());
        row.bytes += static_cast<int64_t>(part.bytes.Size());
    }
    if (row.count > 0) MeasureRow(factory, row, rounds);
    return 0;
}

int64_t PeakWorkingSetKb() { return static_cast<int64_t>(MemoryCounters().PeakWorkingSetSize / 1024); }

int Peak(ImporterFactory* factory, const char* path) {
    dllbench::FileStream stream(path);
    if (!stream.IsOpen()) Fail("cannot open ", path);
    const int64_t baseline = PeakWorkingSetKb();
    bool ok = false;
    TimedImport(factory, stream, &ok);
    if (!ok) Fail("not read: ", path);
    char line[64];
    _snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(baseline),
              static_cast<long long>(PeakWorkingSetKb()));
    line[sizeof line - 1] = 0;
    hostrt::WriteStdout(line);
    return 0;
}

// The first import of a process, from a file held in memory, and the
// release of its importer: what a host pays at its first file.
int First(ImporterFactory* factory, const char* path) {
    Buffer bytes;
    if (!hostrt::ReadFile(path, bytes)) Fail("cannot read ", path);
    bench::BufferStream stream(reinterpret_cast<const uint8_t*>(bytes.Data()), bytes.Size());
    const int64_t start = Now();
    HostImporter* importer = factory->CreateImporter();
    if (!importer) Fail("no importer");
    importer->AddRef();
    const bool ok = importer->Import(nullptr, &stream) != nullptr;
    const int64_t imported = Now();
    importer->Release();
    const int64_t released = Now();
    if (!ok) Fail("not read: ", path);
    char line[64];
    _snprintf(line, sizeof line, "%.9f %.9f\n", Seconds(imported - start), Seconds(released - imported));
    line[sizeof line - 1] = 0;
    hostrt::WriteStdout(line);
    return 0;
}

int Run() {
    char* argv[8];
    const int argc = hostrt::Arguments(argv, 8);
    if ((argc == 4 || argc == 5) && hostrt::SameText(argv[1], "time")) {
        int rounds = 0;
        if (argc == 5)
            for (const char* d = argv[4]; *d >= '0' && *d <= '9'; ++d) rounds = rounds * 10 + (*d - '0');
        return Time(LoadPlugin(argv[2]), argv[3], rounds);
    }
    if (argc == 5 && (hostrt::SameText(argv[1], "imports") || hostrt::SameText(argv[1], "replays"))) {
        replaysOnly = hostrt::SameText(argv[1], "replays");
        for (const char* d = argv[4]; *d >= '0' && *d <= '9'; ++d) importsOnly = importsOnly * 10 + (*d - '0');
        return Time(LoadPlugin(argv[2]), argv[3], 0);
    }
    if ((argc == 5 || argc == 6) && hostrt::SameText(argv[1], "compare")) {
        int rounds = 0;
        if (argc == 6)
            for (const char* d = argv[5]; *d >= '0' && *d <= '9'; ++d) rounds = rounds * 10 + (*d - '0');
        ImporterFactory* first = LoadPlugin(argv[2]);
        other = LoadPlugin(argv[3]);
        if (other == first) Fail("the same module twice: give the second a name of its own, ", argv[3]);
        return Time(first, argv[4], rounds);
    }
    if (argc == 4 && hostrt::SameText(argv[1], "peak")) return Peak(LoadPlugin(argv[2]), argv[3]);
    if (argc == 4 && hostrt::SameText(argv[1], "first")) return First(LoadPlugin(argv[2]), argv[3]);
    hostrt::WriteStderr(
        "usage: bench_dll time PLUGIN LIST [ROUNDS] | compare PLUGIN_A PLUGIN_B LIST [ROUNDS]\n"
        "       | imports PLUGIN LIST N | replays PLUGIN LIST N\n"
        "       | first PLUGIN FILE | peak PLUGIN FILE\n");
    return 2;
}

}  // namespace

extern "C" void mainCRTStartup() { hostrt::Exit(Run()); }
