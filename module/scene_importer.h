// The importer object the factory hands to the host: the host's importer
// interface first, ImporterInfo second. Import reads one 3DS stream into a
// Scene; every reader below throws ulx::ErrorX and Import turns that into a
// null result. Import catches ErrorX only: any other exception (the host's
// own, from its stream or its texture service) passes out of Import
// unchanged, after every open chunk has been finished
// (chunk/chunk_cursor.h).
//
// Threads: a host may import on several threads at once with one importer
// per thread. Importers share nothing that an import writes: each has its
// own scene, material library (with its pool and its key), skip block and
// name buffer (parse/readers.h). What all of them share is the count of
// keys drawn (platform/win/seed.cpp), a lock-free atomic, and the core
// library's kept blocks (platform/ulx/memory.h), under a lock held only
// while the slots are looked at; the Windows build's heap is a serialized
// one and GlobalAlloc is thread-safe. The module starts no threads. One
// importer, with its scenes, meshes and materials, is not for two threads
// at once: the host's interfaces do not promise that, and reference counts
// are plain integers. Handing an importer from one thread to another
// between calls is fine when the host orders those calls itself (a lock, a
// queue). tests/module/threads_test.cpp imports on eight threads at once
// through the loaded module, also under ThreadSanitizer (preset tsan).
#pragma once

#include <cstdint>

#include "parse/readers.h"
#include "platform/host/interfaces.h"

namespace import3ds {

// The host's two interfaces first, in this order; the readers and the state
// they share after them (scene, material library, host), then the count.
class SceneImporter final : public HostImporter, public ImporterInfo, public ChunkReaders {
public:
    // A new importer with no reference yet, or null when its memory (or its
    // material library's) is not obtained.
    static SceneImporter* Create() noexcept;

    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    HostScene* Import(ImportHost* host, ByteStream* stream) override;
    virtual ~SceneImporter();

    int32_t GetMaxVertices() override;
    int32_t GetMaxFaces() override;
    int32_t GetMaxMaterials() override;
    bool SupportsMappingCoords() override;

    int32_t refCount = 0;

private:
    SceneImporter() = default;
};

}  // namespace import3ds
