// The calls a host object of the kit took besides its service (Read for a
// stream, LoadTexture for a texture service). The module makes no other
// call on either, so an import must leave these counts as they were.
#pragma once

#include <cstdint>
#include <string>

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
