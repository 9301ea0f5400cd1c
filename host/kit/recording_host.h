// The host's texture service as every host program of this project plays
// it (part of the host kit, host/kit/): ruvhost, the tests, the fuzz target
// and the benchmarks. It
//   - records every name it is asked for, in order (names), unless told not
//     to, and reads each name to its end either way;
//   - hands out handles either one per call, counting up from firstHandle
//     (a test sees which call got which handle), or one per distinct name,
//     firstHandle for the first name, the next for the next new one, and 0
//     for an empty name (as ruvhost's table does; distinct maps a handle
//     back to its name);
//   - counts every call besides LoadTexture, which the module never makes.
//   RecordingHost tests;                                     // 100, 101 ... per call
//   RecordingHost table({.handles = RecordingHost::Handles::PerName, .firstHandle = 1});
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/kit/other_calls.h"
#include "platform/host/interfaces.h"

class RecordingHost : public CountingCalls<ImportHost> {
public:
    enum class Handles { PerCall, PerName };
    struct Setup {
        Handles handles = Handles::PerCall;
        int32_t firstHandle = 100;
        bool recordNames = true;  // false: names stays empty (no allocation per call)
    };

    RecordingHost() : RecordingHost(Setup{}) {}
    explicit RecordingHost(const Setup& setup)
        : mode(setup.handles),
          firstHandle(setup.firstHandle),
          nextHandle(setup.firstHandle),
          recordNames(setup.recordNames) {}

    int32_t GetHostVersion() override {
        ++others.getHostVersion;
        return 1;
    }
    int32_t LoadTexture(const char* name) override {
        if (!name) name = "";  // no name: as an empty one
        nameBytes += std::strlen(name);
        if (recordNames) names.emplace_back(name);
        if (mode == Handles::PerCall) return nextHandle++;
        if (!*name) return 0;
        auto [it, added] = handleOf.try_emplace(name, firstHandle + static_cast<int32_t>(distinct.size()));
        if (added) distinct.emplace_back(name);
        return it->second;
    }

    // True for a handle this service gave out.
    bool HandedOut(int32_t handle) const {
        const int64_t end = mode == Handles::PerCall ? nextHandle : firstHandle + static_cast<int64_t>(distinct.size());
        return handle >= firstHandle && handle < end;
    }
    // The name behind a handle given out per distinct name; null for any other.
    const std::string* NameOf(int32_t handle) const {
        if (mode != Handles::PerName || !HandedOut(handle)) return nullptr;
        return &distinct[static_cast<size_t>(handle - firstHandle)];
    }

    const Handles mode;
    const int32_t firstHandle;
    int32_t nextHandle;  // per call: the next handle to give
    bool recordNames;
    std::vector<std::string> names;     // every name asked for, in order
    size_t nameBytes = 0;               // their bytes, recorded or not
    std::vector<std::string> distinct;  // per name: the name of handle firstHandle + i

private:
    std::unordered_map<std::string, int32_t> handleOf;
};
