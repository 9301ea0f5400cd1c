// A host-side ByteStream over bytes in memory, for the tests and the fuzz
// target (part of the host kit, host/kit/): it records the count asked by
// every Read, can throw the host's own exception at the Nth one and can
// report a false byte count at the Nth one. It counts every other call it
// takes: the module calls only Read, so an import must leave those counts
// (and the reference count) as they were.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "host/kit/other_calls.h"
#include "platform/host/interfaces.h"

// The host's own exception type: the module must let it pass.
struct HostStreamError {
    int64_t readIndex;
};

class MemoryStream : public CountingCalls<ByteStream> {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        if (throwAtRead != 0 && (reads == throwAtRead || (keepThrowing && reads > throwAtRead)))
            throw HostStreamError{reads};
        counts.push_back(count);
        size_t left = data.size() - position;
        size_t n = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
        if (n) std::memcpy(buffer, data.data() + position, n);
        position += n;
        if (reads == lieAtRead && lie) return lie(count);
        return static_cast<int32_t>(n);
    }

    std::vector<uint8_t> data;
    size_t position = 0;
    int64_t reads = 0;
    int64_t throwAtRead = 0;      // 1-based; 0 never
    bool keepThrowing = false;    // and at every Read after it
    std::vector<int32_t> counts;  // the count asked by each Read
    // At Read number lieAtRead (1-based) the bytes are stored as usual but
    // Read returns lie(count) instead of how many were stored.
    int64_t lieAtRead = 0;
    std::function<int32_t(int32_t count)> lie;
};
