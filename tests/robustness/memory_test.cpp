// The memory and time an import takes against its input's size, for large
// and hostile inputs. This executable counts every heap block itself (the C
// allocation calls are replaced below), so it is built without the
// sanitizers. The skip block of a chunk's unread rest, which the importer
// obtains in one piece and reads in one call, is counted apart: it comes
// from the Windows stand-in defined here.
//
// Run it alone to see the table: robustness_memory_tests
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/recording_host.h"
#include "host/kit/scene_check.h"
#include "model/mesh.h"
#include "platform/ulx/memory.h"
#include "platform/win/global_memory.h"

extern "C" ImporterFactory* StaticRuvFactory;

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};
// The bytes of every block handed to realloc to grow: what a regrowth may
// have to copy, whether or not the heap happens to grow the block in place.
// Blocks handed over to shrink are left out.
std::atomic<long long> regrown{0};

void Note(long long delta) {
    long long now = heapNow.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

long long Usable(void* block) { return block ? static_cast<long long>(malloc_usable_size(block)) : 0; }

// What the heap counts for one block of the given size. A large block is
// mapped in whole pages; a 32-bit heap, whose 16-byte alignment exceeds its
// chunk header, maps one page more for a request just below a page boundary.
long long HeapBlock(size_t bytes) {
    void* block = __libc_malloc(bytes);
    const long long usable = Usable(block);
    __libc_free(block);
    return usable;
}

size_t largestSkip = 0;

}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    Note(Usable(block));
    return block;
}
void* calloc(size_t n, size_t size) {
    void* block = __libc_calloc(n, size);
    Note(Usable(block));
    return block;
}
void* realloc(void* block, size_t size) {
    long long before = Usable(block);
    if (static_cast<long long>(size) > before) regrown.fetch_add(before, std::memory_order_relaxed);
    void* grown = __libc_realloc(block, size);
    if (grown || size == 0) Note(Usable(grown) - before);
    return grown;
}
void free(void* block) {
    Note(-Usable(block));
    __libc_free(block);
}
}

// The skip block, outside the heap count.
namespace win {
void* GlobalAllocFixed(size_t bytes) noexcept {
    largestSkip = std::max(largestSkip, bytes);
    return __libc_malloc(bytes == 0 ? 1 : bytes);
}
void GlobalFreeBlock(void* block) noexcept { __libc_free(block); }
}  // namespace win

using namespace fixture;

namespace {

struct Measured {
    bool scene = false;
    int32_t meshes = 0;
    long long peak = 0;     // heap bytes above the start while importing
    long long held = 0;     // heap bytes the importer holds after the import
    long long regrown = 0;  // bytes of the blocks handed to realloc
    size_t skip = 0;        // the largest skip block
    long rssGrowth = 0;     // KiB the process's peak resident size grew by
    double seconds = 0;
};

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Measured Measure(const Bytes& bytes) {
    Measured m;
    // Large blocks an earlier case freed would otherwise serve this one
    // without the heap counting them.
    ulx::ReleaseKeptBlocks();
    HostImporter* importer = StaticRuvFactory->CreateImporter();
    importer->AddRef();
    RecordingHost host({.firstHandle = 1000, .recordNames = false});
    MemoryStream stream(bytes);
    // The stream's own bookkeeping is the host's, not the importer's.
    stream.counts.reserve(bytes.size() + 64);
    largestSkip = 0;
    long rssBefore = PeakResidentKiB();
    long long start = heapNow.load();
    heapPeak.store(start);
    const long long regrownBefore = regrown.load();
    auto began = std::chrono::steady_clock::now();
    HostScene* scene = importer->Import(&host, &stream);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    m.peak = heapPeak.load() - start;
    m.held = heapNow.load() - start;
    m.regrown = regrown.load() - regrownBefore;
    m.skip = largestSkip;
    m.rssGrowth = PeakResidentKiB() - rssBefore;
    m.scene = scene != nullptr;
    m.meshes = scene ? scene->GetMeshCount() : 0;
    importer->Release();
    return m;
}

Bytes Repeat(const Bytes& part, int times) {
    Bytes out;
    out.reserve(part.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string Name(const char* stem, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", stem, i);
    return text;
}

Bytes DistinctMaterials(int n) {
    Bytes chunks;
    for (int i = 0; i < n; ++i) {
        Bytes m = fixture::Material(MaterialName(Name("m", i)), Diffuse(ColourB(1, 2, 3)));
        chunks.insert(chunks.end(), m.begin(), m.end());
    }
    return Main(Editor(chunks));
}

Bytes MaximalMesh() {
    std::vector<Point> points(65535);
    std::vector<Tri> faces(65535);
    std::vector<UV> uvs(65535);
    std::vector<uint32_t> groups(65535, 1);
    for (uint16_t i = 0; i < 65535; ++i) {
        points[i] = {float(i), 0, 1};
        faces[i] = {i, uint16_t(i / 2), uint16_t(i / 3), 0};
        uvs[i] = {0.5f, 0.25f};
    }
    std::vector<uint16_t> half(32768);
    for (uint16_t i = 0; i < 32768; ++i) half[i] = uint16_t(2 * i);
    return Main(Editor(fixture::Material(MaterialName("a")), fixture::Material(MaterialName("b")),
                       Object("max", TriMesh(Vertices(points), MappingCoords(uvs),
                                             Faces(faces, FaceMaterial("a", half), FaceMaterial("b", {1, 3, 5}),
                                                   Smoothing(groups))))));
}

// One faces block of 65535 faces with a face-material block, then many
// empty faces blocks: each of them ends by looking at the per-face list.
Bytes ManyFaceBlocksAfterALargeOne(int blocks) {
    std::vector<Tri> faces(65535, Tri{0, 1, 2, 0});
    return Main(Editor(
        Object("o", TriMesh(Faces(faces, FaceMaterial("a", {0}), FaceMaterial("b", {1})), Repeat(Faces({}), blocks)))));
}

// Two materials over 65535 faces, then many faces blocks of one face each:
// every one of them extends the per-face list.
Bytes ManyOneFaceBlocksAfterALargeOne(int blocks) {
    std::vector<Tri> faces(65535, Tri{0, 1, 2, 0});
    return Main(Editor(Object("o", TriMesh(Faces(faces, FaceMaterial("a", {0}), FaceMaterial("b", {1}),
                                                 Smoothing(std::vector<uint32_t>(65535, 1))),
                                           Repeat(Faces({{0, 1, 2, 0}}), blocks)))));
}

// Names that all share the classic hash h = 33 h + byte: the blocks "ab"
// and "bA" add the same to it (97 * 33 + 98 == 98 * 33 + 65), so with that
// hash as the bucket every string of k such blocks fell into one chain.
Bytes CollidingMaterialNames(int k) {
    Bytes chunks;
    for (int bits = 0; bits < (1 << k); ++bits) {
        std::string name;
        for (int b = 0; b < k; ++b) name += (bits >> b & 1) ? "bA" : "ab";
        Bytes m = fixture::Material(MaterialName(name));
        chunks.insert(chunks.end(), m.begin(), m.end());
    }
    return Main(Editor(chunks));
}

// The bounds of fuzz/README.md, per kind of input: peak heap at most
// perByte * n + 0.5 KiB for an input of n bytes, the skip block apart.
constexpr double FixedBytes = 512;
constexpr double AnyInput = 24;   // the worst: thousands of empty objects
constexpr double Geometry = 2.5;  // vertices, faces and their per-face lists
constexpr double Materials = 10;  // materials and their names

struct Row {
    const char* name;
    Bytes bytes;
    double perByte;  // the bound of the row's kind
    double seconds;  // time limit of the import, generous for slow machines
    // Storage a record list may set aside for what its chunk declares
    // before the stream has delivered it (parse/triangle_mesh.cpp), as the
    // heap counts it.
    long long aside = 0;
};

// A vertex list that declares 65535 vertices in a chunk long enough for
// them, inside chunks as long, in a file that holds one.
Bytes DeclaredButMissingVertices() {
    const uint32_t list = 6 + 2 + 65535 * 12;
    Bytes vertices = ChunkWithLength(0x4110, list, Join(U16(0xFFFF), F32(1), F32(2), F32(3)));
    Bytes mesh = ChunkWithLength(0x4100, list + 6, vertices);
    Bytes object = ChunkWithLength(0x4000, list + 14, Join(Bytes{'a', 0}, mesh));
    return ChunkWithLength(0x4D4D, 0x7FFFFFFF, ChunkWithLength(0x3D3D, 0x7FFFFFF9, object));
}

}  // namespace

TEST(Memory, PeakHeapStaysWithinASmallMultipleOfTheInput) {
    const Bytes small = Editor(Object("a"));
    std::vector<Row> rows = {
        {"main length 2^31-1, 20 bytes", ChunkWithLength(0x4D4D, 0x7FFFFFFF, small), AnyInput, 1},
        {"unknown chunk of 2^31-13 bytes",
         ChunkWithLength(0x4D4D, 0x7FFFFFFF, ChunkWithLength(0x1234, 0x7FFFFFF3, small)), AnyInput, 1},
        {"vertex count 65535, 14 bytes",
         Main(Editor(Object("a", TriMesh(ChunkWithLength(0x4110, 20, Join(U16(0xFFFF), F32(1), F32(2), F32(3))))))),
         Geometry, 1},
        {"vertex count 65535 and room for them, one vertex", DeclaredButMissingVertices(), AnyInput, 1,
         HeapBlock(65535 * 12)},
        {"face count 65535, 2 bytes", Main(Editor(Object("a", TriMesh(Chunk(0x4120, U16(0xFFFF)))))), Geometry, 1},
        {"smoothing for 65535 faces, 4 bytes",
         Main(Editor(Object("a", TriMesh(Faces(std::vector<Tri>(65535), Smoothing({1})))))), Geometry, 1},
        {"10000 materials, distinct names", DistinctMaterials(10000), Materials, 2},
        {"10000 materials, one name", Main(Editor(Repeat(fixture::Material(MaterialName("m")), 10000))), Materials, 2},
        {"20000 empty objects", Main(Editor(Repeat(Object(""), 20000))), AnyInput, 2},
        {"maximal mesh: 65535 vertices, faces, mapping, smoothing", MaximalMesh(), Geometry, 2},
        {"100000 empty faces blocks after 65535 faces", ManyFaceBlocksAfterALargeOne(100000), Geometry, 0.5},
        {"100000 one-face blocks after 65535 faces, two materials", ManyOneFaceBlocksAfterALargeOne(100000), Geometry,
         0.5},
        {"4096 materials with colliding names", CollidingMaterialNames(12), Materials, 5},
    };
    std::printf("%-58s %10s %10s %10s %8s %10s %12s %9s %9s\n", "input", "bytes", "peak", "held", "peak/n", "regrown",
                "skip block", "rss+ KiB", "seconds");
    for (const Row& row : rows) {
        Measured m = Measure(row.bytes);
        const double n = static_cast<double>(row.bytes.size());
        std::printf("%-58s %10zu %10lld %10lld %8.2f %10lld %12zu %9ld %9.4f\n", row.name, row.bytes.size(), m.peak,
                    m.held, static_cast<double>(m.peak) / n, m.regrown, m.skip, m.rssGrowth, m.seconds);
        EXPECT_LE(static_cast<double>(m.peak), AnyInput * n + FixedBytes + row.aside) << row.name;
        EXPECT_LE(static_cast<double>(m.peak), row.perByte * n + FixedBytes + row.aside) << row.name;
        // Every array grows by doubling, so the blocks handed to realloc add
        // up to no more than the heap the import held at its peak; growing
        // a list to exactly its new length, block after block, hands over
        // the whole list each time, however cheaply the heap copies it.
        EXPECT_LE(m.regrown, m.peak) << row.name;
        EXPECT_LE(m.seconds, row.seconds) << row.name;
        // A skip block is only written as far as the stream delivers: a
        // huge declared rest costs address space, not memory.
        if (m.skip > 100000000) {
            EXPECT_LT(m.rssGrowth, 16384) << row.name;
        }
    }
}
