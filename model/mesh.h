// One named object of the imported file, read by the host through HostMesh.
// Owns its arrays; the materials it lists are borrowed from the importer's
// material library.
#pragma once

#include <cstdint>

#include "../platform/host/interfaces.h"
#include "../platform/ulx_coredll.h"
#include "grow_array.h"
#include "material.h"

class Mesh final : public HostMesh {
public:
    // A mesh with no reference yet, or null when memory is not obtained.
    static Mesh* Create() noexcept;

    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    const char* GetName() override;
    void GetBounds(float* minMax) override;
    int32_t GetVertexCount() override;
    const Vertex* GetVertices() override;
    int32_t GetFaceCount() override;
    void CopyFaces(Face* destination) override;
    int32_t GetMappingCoordCount() override;
    const MappingCoord* GetMappingCoords() override;
    const float* GetVertexNormals() override;
    bool IsTriangleMesh() override;
    bool HasVertexColours() override;
    const float* GetVertexColours() override;
    const float* GetFaceNormals() override;
    const uint8_t* GetEdgeFlags() override;
    bool HasSmoothingGroups() override;
    const uint32_t* GetSmoothingGroups() override;
    bool HasAutoSmoothAngle() override;
    float GetAutoSmoothAngle() override;
#ifdef IMPORT3DS_RECORD_RETURN_EXPLICIT
    MappingTransform* GetMappingTransform(MappingTransform* result) override;
#else
    MappingTransform GetMappingTransform() override;
#endif
    bool HasSecondMapping() override;
    const MappingCoord* GetSecondMappingCoords() override;
    bool HasPivot() override;
    const float* GetPivot() override;
    int32_t GetMaterialCount() override;
    const int32_t* GetFaceMaterialIndices() override;
    int32_t GetMaterialTexture(uint32_t index) override;
    HostMaterial* GetMaterial(uint32_t index) override;
    const char* GetMaterialName(uint32_t index) override;
    void* GetUserData() override;
    virtual ~Mesh();

    // Gives face the material entry materialIndex. Faces outside the
    // per-face array (which may be shorter than the face list when a later
    // faces block added faces) are left alone.
    void SetFaceMaterial(uint32_t face, int32_t materialIndex) {
        if (face < static_cast<uint32_t>(faceMaterials.count) && face < static_cast<uint32_t>(faces.count))
            faceMaterials.items[face] = materialIndex;
    }

    ulx::ObjCoords coords;
    ulx::cstring name;
    GrowArray<Face> faces;
    GrowArray<int32_t> faceMaterials;
    GrowArray<Material*> materials;  // borrowed; entries may be null
    GrowArray<uint32_t> smoothingGroups;
    GrowArray<MappingCoord> mappingCoords;
    int32_t refCount = 0;

private:
    Mesh() = default;
    Material* MaterialAt(uint32_t index) const {
        return index < static_cast<uint32_t>(materials.count) ? materials.items[index] : nullptr;
    }
};

// Holds one reference on a mesh for a scope.
class MeshRef {
public:
    explicit MeshRef(Mesh* held) : mesh(held) { mesh->AddRef(); }
    ~MeshRef() { mesh->Release(); }
    MeshRef(const MeshRef&) = delete;
    MeshRef& operator=(const MeshRef&) = delete;
    Mesh* operator->() const { return mesh; }
    Mesh& operator*() const { return *mesh; }
    Mesh* get() const { return mesh; }

private:
    Mesh* mesh;
};
