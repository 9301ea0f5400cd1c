// The importer object the factory hands to the host: the host's importer
// interface first, ImporterInfo second. Import reads one 3DS stream into a
// Scene; every reader below throws ulx::ErrorX and Import turns that into a
// null result.
#pragma once

#include <cstdint>

#include "../chunk/chunk_cursor.h"
#include "../model/material_library.h"
#include "../model/mesh.h"
#include "../model/scene.h"
#include "../platform/host/interfaces.h"

class SceneImporter final : public HostImporter, public ImporterInfo {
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

    // The file walk.
    void ReadMainChild(ChunkCursor& cursor);
    void ReadEditorBlock(ChunkCursor& cursor);
    void ReadObjectBlock(ChunkCursor& cursor);
    // Triangle meshes.
    void ReadTriangleMesh(ChunkCursor& cursor, Mesh& mesh);
    void ReadFaces(ChunkCursor& cursor, Mesh& mesh);
    void ReadFaceMaterial(ChunkCursor& cursor, Mesh& mesh);
    void ReadSmoothingGroups(ChunkCursor& cursor, Mesh& mesh);
    void CoverFaces(Mesh& mesh);
    // Materials.
    void ReadMaterialBlock(ChunkCursor& cursor);
    void ReadTextureMap(ChunkCursor& cursor, Material& material);
    void ReadMapBlock(ChunkCursor& cursor);
    // Colour and percentage sub-chunks: the value is written only by a
    // recognised sub-chunk, the last one winning.
    void ReadColour(ChunkCursor& cursor, float colour[3]);
    void ReadPercentage(ChunkCursor& cursor, float& value);

    // Owning reference on the latest import's scene. Released after the
    // library is torn down: members go in reverse order.
    struct SceneHold {
        Scene* ptr = nullptr;
        ~SceneHold() {
            if (ptr) ptr->Release();
        }
    } scene;
    MaterialLibrary materialLibrary;
    ImportHost* host = nullptr;  // borrowed, during Import only
    // The face-material reader's name, emptied and reused for every block
    // so that a name costs no allocation once the storage is there.
    ulx::cstring faceMaterialName;
    int32_t refCount = 0;

private:
    SceneImporter() = default;
    void AssignScene(Scene* next);
};
