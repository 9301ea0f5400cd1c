// Truncated and mutated files, synthetic and real: no crash, no leak, no
// hang, every interface promise kept. A truncated file that still gives a
// scene gives the leading meshes of the whole file, unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/kit/rich_files.h"
#include "tests/robustness/harness.h"

using namespace robust;
using fixture::RichFile;
using fixture::RichFileWithSkips;

namespace {

Bytes Prefix(const Bytes& file, size_t length) {
    return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(std::min(length, file.size())));
}

// Imports a truncation of file and compares it with the whole file's
// reading. Returns false (after reporting) on the first fault.
bool CheckPrefix(const std::string& name, const Bytes& file, size_t length, const Outcome& whole, Watchdog& watchdog,
                 bool* gaveScene = nullptr) {
    watchdog.Start(name + ", first " + std::to_string(length) + " bytes");
    Outcome part = ImportOnce(Prefix(file, length));
    watchdog.Stop();
    if (gaveScene) *gaveScene = part.scene;
    if (!part.reading.problems.empty()) {
        ADD_FAILURE() << name << ", first " << length << " bytes: " << part.reading.problems.front();
        return false;
    }
    if (length < 6 && part.scene) {
        ADD_FAILURE() << name << ": " << length << " bytes gave a scene";
        return false;
    }
    if (!part.scene || !whole.scene) return true;
    if (part.reading.meshes > whole.reading.meshes) {
        ADD_FAILURE() << name << ", first " << length << " bytes: more meshes than the whole file";
        return false;
    }
    for (int32_t i = 0; i < part.reading.meshes; ++i) {
        if (part.reading.perMesh[i] != whole.reading.perMesh[i]) {
            ADD_FAILURE() << name << ", first " << length << " bytes: mesh " << i << " differs:\n"
                          << part.reading.perMesh[i] << "whole file:\n"
                          << whole.reading.perMesh[i];
            return false;
        }
    }
    return true;
}

bool CheckMutant(const std::string& name, const Bytes& mutant, Watchdog& watchdog) {
    watchdog.Start(name);
    Outcome outcome = ImportOnce(mutant);
    watchdog.Stop();
    if (!outcome.reading.problems.empty()) {
        ADD_FAILURE() << name << ": " << outcome.reading.problems.front();
        return false;
    }
    return true;
}

void PutLength(Bytes& file, size_t at, uint32_t length) {
    for (int i = 0; i < 4; ++i) file[at + 2 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
}

// Hostile values for the length of the chunk at span within its parent.
std::vector<uint32_t> HostileLengths(const ChunkSpan& span, size_t parentEnd) {
    uint32_t length = static_cast<uint32_t>(span.end - span.start);
    uint32_t rest = static_cast<uint32_t>(parentEnd - span.start);
    return {0, 5, 6, 7, length - 1, length + 1, rest, rest + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
}

// The end of the chunk that holds span: the nearest earlier span that
// contains it, else the file.
size_t ParentEnd(const std::vector<ChunkSpan>& spans, size_t index, size_t fileSize) {
    for (size_t i = index; i-- > 0;)
        if (spans[i].start < spans[index].start && spans[i].end >= spans[index].end) return spans[i].end;
    return fileSize;
}

const std::vector<std::pair<const char*, Bytes>>& RichFiles() {
    static const std::vector<std::pair<const char*, Bytes>> files = {{"rich", RichFile()},
                                                                     {"rich with skips", RichFileWithSkips()}};
    return files;
}

// A sample of n of the indices 0 .. count-1, evenly spread, first and last
// included; all of them in a long sweep.
std::vector<size_t> Spread(size_t count, size_t n) {
    std::vector<size_t> picked;
    if (count == 0) return picked;
    if (LongSweeps() || count <= n) {
        for (size_t i = 0; i < count; ++i) picked.push_back(i);
        return picked;
    }
    for (size_t k = 0; k < n; ++k) picked.push_back(k * (count - 1) / (n - 1));
    return picked;
}

}  // namespace

TEST(Sweeps, EveryPrefixOfTheRichFixtures) {
    Watchdog watchdog(CaseLimit);
    for (const auto& [name, file] : RichFiles()) {
        Outcome whole = ImportOnce(file);
        ASSERT_TRUE(whole.scene);
        int scenes = 0;
        for (size_t length = 0; length <= file.size(); ++length) {
            bool scene = false;
            ASSERT_TRUE(CheckPrefix(name, file, length, whole, watchdog, &scene));
            scenes += scene;
        }
        // A truncation inside the last skipped chunk still ends normally.
        if (std::string(name) == "rich with skips") {
            EXPECT_GT(scenes, 1);
        }
    }
    EXPECT_TRUE(NoLeaksSoFar());
}

TEST(Sweeps, EveryByteAndLengthMutationOfTheRichFixtures) {
    Watchdog watchdog(CaseLimit);
    for (const auto& [name, file] : RichFiles()) {
        for (size_t at = 0; at < file.size(); ++at) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t(file[at] ^ 0x01), uint8_t(file[at] ^ 0x80)}) {
                Bytes mutant = file;
                mutant[at] = value;
                ASSERT_TRUE(
                    CheckMutant(std::string(name) + ", byte " + std::to_string(at) + " = " + std::to_string(value),
                                mutant, watchdog));
            }
        }
        std::vector<ChunkSpan> spans = ChunkMap(file);
        for (size_t i = 0; i < spans.size(); ++i) {
            for (uint32_t length : HostileLengths(spans[i], ParentEnd(spans, i, file.size()))) {
                Bytes mutant = file;
                PutLength(mutant, spans[i].start, length);
                ASSERT_TRUE(CheckMutant(std::string(name) + ", chunk at " + std::to_string(spans[i].start) +
                                            " length " + std::to_string(length),
                                        mutant, watchdog));
            }
        }
    }
    EXPECT_TRUE(NoLeaksSoFar());
}

TEST(Sweeps, CorpusPrefixesAtChunkHeadersAndAStride) {
    std::vector<CorpusFile> corpus = LoadCorpus();
    if (corpus.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() << " (set IMPORT3DS_CORPUS_DIR)";
    Watchdog watchdog(CaseLimit);
    size_t cases = 0, bytes = 0;
    for (const CorpusFile& file : corpus) {
        Outcome whole = ImportOnce(file.bytes);
        ASSERT_TRUE(whole.reading.problems.empty()) << file.name << ": " << whole.reading.problems.front();
        std::vector<ChunkSpan> spans = ChunkMap(file.bytes);
        std::set<size_t> cuts;
        // Chunk headers: a few bytes before, inside and just after each.
        // Every case costs up to the file's size: fewer headers for large
        // files unless the sweep is long.
        const size_t size = file.bytes.size();
        const size_t headers = size > 200000 ? 3 : size > 20000 ? 12 : 24;
        for (size_t i : Spread(spans.size(), headers)) {
            const ptrdiff_t start = static_cast<ptrdiff_t>(spans[i].start);
            for (ptrdiff_t d : {-2, -1, 0, 1, 2, 3, 6, 7})
                if (start + d >= 0) cuts.insert(static_cast<size_t>(start + d));
            cuts.insert(spans[i].end);
        }
        // An even stride through the rest.
        const size_t steps = LongSweeps() ? 512 : 8;
        for (size_t k = 1; k < steps; ++k) cuts.insert(size * k / steps);
        for (size_t cut : cuts) {
            if (cut >= file.bytes.size()) continue;
            ASSERT_TRUE(CheckPrefix(file.name, file.bytes, cut, whole, watchdog));
            ++cases;
            bytes += cut;
        }
    }
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("corpus prefixes: %zu cases, %zu bytes imported, longest case %lld us\n", cases, bytes,
                static_cast<long long>(watchdog.Longest().count()));
    EXPECT_TRUE(NoLeaksSoFar());
}

TEST(Sweeps, CorpusLengthAndByteMutations) {
    std::vector<CorpusFile> corpus = LoadCorpus();
    if (corpus.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() << " (set IMPORT3DS_CORPUS_DIR)";
    Watchdog watchdog(CaseLimit);
    size_t cases = 0;
    for (const CorpusFile& file : corpus) {
        // Every case costs the file's size: a short sweep mutates the first
        // 16 KiB of each file (a truncated real file is as hostile).
        const Bytes subject = LongSweeps() ? file.bytes : Prefix(file.bytes, 16384);
        std::vector<ChunkSpan> spans = ChunkMap(subject);
        for (size_t i : Spread(spans.size(), 8)) {
            for (uint32_t length : HostileLengths(spans[i], ParentEnd(spans, i, subject.size()))) {
                // A root length near 2^31 makes one huge skip block, which
                // the sanitizers take a second to map: the hostile-file table
                // has that case, a long sweep has it for every file.
                if (i == 0 && length == 0x7FFFFFFF && !LongSweeps()) continue;
                Bytes mutant = subject;
                PutLength(mutant, spans[i].start, length);
                ASSERT_TRUE(CheckMutant(
                    file.name + ", chunk at " + std::to_string(spans[i].start) + " length " + std::to_string(length),
                    mutant, watchdog));
                ++cases;
            }
            // The id and the first body bytes: counts and names live there.
            for (size_t at = spans[i].start; at < spans[i].start + 10 && at < subject.size(); ++at) {
                if (at >= spans[i].start + 2 && at < spans[i].start + 6) continue;
                for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
                    Bytes mutant = subject;
                    mutant[at] = value;
                    ASSERT_TRUE(CheckMutant(file.name + ", byte " + std::to_string(at) + " = " + std::to_string(value),
                                            mutant, watchdog));
                    ++cases;
                }
            }
        }
    }
    std::printf("corpus mutations: %zu cases, longest case %lld us\n", cases,
                static_cast<long long>(watchdog.Longest().count()));
    EXPECT_TRUE(NoLeaksSoFar());
}
