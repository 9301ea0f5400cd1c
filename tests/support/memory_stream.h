// Host-side ByteStream and ImportHost for tests: an in-memory stream that
// records every Read and can throw the host's own exception at the Nth one,
// and a texture service that records its calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../platform/host/interfaces.h"

// The host's own exception type: the module must let it pass.
struct HostStreamError {
    int64_t readIndex;
};

class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* QueryInterface(const Guid*) override { return nullptr; }
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        if (throwAtRead != 0 && (reads == throwAtRead || (keepThrowing && reads > throwAtRead)))
            throw HostStreamError{reads};
        counts.push_back(count);
        size_t left = data.size() - position;
        size_t n = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
        if (n) std::memcpy(buffer, data.data() + position, n);
        position += n;
        return static_cast<int32_t>(n);
    }

    std::vector<uint8_t> data;
    size_t position = 0;
    int64_t reads = 0;
    int64_t throwAtRead = 0;     // 1-based; 0 never
    bool keepThrowing = false;   // and at every Read after it
    std::vector<int32_t> counts;  // the count asked by each Read
};

class RecordingHost : public ImportHost {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* QueryInterface(const Guid*) override { return nullptr; }
    int32_t GetHostVersion() override { return 1; }
    int32_t LoadTexture(const char* name) override {
        names.emplace_back(name);
        return nextHandle++;
    }

    std::vector<std::string> names;
    int32_t nextHandle = 100;
};
