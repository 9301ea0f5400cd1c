// Streams for the benchmarks. BufferStream is the in-memory stream a host
// would hand over for a file it holds in memory: one memcpy per Read.
// Defined out of line so that every Read is a real virtual call, as it is
// from the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/interfaces.h"

namespace bench {

class BufferStream final : public ByteStream {
public:
    BufferStream(const uint8_t* data, size_t size);
    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    int32_t Read(void* buffer, int32_t count) override;

    size_t Position() const { return position; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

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

// Makes the recorded Read calls on stream, one after the other, into
// scratch (at least as large as the largest count). Returns the bytes read.
// A plain list of counts: measured faster to replay than a run-length
// encoded one, so it gives the tighter floor.
int64_t ReplayReads(ByteStream& stream, const std::vector<int32_t>& counts, void* scratch);

// The same calls, each followed by a load of the value it delivered (the
// first 1, 2 or 4 bytes, as a reader takes a char, short or long; a short
// as two byte loads, as the module loads it): what merely looking at the
// bytes costs on top of the calls.
int64_t ReplayAndLoad(ByteStream& stream, const std::vector<int32_t>& counts, void* scratch);

}  // namespace bench
