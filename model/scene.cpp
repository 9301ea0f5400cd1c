#include "model/scene.h"

#include <new>

namespace import3ds {

Scene* Scene::Create() noexcept {
    void* memory = NewHeldBlock(sizeof(Scene));
    return memory ? new (memory) Scene() : nullptr;
}

Scene::~Scene() {
    // Borrowed storage: neither the meshes nor the storage are ours.
    if (!OwnsStorage(meshes)) return;
    // Releasing a large scene walks blocks that have long left the cache,
    // and the heap reads each one's header as it frees it: the meshes two
    // ahead, and the blocks of the next one, are fetched meanwhile.
    const int32_t n = meshes.count;
    Mesh* const* list = meshes.items;
    for (int32_t i = 0; i < n; ++i) {
        if (i + 2 < n && list[i + 2]) list[i + 2]->FetchSelf();
        if (i + 1 < n && list[i + 1]) list[i + 1]->FetchBlocks();
        if (list[i]) list[i]->Release();
    }
    Destroy(meshes);
}

int32_t Scene::AddRef() { return ++refCount; }

int32_t Scene::Release() { return ReleaseReference(this, refCount); }

void* Scene::QueryInterface(const Guid*) { return nullptr; }
int32_t Scene::GetMeshCount() { return meshes.count; }

HostMesh* Scene::GetMesh(int32_t index) { return index >= 0 && index < meshes.count ? meshes.items[index] : nullptr; }

void Scene::AppendMesh(Mesh* mesh) {
    // A null mesh is appended as well; only the reference is skipped, which is why the destructor
    // tests each item.
    Append(meshes, mesh);
    if (mesh) mesh->AddRef();
}

}  // namespace import3ds
