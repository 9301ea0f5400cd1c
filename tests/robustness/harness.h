// Shared by the robustness tests: imports through the module's own factory
// (linked in-process with the fault-injection platform libraries), reads
// every result as a host does, and checks that nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/recording_host.h"
#include "host/kit/scene_check.h"
#include "platform/host/interfaces.h"
#include "tests/support/corpus_files.h"

namespace robust {

using fixture::Bytes;

// The lengths of the arrays the mesh interface gives without a count.
hostread::UncountedLengths Lengths(HostMesh* mesh);

// Allocations the importer makes with new (std::nothrow) (its materials)
// are counted by faults::Consume() and their blocks tracked while this is
// on. Every import of these tests runs with it on.
void CountNothrowNew(bool on);
// Blocks from new (std::nothrow) made while counting and not yet deleted.
long LiveNothrowBlocks();

// Blocks of the core library plus tracked material blocks, for leak checks.
struct LiveCount {
    long ulxBlocks;
    long materials;
    bool operator==(const LiveCount&) const = default;
};
LiveCount Live();

// Runs the sanitizer's leak check now, when there is one; false on a leak.
bool NoLeaksSoFar();

// What one import gave, read in full while the importer lived.
struct Outcome {
    bool created = false;  // CreateImporter gave an importer
    bool scene = false;    // Import gave a scene
    hostread::Reading reading;
    // Each mesh's per-face material indices as a host reads them: one per
    // face with two or more materials, none otherwise.
    std::vector<std::vector<int32_t>> faceMaterials;
    // Each mesh's entries of its material list that name a material.
    std::vector<int32_t> materialsFound;
    size_t streamPosition = 0;
    std::string Describe() const;
};

// One importer from the module's factory, with the host's reference.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Created() const { return importer != nullptr; }
    // Imports bytes and reads the scene, if any, in full.
    Outcome Import(const Bytes& bytes, int64_t throwAtRead = 0);
    // The stream of the latest Import.
    const MemoryStream& LastStream() const { return *stream; }

    HostImporter* importer = nullptr;
    // Handles 1000, 1001 ..., one per call; the names are read, not kept.
    RecordingHost host{{.firstHandle = 1000, .recordNames = false}};
    // The texture service to hand to Import instead of host, when set.
    RecordingHost* otherHost = nullptr;
    // Called on each new stream before the import, when set.
    std::function<void(MemoryStream&)> prepare;

private:
    // Final, so that destroying it in place needs no virtual destructor.
    struct Stream final : MemoryStream {
        using MemoryStream::MemoryStream;
    };
    std::optional<Stream> stream;
};

// A fresh importer, one import, release; checks that no block outlives the
// importer and that every promise of the interfaces held.
Outcome ImportOnce(const Bytes& bytes);

// Aborts the process, naming the case, when a case runs longer than the
// limit: a hang would otherwise only show as the test's timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    void Start(std::string name);
    void Stop();
    // The longest case so far.
    std::chrono::microseconds Longest() const { return longest; }

private:
    void Watch();
    std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    bool quit = false;
    std::string current;
    std::chrono::steady_clock::time_point started;
    std::chrono::microseconds longest{0};
    std::thread thread;
};

// The longest a single import may take before it counts as a hang.
inline constexpr std::chrono::milliseconds CaseLimit{10000};

// Chunk headers of a 3DS file as the importer walks them: every chunk it
// could open, recognised containers entered, with offset and declared end.
struct ChunkSpan {
    size_t start;
    size_t end;
    uint16_t id;
};
std::vector<ChunkSpan> ChunkMap(const Bytes& file);

// The shared corpus of real files, when present.
using CorpusFile = corpus::File;
inline std::vector<CorpusFile> LoadCorpus() { return corpus::Load(); }
inline std::string CorpusDir() { return corpus::Dir(); }
// Longer sweeps when IMPORT3DS_LONG_SWEEPS is set (see fuzz/README.md).
bool LongSweeps();

}  // namespace robust
