// The streams of the DLL's bench host beside bench/buffer_stream.h's (whose
// memcpy is msvcrt's here): one that records the counts asked, and a
// buffered file stream for the peak-memory run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/interfaces.h"
#include "tests/windows/msvc/host_runtime.h"

namespace dllbench {

// Passes every Read on and appends the count asked to counts (int32_t each).
class RecordingStream final : public ByteStream {
public:
    RecordingStream(ByteStream& wrapped, hostrt::Buffer& countsOut) : counts(countsOut), inner(wrapped) {}
    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    int32_t Read(void* buffer, int32_t count) override;

    hostrt::Buffer& counts;
    int64_t delivered = 0;

private:
    ByteStream& inner;
};

// A file read through a 64 KiB buffer, as a host reading from disk would.
class FileStream final : public ByteStream {
public:
    explicit FileStream(const char* path);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    bool IsOpen() const;
    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    int32_t Read(void* buffer, int32_t count) override;

private:
    void* file;
    uint8_t* buffer;
    size_t used = 0, filled = 0;
    bool ended = false;
};

}  // namespace dllbench
