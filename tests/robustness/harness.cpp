/*
 * Runs imports under observation for the robustness tests. A Session holds one importer; each
 * Import gives it a fresh memory stream, reads the resulting scene back into an Outcome and checks
 * that the importer made no stray calls on stream or host. The replaced operator new takes part in
 * the fault count only while a Counting object lives, which is around creating, importing and
 * releasing, so the harness's own nothrow allocations stay out. Comparing Live() before a Session
 * and after its end shows what was left behind. Watchdog aborts a hung case, and ChunkMap finds
 * chunk boundaries without using the importer.
 */
#include "tests/robustness/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "model/mesh.h"
#include "platform/testing/faults.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under AddressSanitizer, while clang answers through __has_feature. That test
// is nested because a preprocessor without __has_feature could not parse the call.
#define ROBUST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_LEAK_CHECK 1
#endif
#endif
#ifdef ROBUST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

extern "C" ImporterFactory* StaticRuvFactory;

// ---------------------------------------------------------------------------
// The importer's materials come from new (std::nothrow). This replacement
// lets the fault switch fail them like any other allocation. With g++,
// which deletes them through the sized operator delete, it also tracks the
// blocks it hands out, so that a leaked material shows in every build; a
// compiler that deletes them unsized (clang before sized deallocation was
// its default) leaves that to the leak sanitizer.

#if defined(__GNUC__) && !defined(__clang__) && defined(__cpp_sized_deallocation)
#define ROBUST_TRACK_MATERIALS 1
#endif

namespace {

bool countingNothrowNew = false;
// A plain array, so that tracking a block allocates nothing itself.
constexpr int TrackedMax = 4096;
void* tracked[TrackedMax];
int trackedCount = 0;

[[maybe_unused]] void Track(void* block) {
    if (trackedCount == TrackedMax) {
        std::fprintf(stderr, "robustness: more than %d live materials tracked\n", TrackedMax);
        std::abort();
    }
    tracked[trackedCount++] = block;
}

// Blocks that were never tracked, null included, are ignored: the replaced deletes also see blocks
// handed out while counting was off. The last entry fills the gap, so order is not kept: with 5
// entries, removing slot 2 moves slot 4 there and leaves 4.
[[maybe_unused]] void Untrack(void* block) {
    for (int i = trackedCount - 1; i >= 0; --i) {
        if (tracked[i] == block) {
            tracked[i] = tracked[--trackedCount];
            return;
        }
    }
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The flag is tested first, so an allocation outside a Counting scope does not use up a step
    // of the armed count.
    if (countingNothrowNew && faults::Consume()) return nullptr;
    void* block;
    try {
        block = ::operator new(size);
    } catch (...) {
        return nullptr;
    }
#ifdef ROBUST_TRACK_MATERIALS
    if (countingNothrowNew) Track(block);
#endif
    return block;
}

#ifdef ROBUST_TRACK_MATERIALS
// The language calls this form only when a constructor throws after new (std::nothrow).
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Untrack(block);
    ::operator delete(block);
}

// A material goes back through the sized form, which hands the block on to
// the library's unsized one: that one needs no replacement of its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsized-deallocation"
void operator delete(void* block, std::size_t) noexcept {
    Untrack(block);
    ::operator delete(block);
}
#pragma GCC diagnostic pop
#endif

namespace robust {

void CountNothrowNew(bool on) { countingNothrowNew = on; }
// Stays 0 in builds that do not track materials, so there Live() compares core blocks alone.
long LiveNothrowBlocks() { return trackedCount; }
LiveCount Live() { return {faults::LiveBlocks(), LiveNothrowBlocks()}; }

// The recoverable check reports leaks and lets the process go on, so it can be asked after each
// test. Without the sanitizer the answer is true and proves nothing.
bool NoLeaksSoFar() {
#ifdef ROBUST_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

hostread::UncountedLengths Lengths(HostMesh* host) {
    auto* mesh = static_cast<import3ds::Mesh*>(host);
    return {mesh->smoothingGroups.count, mesh->faceMaterials.count};
}

std::string Outcome::Describe() const {
    if (!created) return "no importer";
    if (!scene) return "null";
    return "scene with " + std::to_string(reading.meshes) + " meshes";
}

namespace {

// The destructor switches counting off even when a host exception leaves the import. Scopes must
// not nest: the inner one's end would switch it off for the outer one too.
struct Counting {
    Counting() { CountNothrowNew(true); }
    ~Counting() { CountNothrowNew(false); }
};

}  // namespace

Session::Session() {
    Counting counting;
    importer = StaticRuvFactory->CreateImporter();
    // Creation gives null when one of its allocations is refused; the hold taken here is the one
    // the destructor releases.
    if (importer) importer->AddRef();
}

Session::~Session() {
    Counting counting;
    if (importer) importer->Release();
}

Outcome Session::Import(const Bytes& bytes, int64_t throwAtRead) {
    Outcome outcome;
    outcome.created = importer != nullptr;
    if (!importer) return outcome;
    // Replaces the previous import's stream. The new one outlives this call, so its position and
    // counts can be read even after an exception.
    stream.emplace(bytes);
    stream->throwAtRead = throwAtRead;
    if (prepare) prepare(*stream);
    // The module calls only Read and LoadTexture, however the import ends.
    RecordingHost& service = otherHost ? *otherHost : host;
    // Checks in its destructor, so an import that throws is checked too. The host may serve
    // several imports and is compared with its state before this one; the stream is new and must
    // show no other calls and one reference. The references are declared first because the
    // snapshots are initialized from them.
    struct Untouched {
        const MemoryStream& stream;
        const RecordingHost& host;
        const OtherCalls hostBefore = host.others;
        const int32_t referencesBefore = host.references;
        ~Untouched() {
            EXPECT_TRUE(stream.others == OtherCalls{} && stream.references == 1)
                << "the import called the stream: " << stream.others.Describe();
            EXPECT_TRUE(host.others == hostBefore && host.references == referencesBefore)
                << "the import called the host: " << host.others.Describe();
        }
    } untouched{*stream, service};
    HostScene* scene;
    {
        Counting counting;
        scene = importer->Import(&service, &*stream);
    }
    outcome.streamPosition = stream->position;
    outcome.scene = scene != nullptr;
    if (scene) {
        outcome.reading =
            hostread::ReadScene(scene, Lengths, [this](int32_t handle) { return host.HandedOut(handle); });
        for (int32_t i = 0; i < scene->GetMeshCount(); ++i) {
            HostMesh* mesh = scene->GetMesh(i);
            if (!mesh) continue;
            const int32_t* indices = mesh->GetMaterialCount() >= 2 ? mesh->GetFaceMaterialIndices() : nullptr;
            // Two null pointers make an empty vector, so faceMaterials and materialsFound stay in
            // step. Null meshes are skipped in both: if mesh 0 is null, entry 0 is mesh 1.
            outcome.faceMaterials.emplace_back(indices, indices ? indices + mesh->GetFaceCount() : nullptr);
            int32_t found = 0;
            for (int32_t m = 0; m < mesh->GetMaterialCount(); ++m)
                found += mesh->GetMaterial(static_cast<uint32_t>(m)) != nullptr;
            outcome.materialsFound.push_back(found);
        }
    }
    return outcome;
}

Outcome ImportOnce(const Bytes& bytes) {
    LiveCount before = Live();
    Outcome outcome;
    {
        Session session;
        outcome = session.Import(bytes);
    }
    // Taken after the inner block, once the Session has released its importer; otherwise the
    // importer's own blocks would count as left behind.
    LiveCount after = Live();
    if (!(after == before))
        outcome.reading.problems.push_back("left behind " + std::to_string(after.ulxBlocks - before.ulxBlocks) +
                                           " core blocks and " + std::to_string(after.materials - before.materials) +
                                           " materials");
    return outcome;
}

// ---------------------------------------------------------------------------

Watchdog::Watchdog(std::chrono::milliseconds caseLimit) : limit(caseLimit), thread([this] { Watch(); }) {}

// The thread must be joined before the mutex and condition variable it uses are destroyed.
Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void Watchdog::Start(std::string name) {
    std::lock_guard lock(mutex);
    current = std::move(name);
    started = std::chrono::steady_clock::now();
    running = true;
    wake.notify_all();
}

// Must follow a Start, whose time it measures from.
void Watchdog::Stop() {
    std::lock_guard lock(mutex);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    longest = std::max(longest, took);
    running = false;
}

// Looks at least about every 50 ms, so a hang shows shortly after the limit. The wait gives up the
// mutex, which lets Start and Stop in. Aborting is the way out because a hung test thread cannot
// be made to return.
void Watchdog::Watch() {
    std::unique_lock lock(mutex);
    while (!quit) {
        if (running && std::chrono::steady_clock::now() - started > limit) {
            std::fprintf(stderr, "robustness: case '%s' ran longer than %lld ms: a hang\n", current.c_str(),
                         static_cast<long long>(limit.count()));
            std::abort();
        }
        wake.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// ---------------------------------------------------------------------------

namespace {

uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Each byte is widened to unsigned first, so shifting the top one by 24 cannot reach an int's sign
// bit.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Ids whose body is chunks from its first byte. 0x4000 and 0x4120 have data in front of their
// children, so Walk handles them itself.
bool HoldsChunks(uint16_t id) {
    switch (id) {
    case 0x4D4D:
    case 0x3D3D:
    case 0x4100:
    case 0xAFFF:
    case 0xA010:
    case 0xA020:
    case 0xA030:
    case 0xA040:
    case 0xA041:
    case 0xA050:
    case 0xA052:
    case 0xA053:
    case 0xA084:
    case 0xB000: return true;
    default: return id >= 0xA200 && id <= 0xA220;
    }
}

void Walk(const Bytes& b, size_t begin, size_t end, std::vector<ChunkSpan>& out) {
    size_t at = begin;
    while (at + 6 <= end) {
        uint16_t id = Le16(b, at);
        uint32_t length = Le32(b, at + 2);
        // Such a length cannot say where the next chunk starts, and a length of 0 would loop
        // forever. The span is cut at the parent's end and this level stops: length 1000 with 20
        // bytes left gives a span of 20. Comparing with end - at avoids overflow in at + length.
        if (length < 6 || length > end - at) {
            out.push_back({at, end, id});
            return;
        }
        size_t chunkEnd = at + length;
        out.push_back({at, chunkEnd, id});
        size_t body = at + 6;
        // Means no children: it fails the children <= chunkEnd test below.
        size_t children = SIZE_MAX;
        if (HoldsChunks(id)) {
            children = body;
        } else if (id == 0x4000) {
            // Children start after the name's terminating zero: a body at 100 holding "a" has them
            // at 102. Without a zero inside the chunk there are none.
            auto zero =
                std::find(b.begin() + static_cast<ptrdiff_t>(body), b.begin() + static_cast<ptrdiff_t>(chunkEnd), 0);
            if (zero != b.begin() + static_cast<ptrdiff_t>(chunkEnd))
                children = static_cast<size_t>(zero - b.begin()) + 1;
        } else if (id == 0x4120 && body + 2 <= chunkEnd) {
            // A 2-byte count, then 8 bytes for each: a count of 20 puts the children 162 bytes
            // into the body. A count too large for the chunk points past chunkEnd and is dropped
            // below.
            children = body + 2 + 8 * size_t{Le16(b, body)};
        }
        if (children <= chunkEnd) Walk(b, children, chunkEnd, out);
        at = chunkEnd;
    }
}

}  // namespace

// Spans come in file order, each parent before its children.
std::vector<ChunkSpan> ChunkMap(const Bytes& file) {
    std::vector<ChunkSpan> spans;
    Walk(file, 0, file.size(), spans);
    return spans;
}

// Being set is enough: even a value of 0 turns the long sweeps on.
bool LongSweeps() { return std::getenv("IMPORT3DS_LONG_SWEEPS") != nullptr; }

}  // namespace robust
