// The calls a host object of the kit took besides its service (Read for a
// stream, LoadTexture for a texture service). The module makes no other
// call on either, so an import must leave these counts, and the reference
// count, as they were.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/interfaces.h"

struct OtherCalls {
    int64_t addRef = 0;
    int64_t release = 0;
    int64_t queryInterface = 0;
    int64_t getHostVersion = 0;
    bool operator==(const OtherCalls&) const = default;
    std::string Describe() const {
        return "AddRef " + std::to_string(addRef) + ", Release " + std::to_string(release) + ", QueryInterface " +
               std::to_string(queryInterface) + ", GetHostVersion " + std::to_string(getHostVersion);
    }
};

// Interface (ByteStream or ImportHost) with its reference counting and
// QueryInterface answered and counted; the host holds the one reference.
template <class Interface>
class CountingCalls : public Interface {
public:
    int32_t AddRef() override {
        ++others.addRef;
        return ++references;
    }
    int32_t Release() override {
        ++others.release;
        return --references;
    }
    void* QueryInterface(const Guid*) override {
        ++others.queryInterface;
        return nullptr;
    }

    OtherCalls others;
    int32_t references = 1;  // the host's own
};
