// The in-memory stream of the benchmarks and the replays of an import's
// Read calls, shared by the Linux runners (bench/streams.h) and the DLL's
// bench host (bench/windows/), which has no C++ library: nothing here needs
// one. BufferStream is the stream a host would hand over for a file it
// holds in memory: one memcpy per Read. Defined out of line so that every
// Read is a real virtual call, as it is from the module.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The replays are defined in bench/replay.cpp, apart from every stream.
// Makes the n recorded Read calls on stream, one after the other, into
// scratch (at least as large as the largest count). Returns the bytes read.
// A plain list of counts: measured faster to replay than a run-length
// encoded one, so it gives the tighter floor.
int64_t ReplayReads(ByteStream& stream, const int32_t* counts, size_t n, void* scratch);

// The same calls, each followed by a load of the value it delivered (the
// first 1, 2 or 4 bytes, as a reader takes a char, short or long; a short
// as two byte loads, as the module loads it): what merely looking at the
// bytes costs on top of the calls.
int64_t ReplayAndLoad(ByteStream& stream, const int32_t* counts, size_t n, void* scratch);

}  // namespace bench
