// The reading state of one chunk of a 3DS stream.
//
// A cursor reads and checks its chunk's header, keeps every child inside what
// is left of its parent, reads little-endian values while counting each byte
// it takes, and when it goes out of scope skips whatever of the chunk was not
// read, so that the stream stands just past the chunk.
//
// The stream is read once, front to back, and never asked to seek. A skip
// reads the unread rest of its chunk in one Read: a rest of at most 64 KiB
// into the block the importer keeps for that (KeptSkipBlock), a longer one,
// or one whose kept block could not be made, into a block of exactly its
// size. When that block cannot be had (a long chunk in a 32-bit process),
// the same bytes go through the kept block (without one, a block of at most
// 64 KiB) in as many Read calls as that takes: the host sees the same scene
// and the same stream position as with the block, only more calls. Only
// when not even that block can be had is nothing skipped.
//
// Lengths and counts from the file are untrusted: a child must fit into
// what is left of its parent (compared, never added), the count of bytes
// taken wraps rather than overflows whatever a host's Read returns, and a
// reader sets storage aside only for the records its chunk can hold
// (RecordsThatFit).
#pragma once

#include <bit>
#include <cstdint>

#include "platform/host/interfaces.h"
#include "platform/ulx_coredll.h"
#include "platform/messages.h"

namespace import3ds {

// The block an importer keeps for its skips: a skip whose rest fits reads
// it there rather than into a block of its own, and a skip whose block is
// refused reads its rest through it in pieces. Made at the first skip that
// wants it (a refusal is tried again at the next), kept across the
// importer's imports, given back with the importer.
class KeptSkipBlock {
public:
    static constexpr int32_t Size = 64 * 1024;
    KeptSkipBlock() = default;
    ~KeptSkipBlock();
    KeptSkipBlock(const KeptSkipBlock&) = delete;
    KeptSkipBlock& operator=(const KeptSkipBlock&) = delete;
    // The block of Size bytes, or null when it could not be had.
    void* Get() noexcept;
    bool Made() const { return block != nullptr; }

private:
    void* block = nullptr;
};

class ChunkCursor {
public:
    // The root chunk, read from the stream's current position. Its skips,
    // and its children's, use kept when one is given.
    explicit ChunkCursor(ByteStream& stream, KeptSkipBlock* kept = nullptr);
    // The next child of parent. Fails unless the child fits into what is
    // left of parent; counts the child's whole length in parent on success.
    static ChunkCursor OpenChild(ChunkCursor& parent) { return ChunkCursor(parent, ReadHeader(*parent.stream)); }

    ChunkCursor(const ChunkCursor&) = delete;
    ChunkCursor& operator=(const ChunkCursor&) = delete;
    // Every normal path finishes its cursor with Finish (ForEachChild does
    // it for the child loop, Import for the main chunk), and a host
    // exception from such a skip passes on as any other. So a cursor that
    // is destroyed unfinished is being left by an exception: the host's,
    // from Read or LoadTexture, or an ErrorX. It still finishes its chunk,
    // and drops whatever the stream raises meanwhile, so that the first
    // exception is the one that passes on and the process lives. This needs
    // no help from the C++ runtime (its count of exceptions in flight),
    // which may not be the host's and cannot see the host's exceptions.
    ~ChunkCursor() {
        if (!finished) FinishAfterException();
    }

    // One Read each; a short read raises ErrorX. Inline: they run once per
    // value of the file.
    void ReadShort(uint16_t& out) {
        uint8_t b[2];
        ReadShortBytes(b);
        out = Short(b);
    }
    void ReadLong(uint32_t& out) {
        uint8_t b[4];
        ReadExactly(b, 4, messages::LongIntegerMissing);
        out = LoadLe32(b);
    }
    // A record's values, each read into bytes of its own and decoded once
    // the record's last Read is done (Short, Float): nothing is loaded right
    // behind the host's copy, or kept in registers across the calls.
    // ReadShort and ReadFloat are these with the value decoded at once.
    void ReadShortBytes(uint8_t* at) { ReadExactly(at, 2, messages::ShortIntegerMissing); }
    void ReadFloatBytes(uint8_t* at) { ReadExactly(at, 4, messages::FloatMissing); }
    static uint16_t Short(const uint8_t* at) { return static_cast<uint16_t>(Apart(at[0]) | at[1] << 8); }
    static float Float(const uint8_t* at) { return std::bit_cast<float>(LoadLe32(at)); }
    void ReadChar(uint8_t& out) {
        uint8_t b[1];
        ReadExactly(b, 1, messages::CharMissing);
        out = b[0];
    }
    void ReadFloat(float& out) {
        alignas(4) uint8_t b[4];
        ReadFloatBytes(b);
        out = Float(b);
    }
    // Bytes up to a zero byte, one Read per byte; the zero byte is counted
    // and not stored. Appends to out.
    void ReadString(ulx::cstring& out);

    // Skips the unread rest of the chunk in one Read. Never raises ErrorX;
    // a host exception from Read passes through. Runs once.
    void Finish() {
        if (finished) return;
        finished = true;
        // Read past the end, or nothing left: nothing to skip.
        if (consumed < length) SkipRest();
    }

    bool AtEnd() const { return consumed == length; }

    // Whether the unread rest of the chunk holds a value of `bytes` bytes.
    // A fixed-size value its chunk cannot hold is not read: reading it would
    // take the next chunk's header bytes, and the walk would lose its place.
    bool Holds(int32_t bytes) const { return int64_t{length} - consumed >= bytes; }

    // A record count read from the chunk, but no more records of
    // recordBytes each than its unread bytes hold: what a reader may set
    // storage aside for before it reads them.
    int32_t RecordsThatFit(uint32_t declared, int32_t recordBytes) const {
        const int64_t unread = int64_t{length} - consumed;
        const int64_t fit = unread > 0 ? unread / recordBytes : 0;
        return static_cast<int32_t>(declared < fit ? declared : fit);
    }

    ByteStream* stream;
    uint16_t id = 0;
    int32_t length = 0;
    // Header bytes, every byte a value read got, and the declared length of
    // every child opened. Above length when a reader read past the end.
    int32_t consumed = 0;
    // The importer's block for skips, or null (its own block every time).
    KeptSkipBlock* kept;

private:
    struct Header {
        uint16_t id;
        int32_t length;
    };
    // A chunk's id and length, read as ReadShort and ReadLong read them (a
    // short read raises their messages) into locals rather than into the
    // cursor's members. The 6 header bytes are the first a cursor counts.
    static Header ReadHeader(ByteStream& source) {
        uint8_t b[4];
        if (source.Read(b, 2) != 2) [[unlikely]]
            ShortRead(messages::ShortIntegerMissing);
        Header header;
        header.id = static_cast<uint16_t>(Apart(b[0]) | b[1] << 8);
        if (source.Read(b, 4) != 4) [[unlikely]]
            ShortRead(messages::LongIntegerMissing);
        header.length = static_cast<int32_t>(LoadLe32(b));
        if (header.length < 6) [[unlikely]]
            ThrowBadSize();
        return header;
    }
    ChunkCursor(ChunkCursor& parent, Header header)
        : stream(parent.stream), id(header.id), length(header.length), consumed(6), kept(parent.kept) {
        // Compared with what is left, never added to the untrusted length.
        if (int64_t{parent.length} - parent.consumed < length) [[unlikely]]
            ThrowBadChunk(id);
        parent.Count(length);
    }
    [[noreturn]] static void ThrowBadChunk(uint16_t chunkId);
    [[noreturn]] static void ThrowBadSize();
    void SkipRest();
    void FinishAfterException() noexcept;
    // A byte loaded on its own: keeps the compiler from joining the two
    // bytes of a short into one 16-bit load. A stream's memcpy commonly
    // writes two bytes as a 16-bit store followed by a byte store at the
    // same address, and a 16-bit load of them cannot be forwarded from the
    // two stores: it waits for them to reach the cache. Two byte loads are
    // each forwarded.
    static uint8_t Apart(uint8_t byte) {
#if defined(__GNUC__)
        asm("" : "+r"(byte));
#endif
        return byte;
    }
    static uint32_t LoadLe32(const uint8_t* b) {
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    void ReadExactly(uint8_t* buffer, int32_t count, const char* message) {
        int32_t got = stream->Read(buffer, count);
        Count(got);
        if (got != count) [[unlikely]]
            ShortRead(message);
    }
    [[noreturn]] static void ShortRead(const char* message);
    void Count(int32_t got) {
        // Wraps rather than overflows: a host may hand over any number.
        consumed = static_cast<int32_t>(static_cast<uint32_t>(consumed) + static_cast<uint32_t>(got));
    }

    bool finished = false;
};

// The child loop of every reader: opens each child of parent in turn, lets
// act read what it takes of it, and finishes it.
template <class Act>
void ForEachChild(ChunkCursor& parent, Act&& act) {
    while (!parent.AtEnd()) {
        ChunkCursor child = ChunkCursor::OpenChild(parent);
        act(child);
        child.Finish();
    }
}

// The "Bad chunk" error for id, with the id in hexadecimal.
ulx::ErrorX BadChunkError(uint16_t id);

}  // namespace import3ds
