/*
 * Builds a synthetic 3DS file from a seeded random sequence and counts what it puts in, so that
 * readers can be checked against the counts. GenerateFile opens the outer chunks, writes the
 * materials, then adds mesh objects until the target size is near, each shaped by the profile.
 * Everything goes through one ChunkSink, whose Begin and End calls must nest as the chunks do, and
 * one Random, whose order of draws decides the content: adding, dropping or moving a draw changes
 * everything after it. The summary travels separately, as a small text file beside the model.
 */
#include "bench/generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "parse/chunk_kinds.h"

namespace bench {
namespace {

using fixture::Bytes;
using namespace import3ds;  // the ids of the kinds the table knows

// xorshift64*: the same numbers on every machine.
class Random {
public:
    // The seed must not be zero: shifts and xors of zero give zero, so the sequence would never
    // leave it.
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // Takes the upper half of the 64-bit number and reduces it to 0..n-1. n must not be zero, as
    // it is the divisor.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() >> 32) % n; }
    // Steps of 0.001 from -100 to 100: a draw of 0 gives -100, 100000 gives 0 and 200000 gives
    // 100.
    float Coordinate() { return static_cast<float>(static_cast<int32_t>(Below(200001)) - 100000) * 0.001f; }
    // At least 0 and below 1. Twenty bits fit a float's mantissa, so the largest draw does not
    // round up to 1.
    float Unit() { return static_cast<float>(Below(1u << 20)) / static_cast<float>(1u << 20); }

private:
    uint64_t state;
};

// A chunk tree written front to back into a file. Lengths are patched when
// a chunk ends: in the buffer while its header is still there, in the file
// otherwise.
class ChunkSink {
public:
    explicit ChunkSink(const std::string& path) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
        // The extra 4096 bytes take what is appended between two flush checks, so the buffer
        // seldom has to grow.
        buffer.reserve(BufferSize + 4096);
    }
    ~ChunkSink() {
        if (fd >= 0) ::close(fd);
    }
    ChunkSink(const ChunkSink&) = delete;
    ChunkSink& operator=(const ChunkSink&) = delete;

    // Position in the finished file, counting bytes still in the buffer; a flush moves bytes from
    // one term to the other and leaves the sum alone.
    uint64_t Offset() const { return flushed + buffer.size(); }

    // Remembers where the chunk starts and writes its six-byte header with length 0, which End
    // fills in. Nothing flushes between the two puts, so a header is never split between file and
    // buffer.
    void Begin(uint16_t id) {
        open.push_back(Offset());
        Put16(id);
        Put32(0);
    }
    // Ends the innermost open chunk. The length counts the header and all nested chunks: a chunk
    // begun at 100 and ended at 120 gets 20, stored low byte first at offsets 102 to 105.
    void End() {
        uint64_t start = open.back();
        open.pop_back();
        uint64_t length = Offset() - start;
        if (length > INT32_MAX) throw std::runtime_error("chunk too long for its length field");
        for (int i = 0; i < 4; ++i) {
            uint64_t at = start + 2 + static_cast<uint64_t>(i);
            uint8_t byte = static_cast<uint8_t>(length >> (8 * i));
            if (at >= flushed) {
                // The buffer's first byte sits at file offset flushed, hence the subtraction. In
                // the other branch pwrite leaves the file position where it is, so later flushes
                // still append at the end.
                buffer[at - flushed] = byte;
            } else if (::pwrite(fd, &byte, 1, static_cast<off_t>(at)) != 1) {
                throw std::runtime_error("write failed");
            }
        }
        MaybeFlush();
    }
    // The small puts do not flush by themselves; loops that use them must call MaybeFlush, or end
    // a chunk, to keep the buffer near BufferSize.
    void Put16(uint16_t v) { fixture::Put16(buffer, v); }
    void Put32(uint32_t v) { fixture::Put32(buffer, v); }
    void PutF32(float v) { fixture::PutF32(buffer, v); }
    void PutString(const std::string& s) {
        buffer.insert(buffer.end(), s.begin(), s.end());
        buffer.push_back(0);
    }
    void Put(const Bytes& bytes) {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        MaybeFlush();
    }
    void MaybeFlush() {
        if (buffer.size() >= BufferSize) Flush();
    }
    // Must be called for a complete file: the destructor only closes the descriptor and drops
    // whatever is still buffered. Setting fd to -1 then keeps the destructor from closing it a
    // second time.
    void Close() {
        if (!open.empty()) throw std::runtime_error("chunk left open");
        Flush();
        if (::close(fd) != 0) throw std::runtime_error("close failed");
        fd = -1;
    }

private:
    static constexpr size_t BufferSize = 1 << 20;
    void Flush() {
        size_t done = 0;
        while (done < buffer.size()) {
            // write may accept only part of the data, so the loop goes on from where it stopped.
            ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n <= 0) throw std::runtime_error("write failed");
            done += static_cast<size_t>(n);
        }
        flushed += buffer.size();
        buffer.clear();
    }

    int fd = -1;
    Bytes buffer;
    uint64_t flushed = 0;
    // Start offsets of the chunks not yet ended, innermost last.
    std::vector<uint64_t> open;
};

constexpr int MaterialCount = 12;

std::string MaterialNameOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%02d", i);
    return name;
}

// A few bytes of a chunk id the importer does not know.
Bytes Unknown(uint16_t id, uint32_t value) { return fixture::Chunk(id, fixture::U32(value)); }

// Builds a whole material in memory, as it is small. extraValue is drawn even when withUnknown is
// false, so the flag does not shift the later draws.
Bytes MaterialChunk(int i, Random& random, bool withUnknown) {
    using namespace fixture;
    // Drawn in a fixed order before use: argument order is unspecified.
    uint8_t b[12];
    for (uint8_t& v : b) v = static_cast<uint8_t>(random.Below(256));
    float specular[3];
    for (float& v : specular) v = random.Unit();
    uint16_t shininess = static_cast<uint16_t>(random.Below(101));
    uint16_t strength = static_cast<uint16_t>(random.Below(101));
    uint16_t transparency = static_cast<uint16_t>(random.Below(30));
    uint32_t extraValue = random.Below(1000);
    char texture[32];
    std::snprintf(texture, sizeof texture, "texture_%02d.bmp", i);
    Bytes extra = withUnknown ? Join(Unknown(0xA5F0, extraValue), Chunk(0xA081)) : Bytes{};
    Bytes colourExtra = withUnknown ? Unknown(0x00F0, 7) : Bytes{};
    Bytes mapExtra = withUnknown ? Unknown(0xA3F0, 9) : Bytes{};
    return fixture::Material(MaterialName(MaterialNameOf(i)),
                             Ambient(ColourB(b[0], b[1], b[2]), ColourBGamma(b[3], b[4], b[5])),
                             Diffuse(ColourB(b[6], b[7], b[8]), colourExtra, ColourBGamma(b[9], b[10], b[11])),
                             Specular(ColourF(specular[0], specular[1], specular[2])), Shininess(PercentI(shininess)),
                             ShininessStrength(PercentI(strength)), Transparency(PercentI(transparency)), extra,
                             TextureMap(PercentI(100), MapFilename(texture), mapExtra,
                                        Chunk(ChunkMapParameters, U16(0)), Chunk(ChunkMapBlurPercent, F32(0.07f))));
}

// Uses fixed values only and so takes nothing from the random sequence.
Bytes CameraObject() {
    using namespace fixture;
    return Object("Camera01", Chunk(ChunkCamera, F32(0), F32(-300), F32(120), F32(0), F32(0), F32(0), F32(0), F32(45)));
}

Bytes LightObject(int i, Random& random) {
    using namespace fixture;
    char name[16];
    std::snprintf(name, sizeof name, "Light%02d", i);
    // Named variables fix the order x, y, z; draws made inside the argument list could run in
    // another order with another compiler.
    float x = random.Coordinate();
    float y = random.Coordinate();
    float z = random.Coordinate();
    return Object(name, Chunk(ChunkLight, F32(x), F32(y), F32(z), ColourF(1.0f, 0.95f, 0.9f)));
}

// Both counts are written as 16-bit fields, so neither may exceed 65535, and vertices must be at
// least 1 because face corners are drawn below it.
struct MeshShape {
    uint32_t vertices;
    uint32_t faces;
    int materialBlocks;  // contiguous runs of faces; ignored when blockPerFace
    bool blockPerFace;
    bool unknownChunks;
};

// Streams one object instead of building it in memory. A large mesh outgrows the buffer, so its
// outer headers may already be in the file when their lengths become known.
void WriteMeshObject(ChunkSink& out, const std::string& name, const MeshShape& shape, Random& random) {
    out.Begin(ChunkObject);
    out.PutString(name);
    if (shape.unknownChunks) {
        out.Put(fixture::Chunk(ChunkHiddenObject));
        out.Put(Unknown(0x4FF0, random.Below(100)));
    }
    out.Begin(ChunkTriangleMesh);
    out.Begin(ChunkVertices);
    out.Put16(static_cast<uint16_t>(shape.vertices));
    for (uint32_t i = 0; i < shape.vertices; ++i) {
        out.PutF32(random.Coordinate());
        out.PutF32(random.Coordinate());
        out.PutF32(random.Coordinate());
        out.MaybeFlush();
    }
    out.End();
    out.Begin(ChunkMappingCoords);
    out.Put16(static_cast<uint16_t>(shape.vertices));
    for (uint32_t i = 0; i < shape.vertices; ++i) {
        out.PutF32(random.Unit());
        out.PutF32(random.Unit());
        out.MaybeFlush();
    }
    out.End();
    // Local axes: skipped by the importer.
    out.Begin(ChunkLocalAxes);
    // Ones at 0, 4 and 8: an identity matrix of three rows, followed by three zeros.
    for (int i = 0; i < 12; ++i) out.PutF32(i % 4 == 0 ? 1.0f : 0.0f);
    out.End();
    if (shape.unknownChunks) out.Put(fixture::Chunk(ChunkObjectColour, fixture::Raw({3})));
    out.Begin(ChunkFaces);
    out.Put16(static_cast<uint16_t>(shape.faces));
    for (uint32_t i = 0; i < shape.faces; ++i) {
        // Corners are drawn independently, so they stay in range but one face may name the same
        // vertex twice.
        out.Put16(static_cast<uint16_t>(random.Below(shape.vertices)));
        out.Put16(static_cast<uint16_t>(random.Below(shape.vertices)));
        out.Put16(static_cast<uint16_t>(random.Below(shape.vertices)));
        out.Put16(7);
        out.MaybeFlush();
    }
    // One chunk of 14 bytes per face: 6 of header, 4 for a name such as "m05" with its terminator,
    // 2 for the count and 2 for the index. End does the flush check here.
    if (shape.blockPerFace) {
        for (uint32_t i = 0; i < shape.faces; ++i) {
            out.Begin(ChunkFaceMaterial);
            out.PutString(MaterialNameOf(static_cast<int>(random.Below(MaterialCount))));
            out.Put16(1);
            out.Put16(static_cast<uint16_t>(i));
            out.End();
        }
    } else {
        int first = static_cast<int>(random.Below(MaterialCount));
        for (int b = 0; b < shape.materialBlocks; ++b) {
            // Splits the faces into runs without gap or overlap, since each run ends where the
            // next begins. 100 faces in 3 blocks give 0-33, 33-66 and 66-100, upper ends excluded.
            uint32_t from = shape.faces * static_cast<uint32_t>(b) / static_cast<uint32_t>(shape.materialBlocks);
            uint32_t to = shape.faces * static_cast<uint32_t>(b + 1) / static_cast<uint32_t>(shape.materialBlocks);
            out.Begin(ChunkFaceMaterial);
            // Consecutive names, wrapping after the last, so the blocks of a mesh differ while
            // there are no more than MaterialCount of them.
            out.PutString(MaterialNameOf((first + b) % MaterialCount));
            out.Put16(static_cast<uint16_t>(to - from));
            for (uint32_t f = from; f < to; ++f) {
                out.Put16(static_cast<uint16_t>(f));
                out.MaybeFlush();
            }
            out.End();
        }
    }
    if (shape.unknownChunks) out.Put(Unknown(0x41F0, 5));
    // Nested in the faces chunk and without a count of its own: one 32-bit word per face, each
    // with a single bit set.
    out.Begin(ChunkSmoothingGroups);
    for (uint32_t i = 0; i < shape.faces; ++i) {
        out.Put32(1u << random.Below(32));
        out.MaybeFlush();
    }
    out.End();
    out.End();  // faces
    out.End();  // triangular mesh
    out.End();  // object
}

std::string ObjectName(int64_t i) {
    char name[24];
    std::snprintf(name, sizeof name, "obj%07lld", static_cast<long long>(i));
    return name;
}

}  // namespace

// Leaves out untouched when the name is unknown.
bool ParseProfile(const std::string& name, Profile& out) {
    if (name == "typical")
        out = Profile::Typical;
    else if (name == "large")
        out = Profile::Large;
    else if (name == "chunks")
        out = Profile::Chunks;
    else
        return false;
    return true;
}

const char* ProfileName(Profile profile) {
    switch (profile) {
    case Profile::Typical: return "typical";
    case Profile::Large: return "large";
    case Profile::Chunks: return "chunks";
    }
    return "?";
}

FileSummary GenerateFile(Profile profile, uint64_t targetBytes, const std::string& path) {
    // The profile is part of the seed, so each profile has its own sequence, while repeated runs
    // with the same arguments give the same file.
    Random random(0x3D5u + static_cast<uint64_t>(profile) * 0x9E3779B97F4A7C15ull);
    FileSummary summary;
    ChunkSink out(path);
    bool unknown = profile == Profile::Chunks;
    // Room for what follows the objects, so the file is not far over target.
    const uint64_t tail = profile == Profile::Typical ? 64 : 16;

    out.Begin(ChunkMain);
    out.Put(fixture::Version(3));
    if (unknown) out.Put(Unknown(0x7F01, 1));
    out.Begin(ChunkEditor);
    out.Put(fixture::MeshVersion(3));
    out.Put(fixture::Chunk(ChunkMasterScale, fixture::F32(1.0f)));
    if (unknown) out.Put(fixture::Chunk(0x3DF0, Unknown(0x3DF1, 2)));
    for (int i = 0; i < MaterialCount; ++i) out.Put(MaterialChunk(i, random, unknown));
    summary.materials = MaterialCount;
    if (profile == Profile::Typical) {
        out.Put(CameraObject());
        for (int i = 0; i < 4; ++i) out.Put(LightObject(i, random));
        // The camera and four lights count as objects but not as meshObjects, which is why the
        // summary keeps both numbers.
        summary.objects += 5;
    }
    std::vector<std::string> names;
    // The size is checked before each object, so the last one may run past the target. A target
    // smaller than the material section yields no mesh at all.
    while (out.Offset() + tail < targetBytes) {
        MeshShape shape{};
        switch (profile) {
        case Profile::Typical:
            shape.vertices = 40 + random.Below(360);
            // Integer arithmetic: 100 vertices give 180 faces, and the largest mesh here, 399
            // vertices, gives 718.
            shape.faces = shape.vertices * 9 / 5;
            shape.materialBlocks = 1 + static_cast<int>(random.Below(3));
            break;
        case Profile::Large: {
            // The last object is cut to what is left: about 34 bytes per
            // vertex and face.
            uint64_t left = targetBytes - out.Offset();
            // A vertex takes 12 bytes plus 8 of mapping, a face 8 plus 2 in its material block and
            // 4 of smoothing, 34 together. With 340,000 bytes left this gives 10,001 of each; the
            // upper clamp keeps the counts within 16 bits.
            shape.vertices = static_cast<uint32_t>(std::clamp<uint64_t>(left / 34 + 1, 16, 65535));
            shape.faces = shape.vertices;
            shape.materialBlocks = 2;
            break;
        }
        case Profile::Chunks:
            shape.vertices = 60 + random.Below(140);
            shape.faces = shape.vertices * 9 / 5;
            shape.blockPerFace = true;
            shape.unknownChunks = true;
            break;
        }
        // Named before the counter goes up, so the first mesh is obj0000000.
        std::string name = ObjectName(summary.meshObjects);
        WriteMeshObject(out, name, shape, random);
        if (profile == Profile::Typical) names.push_back(name);
        ++summary.objects;
        ++summary.meshObjects;
        summary.vertices += shape.vertices;
        summary.faces += shape.faces;
    }
    out.End();  // editor
    if (profile == Profile::Typical) {
        // Keyframer: a header and one node per mesh, skipped by the importer.
        out.Begin(ChunkKeyframer);
        out.Put(fixture::Chunk(ChunkKeyframeHeader, fixture::U16(5), fixture::Str("bench"), fixture::U32(100)));
        int16_t id = 0;
        for (const std::string& name : names) {
            out.Begin(ChunkKeyframeNode + 1);  // an object node, 0xB002
            out.Put(fixture::Chunk(0xB030, fixture::U16(static_cast<uint16_t>(id++))));
            out.Put(fixture::Chunk(0xB010, fixture::Str(name), fixture::U16(0), fixture::U16(0), fixture::U16(0xFFFF)));
            out.Put(fixture::Chunk(0xB013, fixture::F32(0), fixture::F32(0), fixture::F32(0)));
            out.End();
        }
        out.End();
    }
    if (unknown) out.Put(Unknown(0x7F02, 2));
    out.End();  // main
    // Taken after the last End, when nothing more will be appended; the bytes still buffered are
    // included.
    summary.bytes = out.Offset();
    out.Close();
    return summary;
}

void WriteSummary(const FileSummary& s, const std::string& path) {
    std::ofstream out(path + ".summary");
    out << "bytes " << s.bytes << "\nobjects " << s.objects << "\nmeshObjects " << s.meshObjects << "\nvertices "
        << s.vertices << "\nfaces " << s.faces << "\nmaterials " << s.materials << "\n";
    if (!out) throw std::runtime_error("cannot write " + path + ".summary");
}

// Reads pairs of key and number until the input ends or a value does not parse. Unknown keys are
// skipped and not counted. A missing file gives 0 of the 6 lines and so false; on false, s may be
// partly filled.
bool ReadSummary(const std::string& path, FileSummary& s) {
    std::ifstream in(path + ".summary");
    std::string key;
    int64_t value;
    int seen = 0;
    while (in >> key >> value) {
        if (key == "bytes")
            s.bytes = static_cast<uint64_t>(value);
        else if (key == "objects")
            s.objects = value;
        else if (key == "meshObjects")
            s.meshObjects = value;
        else if (key == "vertices")
            s.vertices = value;
        else if (key == "faces")
            s.faces = value;
        else if (key == "materials")
            s.materials = value;
        else
            continue;
        ++seen;
    }
    return seen == 6;
}

}  // namespace bench
