#include "chunk/chunk_cursor.h"

#include "platform/win/global_memory.h"

namespace import3ds {

namespace {

// Gives the skip buffer back however Finish is left.
struct SkipBlock {
    void* block;
    ~SkipBlock() { win::GlobalFreeBlock(block); }
};

}  // namespace

ulx::ErrorX BadChunkError(uint16_t id) {
    ulx::cstring text(messages::BadChunkPrefix);
    text << ulx::PrintHex(static_cast<long>(uint32_t{id}), true, 0, false) << messages::BadChunkSuffix;
    return ulx::ErrorX(text);
}

KeptSkipBlock::~KeptSkipBlock() { win::GlobalFreeBlock(block); }

void* KeptSkipBlock::Get() noexcept {
    if (!block) block = win::GlobalAllocFixed(Size);
    return block;
}

ChunkCursor::ChunkCursor(ByteStream& source, KeptSkipBlock* keptBlock) : stream(&source), consumed(6), kept(keptBlock) {
    const Header header = ReadHeader(source);
    id = header.id;
    length = header.length;
}

void ChunkCursor::ThrowBadChunk(uint16_t chunkId) { throw BadChunkError(chunkId); }
void ChunkCursor::ThrowBadSize() { throw ulx::ErrorX(messages::BadChunkSize); }

void ChunkCursor::FinishAfterException() noexcept {
    try {
        Finish();
    } catch (...) {
        // The exception already on its way out is the one to report.
    }
}

void ChunkCursor::ShortRead(const char* message) { throw ulx::ErrorX(message); }

void ChunkCursor::ReadString(ulx::cstring& out) {
    for (;;) {
        uint8_t c;
        ReadChar(c);
        if (c == 0) return;
        out.Add(reinterpret_cast<const char*>(&c), 1);
    }
}

void ChunkCursor::SkipRest() {
    int64_t rest = int64_t{length} - consumed;
    if (rest > INT32_MAX) return;  // no single block can hold it
    int32_t n = static_cast<int32_t>(rest);
    constexpr int32_t SmallBlock = KeptSkipBlock::Size;
    try {
        // A rest that fits the kept block needs no block of its own.
        void* small = kept && n <= SmallBlock ? kept->Get() : nullptr;
        if (small) {
            Count(stream->Read(small, n));
            return;
        }
        SkipBlock scratch{win::GlobalAllocFixed(static_cast<size_t>(n))};
        if (scratch.block) {
            Count(stream->Read(scratch.block, n));
            return;
        }
        // No block of that size (a long chunk in a 32-bit process): the same
        // bytes through a small block, so that the stream still ends up past
        // the chunk and the parent does not take its bytes for chunks.
        small = kept ? kept->Get() : nullptr;
        if (!small) small = scratch.block = win::GlobalAllocFixed(static_cast<size_t>(n < SmallBlock ? n : SmallBlock));
        if (!small) return;  // nothing is skipped
        while (n > 0) {
            int32_t ask = n < SmallBlock ? n : SmallBlock;
            int32_t got = stream->Read(small, ask);
            Count(got);
            if (got != ask) return;  // the data ended
            n -= ask;
        }
    } catch (ulx::ErrorX&) {
        // The skip is best effort; reading goes on from where the stream is.
    }
}

}  // namespace import3ds
