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
    for (int32_t i = 0; i < meshes.count; ++i)
        if (meshes.items[i]) meshes.items[i]->Release();
    Destroy(meshes);
}

int32_t Scene::AddRef() { return ++refCount; }

int32_t Scene::Release() { return ReleaseReference(this, refCount); }

void* Scene::QueryInterface(const Guid*) { return nullptr; }
int32_t Scene::GetMeshCount() { return meshes.count; }

HostMesh* Scene::GetMesh(int32_t index) { return index >= 0 && index < meshes.count ? meshes.items[index] : nullptr; }

void Scene::AppendMesh(Mesh* mesh) {
    Append(meshes, mesh);
    if (mesh) mesh->AddRef();
}

}  // namespace import3ds
