/*
 * Serves a buffer as a host stream, records the reads made of it and replays them without the
 * importer. The counts from RecordingStream size the scratch through LargestRead and drive both
 * replays, each over a new BufferStream since a stream only moves forward. Reference counts are
 * constants: the creator owns the stream, and Release destroys nothing.
 */
#include "bench/streams.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {

BufferStream::BufferStream(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
int32_t BufferStream::AddRef() { return 1; }
int32_t BufferStream::Release() { return 1; }
void* BufferStream::QueryInterface(const Guid*) { return nullptr; }

int32_t BufferStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    // Position never passes size, so this cannot wrap; with 10 bytes left and 16 asked, 10 are
    // delivered.
    size_t n = size - position;
    if (static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    std::memcpy(buffer, data + position, n);
    position += n;
    return static_cast<int32_t>(n);
}

int32_t RecordingStream::AddRef() { return 1; }
int32_t RecordingStream::Release() { return 1; }
void* RecordingStream::QueryInterface(const Guid*) { return nullptr; }

int32_t RecordingStream::Read(void* buffer, int32_t count) {
    // Keeps the count asked, not the one delivered, so that a replay repeats short reads as well.
    counts.push_back(count);
    int32_t got = inner.Read(buffer, count);
    bytes += got;
    return got;
}

int64_t ReplayReads(ByteStream& stream, const std::vector<int32_t>& counts, void* scratch) {
    int64_t total = 0;
    for (int32_t count : counts) total += stream.Read(scratch, count);
    return total;
}

int64_t ReplayAndLoad(ByteStream& stream, const std::vector<int32_t>& counts, void* scratch) {
    const auto* b = static_cast<const uint8_t*>(scratch);
    int64_t total = 0;
    uint32_t values = 0;
    for (int32_t count : counts) {
        total += stream.Read(scratch, count);
        if (count == 2) {
            // Two byte loads, as the module makes them: memcpy writes two
            // bytes as a 16-bit and a byte store, which a 16-bit load
            // cannot be forwarded from.
            uint8_t low = b[0];
            // The empty asm claims to change low, so the compiler cannot merge the two loads;
            // bytes 34 12 still give 0x1234.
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
    // Adding values makes the result depend on the loads, so they cannot be optimised away.
    return total + values;
}

bool FileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

size_t LargestRead(const std::vector<int32_t>& counts) {
    size_t largest = 1;
    for (int32_t count : counts) largest = std::max(largest, static_cast<size_t>(count));
    return largest;
}

}  // namespace bench
