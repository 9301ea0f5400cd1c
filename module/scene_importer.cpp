#include "module/scene_importer.h"

#include <new>

#include "parse/chunk_kinds.h"
#include "platform/messages.h"

namespace import3ds {

SceneImporter* SceneImporter::Create() noexcept {
    void* memory = NewHeldBlock(sizeof(SceneImporter));
    if (!memory) return nullptr;
    try {
        return new (memory) SceneImporter();
    } catch (ulx::ErrorX&) {
        // The library's buckets could not be had: a failure is a null result.
    }
    // Given up only once the error is gone: its message is a block of the
    // module's memory, which goes back to the system with the last hold.
    FreeHeldBlock(memory, sizeof(SceneImporter));
    return nullptr;
}

// The library is torn down first, then the scene is released (members).
SceneImporter::~SceneImporter() = default;

int32_t SceneImporter::AddRef() { return ++refCount; }

int32_t SceneImporter::Release() { return ReleaseReference(this, refCount); }

void* SceneImporter::QueryInterface(const Guid* iid) {
    // The cast matters: ImporterInfo is the second base, so its address differs from that of the
    // importer.
    return SameGuid(iid, IID_ImporterInfo) ? static_cast<ImporterInfo*>(this) : nullptr;
}

int32_t SceneImporter::GetMaxVertices() { return 1024; }
int32_t SceneImporter::GetMaxFaces() { return 1024; }
int32_t SceneImporter::GetMaxMaterials() { return 1024; }
bool SceneImporter::SupportsMappingCoords() { return true; }

HostScene* SceneImporter::Import(ImportHost* importHost, ByteStream* stream) {
    host = importHost;
    try {
        {
            ChunkCursor main(*stream, &skipBlock);
            if (main.id != ChunkMain) throw ulx::ErrorX(messages::MainChunkNotFound);
            Scene* created = Scene::Create();
            if (!created) throw ulx::ErrorX(messages::AllocationError);
            scene.Reset(created);
            ForEachChild(main, [&](ChunkCursor& child) { ReadMainChild(child); });
            main.Finish();
        }
        return scene.get();
    } catch (ulx::ErrorX&) {
        return nullptr;
    }
}

}  // namespace import3ds
