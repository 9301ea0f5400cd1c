// The reading state of one chunk of a 3DS stream.
//
// A cursor reads and checks its chunk's header, keeps every child inside what
// is left of its parent, reads little-endian values while counting each byte
// it takes, and when it goes out of scope skips whatever of the chunk was not
// read, so that the stream stands just past the chunk.
#pragma once

#include <bit>
#include <cstdint>

#include "../platform/host/interfaces.h"
#include "../platform/ulx_coredll.h"

class ChunkCursor {
public:
    // The root chunk, read from the stream's current position.
    explicit ChunkCursor(ByteStream& stream);
    // The next child of parent. Fails unless the child fits into what is
    // left of parent; counts the child's whole length in parent on success.
    static ChunkCursor OpenChild(ChunkCursor& parent) { return ChunkCursor(parent, 0); }

    ChunkCursor(const ChunkCursor&) = delete;
    ChunkCursor& operator=(const ChunkCursor&) = delete;
    // Finishes the chunk. While another exception unwinds through the scope,
    // anything the stream raises here is dropped so that the first one
    // passes on; otherwise a host exception from the skip passes out.
    ~ChunkCursor() noexcept(false) {
        // Nothing left to skip: Finish would read nothing and cannot raise.
        if (finished || consumed >= length) {
            finished = true;
            return;
        }
        FinishOnClose();
    }

    // One Read each; a short read raises ErrorX. Inline: they run once per
    // value of the file.
    void ReadShort(uint16_t& out) {
        uint8_t b[2];
        ReadExactly(b, 2, "Couldn't read short integer.");
        out = static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    void ReadLong(uint32_t& out) {
        uint8_t b[4];
        ReadExactly(b, 4, "Couldn't read long integer.");
        out = LoadLe32(b);
    }
    void ReadChar(uint8_t& out) {
        uint8_t b[1];
        ReadExactly(b, 1, "Couldn't read char.");
        out = b[0];
    }
    void ReadFloat(float& out) {
        uint8_t b[4];
        ReadExactly(b, 4, "Couldn't read float.");
        out = std::bit_cast<float>(LoadLe32(b));
    }
    // Bytes up to a zero byte, one Read per byte; the zero byte is counted
    // and not stored. Appends to out.
    void ReadString(ulx::cstring& out);

    // Skips the unread rest of the chunk in one Read. Never raises ErrorX;
    // a host exception from Read passes through. Runs once.
    void Finish();

    bool AtEnd() const { return consumed == length; }

    ByteStream* stream;
    uint16_t id = 0;
    int32_t length = 0;
    // Header bytes, every byte a value read got, and the declared length of
    // every child opened. Above length when a reader read past the end.
    int32_t consumed = 0;

private:
    // A child is opened only on its parent's normal path, never while an
    // exception unwinds from it, so it takes the parent's count of
    // exceptions in flight.
    ChunkCursor(ChunkCursor& parent, int) : stream(parent.stream), uncaughtAtOpen(parent.uncaughtAtOpen) {
        ReadHeader();
        // Compared with what is left, never added to the untrusted length.
        if (int64_t{parent.length} - parent.consumed < length) [[unlikely]]
            ThrowBadChunk(id);
        parent.Count(length);
    }
    void ReadHeader() {
        ReadShort(id);
        uint32_t raw;
        ReadLong(raw);
        length = static_cast<int32_t>(raw);
        if (length < 6) [[unlikely]]
            ThrowBadSize();
    }
    [[noreturn]] static void ThrowBadChunk(uint16_t chunkId);
    [[noreturn]] static void ThrowBadSize();
    void FinishOnClose();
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
    int uncaughtAtOpen;
};

// "Bad chunk " with the id in hexadecimal and ".".
ulx::ErrorX BadChunkError(uint16_t id);
