// The imported scene: meshes in file order, one reference held on each.
#pragma once

#include <cstdint>

#include "platform/host/interfaces.h"
#include "model/grow_array.h"
#include "model/hold.h"
#include "model/mesh.h"

namespace import3ds {

class Scene final : public HostScene {
public:
    // A scene with no reference yet, or null when memory is not obtained.
    static Scene* Create() noexcept;

    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    int32_t GetMeshCount() override;
    // Null for an index outside the scene.
    HostMesh* GetMesh(int32_t index) override;
    virtual ~Scene();

    // Adds mesh at the end and takes a reference on it.
    void AppendMesh(Mesh* mesh);

    GrowArray<Mesh*> meshes;
    int32_t refCount = 0;

private:
    Scene() = default;
};

}  // namespace import3ds
