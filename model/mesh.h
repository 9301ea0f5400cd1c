// One named object of the imported file, read by the host through HostMesh.
// Owns its arrays; the materials it lists are borrowed from the importer's
// material library.
#pragma once

#include <cstdint>

#include "platform/host/interfaces.h"
#include "platform/ulx_coredll.h"
#include "model/grow_array.h"
#include "model/hold.h"
#include "model/material.h"

namespace import3ds {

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

    // The per-face lists. The host reads one face-material entry per face
    // whenever the mesh lists two or more materials, and one smoothing value
    // per face whenever there are any; it has no count for either. So after
    // every faces block both lists cover every face of the mesh, the faces
    // of later faces blocks included: a face that no face-material block
    // lists uses material 0, one that no smoothing block covers is in no
    // group. With a single material there is no per-face list at all.

    // Where a faces block starts: the entries of the per-face material list
    // so far were settled by earlier blocks.
    int32_t OpenFacesBlock() const { return faceMaterials.count; }
    // A face-material block of the current faces block names material:
    // extends the per-face list over every face (at the mesh's first such
    // block sized exactly, entries -1 until a block lists them) and appends
    // material, null included, to the material list. Returns its entry.
    // Inline: a chunk-heavy file has a block per face, where the list
    // already covers every face.
    int32_t AddFaceMaterial(Material* material) {
        if (faceMaterials.count < faces.count) CoverFaces();
        Append(materials, material);
        return materials.count - 1;
    }
    // Grows the material list once to what a face-material block per face
    // needs (as some exporters write them), by the doubling rule, rather
    // than through every doubling on the way: for a reader that has seen a
    // sign of such a file.
    void GrowMaterialsForFaces();
    // Gives face the material entry materialIndex; a face outside the
    // per-face list is left alone.
    void SetFaceMaterial(uint32_t face, int32_t materialIndex) {
        if (face < static_cast<uint32_t>(faceMaterials.count) && face < static_cast<uint32_t>(faces.count))
            faceMaterials.items[face] = materialIndex;
    }
    // After the faces block that OpenFacesBlock gave settled for: makes the
    // per-face lists cover every face again, as stated above.
    void CloseFacesBlock(int32_t settled);
    // When the mesh's object block has been read and nothing appends any
    // more: gives each array's storage exactly its items, returning the
    // room that growth by doubling left unused (up to half of it).
    void FitStorage();

    // Ask the cache for the mesh's own block and for the headers of the
    // blocks it owns, ahead of a release: hints only, nothing is read.
    void FetchSelf() const {
        __builtin_prefetch(this);
        __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
    }
    void FetchBlocks() const {
        FetchHeader(coords.vertices.items);
        FetchHeader(name.c_str());
        FetchHeader(faces.items);
        FetchHeader(faceMaterials.items);
        FetchHeader(materials.items);
        FetchHeader(smoothingGroups.items);
        FetchHeader(mappingCoords.items);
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
    // The heaps keep a block's size just before the block, as the Windows
    // build's pool keeps its class.
    static void FetchHeader(const void* block) {
        if (block) __builtin_prefetch(static_cast<const char*>(block) - 8);
    }
    void CoverFaces();
    Material* MaterialAt(uint32_t index) const {
        return index < static_cast<uint32_t>(materials.count) ? materials.items[index] : nullptr;
    }
};

}  // namespace import3ds
