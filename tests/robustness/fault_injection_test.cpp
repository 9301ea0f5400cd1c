// Allocation failures and host exceptions at every point of a rich import:
// each run ends with a null result (or the exception, unchanged), nothing
// is left behind, and the next import on the same importer is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/kit/rich_files.h"
#include "module/scene_importer.h"
#include "platform/testing/counters.h"
#include "platform/testing/faults.h"
#include "tests/robustness/harness.h"

using namespace robust;
using fixture::RichFile;
using fixture::RichFileWithSkips;

namespace {

struct SweepFile {
    const char* name;
    Bytes bytes;
    // Every chunk read to its end: no skip, so no failure can be absorbed.
    bool everyFailureEndsTheImport;
    int32_t meshes;
    long leastAllocations;
};

std::vector<SweepFile> SweepFiles() {
    return {{"rich", RichFile(), true, 4, 40}, {"rich with skips", RichFileWithSkips(), false, 2, 25}};
}

// The allocation sweep also runs over large arrays, whose blocks go back to
// the core library's kept blocks when a failed import is torn down and are
// taken again by the import after it.
std::vector<SweepFile> AllocationSweepFiles() {
    std::vector<SweepFile> files = SweepFiles();
    files.push_back({"large arrays", fixture::RichFileWithLargeArrays(), true, 1, 12});
    return files;
}

}  // namespace

TEST(FaultInjection, EveryAllocationOfARichImportFailsInTurn) {
    for (const SweepFile& file : AllocationSweepFiles()) {
        SCOPED_TRACE(file.name);
        const LiveCount start = Live();
        faults::Disarm();
        Outcome reference;
        long total;
        {
            Session session;
            ASSERT_TRUE(session.Created());
            reference = session.Import(file.bytes);
            total = faults::Counted();
            if (file.everyFailureEndsTheImport) {
                for (int32_t count : session.LastStream().counts)
                    ASSERT_TRUE(count == 1 || count == 2 || count == 4) << "the fixture makes a skip of " << count;
            }
        }
        ASSERT_TRUE(reference.scene);
        ASSERT_EQ(reference.reading.meshes, file.meshes);
        ASSERT_TRUE(reference.reading.problems.empty()) << reference.reading.problems.front();
        ASSERT_EQ(Live(), start);
        // Importer, buckets, scene, meshes, arrays, names, materials, nodes;
        // the skips of the file with skips share one kept block.
        ASSERT_GT(total, file.leastAllocations);

        Watchdog watchdog(CaseLimit);
        long failedCreations = 0, failedImports = 0, absorbed = 0;
        counters::ResetMemory();
        for (long n = 1; n <= total; ++n) {
            watchdog.Start(std::string(file.name) + ", allocation " + std::to_string(n));
            faults::Arm(n);
            {
                Session session;
                if (!session.Created()) {
                    ++failedCreations;
                } else {
                    Outcome failed = session.Import(file.bytes);
                    EXPECT_TRUE(failed.reading.problems.empty())
                        << "allocation " << n << ": " << failed.reading.problems.front();
                    if (file.everyFailureEndsTheImport) {
                        EXPECT_FALSE(failed.scene) << "allocation " << n << " failed and the import went on";
                    }
                    if (!failed.scene) ++failedImports;
                    // Only a skip block can be refused without ending the
                    // import, and the skip then reads through a small block:
                    // the scene and the stream are those of the reference.
                    if (failed.scene) {
                        ++absorbed;
                        EXPECT_EQ(failed.reading.summary, reference.reading.summary) << "allocation " << n;
                        EXPECT_EQ(failed.streamPosition, reference.streamPosition) << "allocation " << n;
                    }
                    faults::Disarm();
                    Outcome again = session.Import(file.bytes);
                    EXPECT_EQ(again.reading.summary, reference.reading.summary)
                        << "the import after allocation " << n << " failed";
                }
            }
            faults::Disarm();
            EXPECT_EQ(Live(), start) << "left behind after allocation " << n << " failed";
            // Nothing is freed once the last hold is gone: on Windows the
            // module's heap goes with it (a failed Create's error, freed
            // after its importer's block, did that).
            EXPECT_EQ(counters::MemoryCounts().freedUnheld, 0) << "after allocation " << n << " failed";
            watchdog.Stop();
        }
        std::printf("%s: %ld allocations failed in turn, %ld of them in CreateImporter, %ld imports gave null\n",
                    file.name, total, failedCreations, failedImports);
        // The importer's own block and its bucket storage.
        EXPECT_EQ(failedCreations, 2);
        if (file.everyFailureEndsTheImport) {
            EXPECT_EQ(failedImports, total - failedCreations);
        } else {
            EXPECT_GT(absorbed, 0) << "no skip block was refused";
        }
        EXPECT_TRUE(NoLeaksSoFar());
    }
}

// Twenty materials grow the library's buckets once, at the sixteenth name.
// Whichever allocation of their import fails, the materials named before it
// stay registered for later imports on the importer: the later the failure,
// the more of them an import that only uses their names finds.
TEST(FaultInjection, MaterialsNamedBeforeAFailureServeLaterImports) {
    using namespace fixture;
    constexpr int Count = 20;
    Bytes definitions, uses;
    for (int i = 0; i < Count; ++i) {
        definitions = Join(definitions, Material(MaterialName("m" + std::to_string(i))));
        uses = Join(uses, FaceMaterial("m" + std::to_string(i), {static_cast<uint16_t>(i)}));
    }
    const Bytes define = Main(Editor(definitions));
    const Bytes use = Main(Editor(Object("o", TriMesh(Faces(std::vector<Tri>(Count, Tri{0, 1, 2, 0}), uses)))));
    const LiveCount start = Live();
    faults::Disarm();
    long total;
    {
        Session session;
        ASSERT_TRUE(session.Import(define).scene);
        total = faults::Counted();
        Outcome used = session.Import(use);
        ASSERT_EQ(used.materialsFound, std::vector<int32_t>{Count});
    }
    std::vector<int32_t> found;  // by the import after each failure
    int32_t before = 0;
    for (long n = 1; n <= total; ++n) {
        faults::Arm(n);
        {
            Session session;
            if (session.Created()) {
                EXPECT_FALSE(session.Import(define).scene) << "allocation " << n;
                faults::Disarm();
                Outcome used = session.Import(use);
                ASSERT_EQ(used.materialsFound.size(), 1u);
                EXPECT_GE(used.materialsFound[0], before) << "allocation " << n << " failed";
                before = used.materialsFound[0];
                found.push_back(before);
            }
        }
        faults::Disarm();
        EXPECT_EQ(Live(), start) << "left behind after allocation " << n << " failed";
    }
    // From none, when the first allocation of the import fails, to every
    // one, when the last fails: the material's own copy of the last name.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), 0);
    EXPECT_EQ(found.back(), Count);
    EXPECT_TRUE(NoLeaksSoFar());
}

// A skip whose block is refused reads the rest through a 64 KiB block, and
// stops at the first short read: a stream that ends inside a long chunk is
// not asked again and again for what it no longer has. The block is refused
// once by count (any block could be) and once for its size.
TEST(FaultInjection, RefusedSkipBlockReadsThroughASmallOneUntilTheDataEnds) {
    using namespace fixture;
    constexpr int32_t Small = 64 * 1024;
    constexpr uint32_t Declared = (1u << 20) + 6;  // 16 small blocks' worth
    Bytes file = ChunkWithLength(0x4D4D, 6 + Declared, ChunkWithLength(0x1234, Declared, {}));
    file.resize(file.size() + 3 * Small + 1000, 0x55);  // the stream ends inside the chunk

    const LiveCount start = Live();
    faults::Disarm();
    long total;
    {
        Session session;
        Outcome whole = session.Import(file);
        total = faults::Counted();
        ASSERT_TRUE(whole.scene);
        EXPECT_EQ(session.LastStream().counts, (std::vector<int32_t>{2, 4, 2, 4, (1 << 20)}));
    }
    int refusedSkips = 0;
    for (long n = 1; n <= total; ++n) {
        faults::Arm(n);
        {
            Session session;
            if (session.Created()) {
                Outcome outcome = session.Import(file);
                const std::vector<int32_t>& counts = session.LastStream().counts;
                if (outcome.scene && counts.size() > 5) {
                    ++refusedSkips;
                    EXPECT_EQ(counts, (std::vector<int32_t>{2, 4, 2, 4, Small, Small, Small, Small}))
                        << "allocation " << n;
                    EXPECT_EQ(session.LastStream().position, file.size()) << "allocation " << n;
                }
            }
        }
        faults::Disarm();
        EXPECT_EQ(Live(), start) << "left behind after allocation " << n << " failed";
    }
    EXPECT_EQ(refusedSkips, 1);

    // Refused for its size, as a 32-bit process refuses it: the small block
    // is the only other one asked for, never a block of the full size again.
    faults::RefuseSkipBlocksAbove(Small);
    {
        Session session;
        Outcome outcome = session.Import(file);
        EXPECT_TRUE(outcome.scene);
        EXPECT_EQ(faults::RefusedForSize(), 1);
        EXPECT_EQ(session.LastStream().counts, (std::vector<int32_t>{2, 4, 2, 4, Small, Small, Small, Small}));
        EXPECT_EQ(session.LastStream().position, file.size());
    }
    faults::RefuseSkipBlocksAbove(0);
    EXPECT_EQ(Live(), start);
}

namespace {

// Offsets at which a chunk's length field starts.
std::set<size_t> LengthFieldOffsets(const Bytes& file) {
    std::set<size_t> offsets;
    for (const ChunkSpan& span : ChunkMap(file)) offsets.insert(span.start + 2);
    return offsets;
}

}  // namespace

TEST(HostException, PassesOutOfImportUnchangedAtEveryRead) {
    using fixture::Raw;
    for (const SweepFile& file : SweepFiles()) {
        SCOPED_TRACE(file.name);
        // Bytes after the main chunk: no finish may read into them.
        const size_t mainEnd = file.bytes.size();
        const Bytes bytes = fixture::Join(file.bytes, Raw({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        const LiveCount start = Live();
        Outcome reference;
        std::vector<size_t> readAt;   // stream offset of each Read
        std::vector<int32_t> counts;  // bytes each Read asked for
        {
            Session session;
            reference = session.Import(bytes);
            counts = session.LastStream().counts;
            size_t at = 0;
            for (int32_t count : counts) {
                readAt.push_back(at);
                at += static_cast<size_t>(count);
            }
            ASSERT_EQ(session.LastStream().position, mainEnd);
        }
        ASSERT_TRUE(reference.scene);
        const std::set<size_t> lengthFields = LengthFieldOffsets(file.bytes);

        Watchdog watchdog(CaseLimit);
        for (size_t r = 1; r <= readAt.size(); ++r) {
            watchdog.Start(std::string(file.name) + ", read " + std::to_string(r));
            {
                Session session;
                bool thrown = false;
                try {
                    session.Import(bytes, static_cast<int64_t>(r));
                } catch (const HostStreamError& error) {
                    thrown = true;
                    EXPECT_EQ(error.readIndex, static_cast<int64_t>(r));
                }
                EXPECT_TRUE(thrown) << "read " << r << ": the host's exception did not come out";
                // Every open chunk was finished: the stream stands at the end
                // of the main chunk; 2 bytes beyond it when the exception
                // came from a child's length (its id is in no chunk's count);
                // short by the skip when it came from a finish, whose chunk
                // is then done. The fixtures make no skip of 1, 2 or 4 bytes.
                const int32_t asked = counts[r - 1];
                size_t expected = r == 1 ? 0 : r == 2 ? 2 : mainEnd;
                if (r > 2 && lengthFields.count(readAt[r - 1])) expected = mainEnd + 2;
                if (asked != 1 && asked != 2 && asked != 4) expected = mainEnd - static_cast<size_t>(asked);
                EXPECT_EQ(session.LastStream().position, expected) << "read " << r;
                Outcome again = session.Import(bytes);
                EXPECT_EQ(again.reading.summary, reference.reading.summary) << "the import after read " << r;
            }
            EXPECT_EQ(Live(), start) << "left behind after read " << r << " threw";
            watchdog.Stop();
        }
        EXPECT_TRUE(NoLeaksSoFar());
    }
}

namespace {

// The host's own exception from its texture service.
struct HostTextureError {
    int call;
};

class ThrowingTextureHost : public RecordingHost {
public:
    explicit ThrowingTextureHost(int throwAt) : RecordingHost({.firstHandle = 1000}), throwAtCall(throwAt) {}
    int32_t LoadTexture(const char* name) override {
        if (++calls == throwAtCall) throw HostTextureError{calls};
        return RecordingHost::LoadTexture(name);
    }
    int calls = 0;
    int throwAtCall;
};

}  // namespace

TEST(HostException, FromTheTextureServicePassesOutUnchanged) {
    const Bytes file = RichFile();
    const LiveCount start = Live();
    Outcome reference;
    int textures;
    {
        Session session;
        ThrowingTextureHost counting(0);
        session.otherHost = &counting;
        reference = session.Import(file);
        textures = counting.calls;
    }
    ASSERT_TRUE(reference.scene);
    ASSERT_EQ(textures, 3);
    for (int k = 1; k <= textures; ++k) {
        {
            Session session;
            ThrowingTextureHost throwing(k);
            session.otherHost = &throwing;
            bool thrown = false;
            try {
                session.Import(file);
            } catch (const HostTextureError& error) {
                thrown = true;
                EXPECT_EQ(error.call, k);
            }
            EXPECT_TRUE(thrown) << "texture " << k;
            // The file name was read whole; every open chunk was finished.
            EXPECT_EQ(session.LastStream().position, file.size()) << "texture " << k;
            session.otherHost = nullptr;
            EXPECT_EQ(session.Import(file).reading.summary, reference.reading.summary) << "after texture " << k;
        }
        EXPECT_EQ(Live(), start) << "left behind after texture " << k << " threw";
    }
    EXPECT_TRUE(NoLeaksSoFar());
}

// A stream that stores the bytes asked for but reports another count, at
// every Read in turn: INT32_MAX, -1 or one more than asked. The counts wrap
// rather than overflow (the sanitizer build traps a signed overflow). A value
// read told anything but its size ends the import with null; the count a
// skip is told is not relied on, so the import goes on and reads back whole.
// No Read is ever asked for less than one byte.
TEST(HostStream, FalseByteCountAtEveryRead) {
    const Bytes file = RichFileWithSkips();
    const LiveCount start = Live();
    Outcome reference;
    std::vector<int32_t> counts;
    {
        Session session;
        reference = session.Import(file);
        counts = session.LastStream().counts;
    }
    ASSERT_TRUE(reference.scene);
    struct Lie {
        const char* name;
        int32_t (*count)(int32_t asked);
    } lies[] = {
        {"INT32_MAX", [](int32_t) { return INT32_MAX; }},
        {"-1", [](int32_t) { return -1; }},
        {"count + 1", [](int32_t asked) { return asked + 1; }},
    };
    Watchdog watchdog(CaseLimit);
    int scenes = 0, skips = 0;
    for (const Lie& lie : lies) {
        for (size_t r = 1; r <= counts.size(); ++r) {
            const std::string name = std::string(lie.name) + " at read " + std::to_string(r);
            watchdog.Start(name);
            Session session;
            session.prepare = [&](MemoryStream& stream) {
                stream.lieAtRead = static_cast<int64_t>(r);
                stream.lie = lie.count;
            };
            Outcome outcome = session.Import(file);
            watchdog.Stop();
            // The fixture makes no skip of 1, 2 or 4 bytes.
            const int32_t asked = counts[r - 1];
            const bool skip = asked != 1 && asked != 2 && asked != 4;
            skips += skip;
            scenes += outcome.scene;
            if (skip)
                EXPECT_EQ(outcome.reading.summary, reference.reading.summary) << name;
            else
                EXPECT_FALSE(outcome.scene) << name;
            EXPECT_TRUE(outcome.reading.problems.empty()) << name << ": " << outcome.reading.problems.front();
            const std::vector<int32_t>& asks = session.LastStream().counts;
            EXPECT_GE(*std::min_element(asks.begin(), asks.end()), 1) << name;
        }
    }
    EXPECT_EQ(scenes, skips);
    EXPECT_GT(skips, 0);
    EXPECT_EQ(Live(), start);
    EXPECT_TRUE(NoLeaksSoFar());
}

namespace {

// An object, then unknown chunks of rest rests[i] each, all within the
// importer's kept skip block of 64 KiB.
Bytes SmallSkips(const std::vector<uint32_t>& rests) {
    using namespace fixture;
    Bytes unknown;
    for (uint32_t rest : rests) unknown = Join(unknown, ChunkWithLength(0x1234, 6 + rest, Bytes(rest, 0x5A)));
    return Main(Editor(Object("a", TriMesh(Vertices({{1, 2, 3}}))), unknown));
}

// Counted allocations of one import on session.
long AllocationsOf(Session& session, const Bytes& file, Outcome* outcome = nullptr) {
    faults::Disarm();
    Outcome got = session.Import(file);
    if (outcome) *outcome = std::move(got);
    return faults::Counted();
}

bool HasKeptBlock(const Session& session) {
    return static_cast<import3ds::SceneImporter*>(session.importer)->skipBlock.Made();
}

}  // namespace

// Skips whose rest fits the kept block take it, made at the first of them
// and kept across the importer's imports: however many such skips a file
// has, they cost one allocation per importer. Each still reads its rest in
// one Read, and the stream ends up where it did.
TEST(KeptSkipBlock, SmallSkipsAllocateOncePerImporter) {
    const std::vector<uint32_t> rests = {100, 1, 5000, 65536 - 6, 65536, 300, 100};
    const Bytes none = SmallSkips({}), one = SmallSkips({100}), many = SmallSkips(rests);
    const LiveCount start = Live();
    {
        Session plain, single, several;
        const long firstNone = AllocationsOf(plain, none), secondNone = AllocationsOf(plain, none);
        EXPECT_FALSE(HasKeptBlock(plain));
        EXPECT_EQ(AllocationsOf(single, one), firstNone + 1);
        EXPECT_EQ(AllocationsOf(single, one), secondNone);
        Outcome outcome;
        EXPECT_EQ(AllocationsOf(several, many, &outcome), firstNone + 1);
        ASSERT_TRUE(outcome.scene);
        EXPECT_EQ(outcome.streamPosition, many.size());
        std::vector<int32_t> skips;  // the Read calls after the object's
        const std::vector<int32_t>& counts = several.LastStream().counts;
        for (size_t i = counts.size() - 3 * rests.size(); i < counts.size(); i += 3) {
            EXPECT_EQ(counts[i], 2);
            EXPECT_EQ(counts[i + 1], 4);
            skips.push_back(counts[i + 2]);
        }
        EXPECT_EQ(skips, std::vector<int32_t>(rests.begin(), rests.end()));
        EXPECT_EQ(AllocationsOf(several, many), secondNone);
        EXPECT_TRUE(HasKeptBlock(several));
    }
    EXPECT_EQ(Live(), start);
    EXPECT_TRUE(NoLeaksSoFar());
}

// Whichever allocation of an import with small skips is refused, a scene
// that comes is the reference's, read with the same Read calls: a refused
// kept block leaves that skip to a block of its rest, and the next skip
// asks for the kept block again. Whatever failed, the importer's next
// import reads the file whole and leaves the block with the importer.
TEST(KeptSkipBlock, RefusalsKeepTheReadsAndTheNextImportHasTheBlock) {
    const Bytes file = SmallSkips({100, 200, 300});
    const LiveCount start = Live();
    Outcome reference;
    long total;
    std::vector<int32_t> counts;
    {
        Session session;
        total = AllocationsOf(session, file, &reference);
        counts = session.LastStream().counts;
    }
    ASSERT_TRUE(reference.scene);
    int absorbed = 0;
    for (long n = 1; n <= total; ++n) {
        {
            Session session;
            faults::Arm(n);
            Outcome failed = session.Import(file);
            faults::Disarm();
            if (failed.scene) {
                ++absorbed;
                EXPECT_EQ(failed.reading.summary, reference.reading.summary) << "allocation " << n;
                EXPECT_EQ(session.LastStream().counts, counts) << "allocation " << n;
            }
            Outcome again = session.Import(file);
            EXPECT_EQ(again.reading.summary, reference.reading.summary) << "after allocation " << n;
            EXPECT_EQ(session.LastStream().counts, counts) << "after allocation " << n;
            EXPECT_TRUE(HasKeptBlock(session)) << "after allocation " << n;
        }
        EXPECT_EQ(Live(), start) << "left behind after allocation " << n << " failed";
    }
    // The kept block refused at the first skip and made at the second, and
    // a refused exact block of a skip that has the kept one: never.
    EXPECT_GE(absorbed, 1) << "the kept block was never refused";
    EXPECT_TRUE(NoLeaksSoFar());
}

// An import that fails after a skip keeps the block it made: the
// importer's next import allocates one less than a fresh importer's.
TEST(KeptSkipBlock, FailedImportLeavesItsBlockToTheNext) {
    using namespace fixture;
    const Bytes file = SmallSkips({100, 200});
    // An unknown chunk, then a child longer than its parent.
    const Bytes skipThenFail = Main(Editor(ChunkWithLength(0x1234, 50, Bytes(44)), ChunkWithLength(0x4000, 1000, {})));
    const LiveCount start = Live();
    {
        Session failing, fresh;
        Outcome failed, a, b;
        AllocationsOf(failing, skipThenFail, &failed);
        ASSERT_FALSE(failed.scene);
        EXPECT_TRUE(HasKeptBlock(failing));
        EXPECT_EQ(AllocationsOf(failing, file, &a), AllocationsOf(fresh, file, &b) - 1);
        EXPECT_TRUE(a.scene && b.scene);
        EXPECT_EQ(a.reading.summary, b.reading.summary);
    }
    EXPECT_EQ(Live(), start);
    EXPECT_TRUE(NoLeaksSoFar());
}
