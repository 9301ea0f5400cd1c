#include "bench/buffer_stream.h"

#include <cstring>

namespace bench {

BufferStream::BufferStream(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
int32_t BufferStream::AddRef() { return 1; }
int32_t BufferStream::Release() { return 1; }
void* BufferStream::QueryInterface(const Guid*) { return nullptr; }

int32_t BufferStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    size_t n = size - position;
    if (static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    std::memcpy(buffer, data + position, n);
    position += n;
    return static_cast<int32_t>(n);
}

int64_t ReplayReads(ByteStream& stream, const int32_t* counts, size_t n, void* scratch) {
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += stream.Read(scratch, counts[i]);
    return total;
}

int64_t ReplayAndLoad(ByteStream& stream, const int32_t* counts, size_t n, void* scratch) {
    const auto* b = static_cast<const uint8_t*>(scratch);
    int64_t total = 0;
    uint32_t values = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t count = counts[i];
        total += stream.Read(scratch, count);
        if (count == 2) {
            // Two byte loads, as the module makes them: memcpy writes two
            // bytes as a 16-bit and a byte store, which a 16-bit load
            // cannot be forwarded from.
            uint8_t low = b[0];
            asm("" : "+r"(low));
            values += static_cast<uint32_t>(low | b[1] << 8);
        } else if (count >= 4) {
            uint32_t v;
            std::memcpy(&v, b, 4);
            values += v;
        } else {
            values += b[0];
        }
    }
    return total + values;
}

}  // namespace bench
