/*
 * Serves a borrowed byte array through Read; the reference count is constant, so the array and
 * stream live as long as their owners keep them.
 */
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
    // With size 10, position 8 and count 4, n stays 2; the next call returns 0.
    if (static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    std::memcpy(buffer, data + position, n);
    position += n;
    return static_cast<int32_t>(n);
}

}  // namespace bench
