/*
 * Keeps the counts an import asks of a wrapped stream, in call order, and sizes the scratch buffer
 * that replaying them needs; also loads files whole.
 */
#include "bench/streams.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {

int32_t RecordingStream::AddRef() { return 1; }
int32_t RecordingStream::Release() { return 1; }
void* RecordingStream::QueryInterface(const Guid*) { return nullptr; }

int32_t RecordingStream::Read(void* buffer, int32_t count) {
    // Kept before the call, so a short read still records the count asked, while bytes adds what
    // came back.
    counts.push_back(count);
    int32_t got = inner.Read(buffer, count);
    bytes += got;
    return got;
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
