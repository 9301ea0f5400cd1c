#include "scene_importer.h"

#include <new>

#include "../parse/chunk_ids.h"

SceneImporter* SceneImporter::Create() noexcept {
    void* memory = ulx::malloc_chk(sizeof(SceneImporter));
    if (!memory) return nullptr;
    try {
        return new (memory) SceneImporter();
    } catch (ulx::ErrorX&) {
        // The library's buckets could not be had: a failure is a null result.
        ulx::free_chk(memory);
        return nullptr;
    }
}

// The library is torn down first, then the scene is released (members).
SceneImporter::~SceneImporter() = default;

int32_t SceneImporter::AddRef() { return ++refCount; }

int32_t SceneImporter::Release() {
    int32_t count = --refCount;
    if (count == 0) {
        this->~SceneImporter();
        ulx::free_chk(this);
    }
    return count;
}

void* SceneImporter::QueryInterface(const Guid* iid) {
    return SameGuid(iid, IID_ImporterInfo) ? static_cast<ImporterInfo*>(this) : nullptr;
}

int32_t SceneImporter::GetMaxVertices() { return 1024; }
int32_t SceneImporter::GetMaxFaces() { return 1024; }
int32_t SceneImporter::GetMaxMaterials() { return 1024; }
bool SceneImporter::SupportsMappingCoords() { return true; }

void SceneImporter::AssignScene(Scene* next) {
    next->AddRef();
    if (scene.ptr) scene.ptr->Release();
    scene.ptr = next;
}

HostScene* SceneImporter::Import(ImportHost* importHost, ByteStream* stream) {
    host = importHost;
    try {
        {
            ChunkCursor main(*stream);
            if (main.id != ChunkMain) throw ulx::ErrorX("main chunk not found");
            Scene* created = Scene::Create();
            if (!created) throw ulx::ErrorX("Allocation error.");
            AssignScene(created);
            ForEachChild(main, [&](ChunkCursor& child) { ReadMainChild(child); });
            main.Finish();
        }
        return scene.ptr;
    } catch (ulx::ErrorX&) {
        return nullptr;
    }
}
