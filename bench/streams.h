// Streams for the Linux benchmarks, around bench/buffer_stream.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/buffer_stream.h"
#include "platform/host/interfaces.h"

namespace bench {

// Passes every Read on to another stream and keeps the count asked.
class RecordingStream final : public ByteStream {
public:
    explicit RecordingStream(ByteStream& wrapped) : inner(wrapped) {}
    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    int32_t Read(void* buffer, int32_t count) override;

    std::vector<int32_t> counts;
    int64_t bytes = 0;

private:
    ByteStream& inner;
};

// Reads the whole file at path into bytes; false when it cannot be opened.
bool FileBytes(const std::string& path, std::vector<uint8_t>& bytes);

// The largest of the recorded counts, at least 1: the size of a replay's
// scratch.
size_t LargestRead(const std::vector<int32_t>& counts);

// The replays of bench/buffer_stream.h over a list of counts.
inline int64_t ReplayReads(ByteStream& stream, const std::vector<int32_t>& counts, void* scratch) {
    return ReplayReads(stream, counts.data(), counts.size(), scratch);
}
inline int64_t ReplayAndLoad(ByteStream& stream, const std::vector<int32_t>& counts, void* scratch) {
    return ReplayAndLoad(stream, counts.data(), counts.size(), scratch);
}

}  // namespace bench
