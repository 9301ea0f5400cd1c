// The importer object the factory hands to the host: the host's importer
// interface first, ImporterInfo second. Import reads one 3DS stream into a
// Scene; every reader below throws ulx::ErrorX and Import turns that into a
// null result.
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
