// The readers under measurement, each timed around its own reading call
// only: setting up, counting what was read and freeing it stay outside.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/interfaces.h"

namespace bench {

class Stopwatch {
public:
    void Start() { begin = std::chrono::steady_clock::now(); }
    void Stop() { seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); }
    double seconds = 0;

private:
    std::chrono::steady_clock::time_point begin;
};

// The median of a run's times.
inline double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A decimal count, as the loop tools take for their N.
inline bool IsCount(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// What a reader produced, for checking it against the file's summary.
struct ReadResult {
    bool ok = false;
    int64_t meshes = 0;
    int64_t vertices = 0;
    int64_t faces = 0;
};

// The plug-in, loaded from its file as a host loads it. A fresh importer
// per call.
class ModuleReader {
public:
    explicit ModuleReader(const std::string& modulePath);
    ~ModuleReader();
    ModuleReader(const ModuleReader&) = delete;
    ModuleReader& operator=(const ModuleReader&) = delete;
    bool Loaded() const;
    // On a fresh importer, created and released outside the watch: after
    // its release the module holds nothing of the import.
    ReadResult Import(ByteStream& stream, Stopwatch& watch);
    // On the one importer this reader keeps (a host reading file after file):
    // importWatch times Import, releaseWatch the release of its scene, which
    // the next Import makes first; timed here as the Import of an empty main
    // chunk that follows.
    ReadResult ImportOnKeptImporter(ByteStream& stream, Stopwatch& importWatch, Stopwatch& releaseWatch);
    void ReleaseKeptImporter();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

ReadResult Lib3dsFromMemory(const uint8_t* data, size_t size, Stopwatch& watch);
ReadResult Lib3dsFromFile(const std::string& path, Stopwatch& watch);

// One Assimp importer, kept across calls as an application would.
class AssimpReader {
public:
    AssimpReader();
    ~AssimpReader();
    AssimpReader(const AssimpReader&) = delete;
    AssimpReader& operator=(const AssimpReader&) = delete;
    ReadResult FromMemory(const uint8_t* data, size_t size, Stopwatch& watch);
    ReadResult FromFile(const std::string& path, Stopwatch& watch);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace bench
