#include "chunk_cursor.h"

#include <bit>
#include <exception>

#include "../platform/win/global_memory.h"

namespace {

constexpr int32_t HeaderSize = 6;

uint16_t LoadLe16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

uint32_t LoadLe32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Gives the skip buffer back however Finish is left.
struct SkipBlock {
    void* block;
    ~SkipBlock() { win::GlobalFreeBlock(block); }
};

}  // namespace

ulx::ErrorX BadChunkError(uint16_t id) {
    ulx::cstring text("Bad chunk ");
    text << ulx::PrintHex(static_cast<long>(uint32_t{id}), true, 0, false) << ".";
    return ulx::ErrorX(text);
}

ChunkCursor::ChunkCursor(ByteStream& source) : stream(&source), uncaughtAtOpen(std::uncaught_exceptions()) {
    ReadHeader();
}

ChunkCursor::ChunkCursor(ChunkCursor& parent, int)
    : stream(parent.stream), uncaughtAtOpen(std::uncaught_exceptions()) {
    ReadHeader();
    // Compared with what is left, never added to the untrusted length.
    if (int64_t{parent.length} - parent.consumed < length) throw BadChunkError(id);
    parent.Count(length);
}

void ChunkCursor::ReadHeader() {
    ReadShort(id);
    uint32_t raw;
    ReadLong(raw);
    length = static_cast<int32_t>(raw);
    if (length < HeaderSize) throw ulx::ErrorX("bad chunk size");
}

ChunkCursor::~ChunkCursor() noexcept(false) {
    if (finished) return;
    if (std::uncaught_exceptions() > uncaughtAtOpen) {
        try {
            Finish();
        } catch (...) {
            // The exception already on its way out is the one to report.
        }
    } else {
        Finish();
    }
}

void ChunkCursor::ReadExactly(uint8_t* buffer, int32_t count, const char* message) {
    int32_t got = stream->Read(buffer, count);
    Count(got);
    if (got != count) throw ulx::ErrorX(message);
}

void ChunkCursor::ReadShort(uint16_t& out) {
    uint8_t b[2];
    ReadExactly(b, 2, "Couldn't read short integer.");
    out = LoadLe16(b);
}

void ChunkCursor::ReadLong(uint32_t& out) {
    uint8_t b[4];
    ReadExactly(b, 4, "Couldn't read long integer.");
    out = LoadLe32(b);
}

void ChunkCursor::ReadChar(uint8_t& out) {
    uint8_t b[1];
    ReadExactly(b, 1, "Couldn't read char.");
    out = b[0];
}

void ChunkCursor::ReadFloat(float& out) {
    uint8_t b[4];
    ReadExactly(b, 4, "Couldn't read float.");
    out = std::bit_cast<float>(LoadLe32(b));
}

void ChunkCursor::ReadString(ulx::cstring& out) {
    for (;;) {
        uint8_t c;
        ReadChar(c);
        if (c == 0) return;
        out.Add(reinterpret_cast<const char*>(&c), 1);
    }
}

void ChunkCursor::Finish() {
    finished = true;
    // Read past the end, or nothing left: nothing to skip.
    if (consumed >= length) return;
    int64_t rest = int64_t{length} - consumed;
    if (rest > INT32_MAX) return;  // no single block can hold it
    int32_t n = static_cast<int32_t>(rest);
    SkipBlock scratch{win::GlobalAllocFixed(static_cast<size_t>(n))};
    if (!scratch.block) return;  // no block: nothing is skipped
    try {
        Count(stream->Read(scratch.block, n));
    } catch (ulx::ErrorX&) {
        // The skip is best effort; reading goes on from where the stream is.
    }
}
