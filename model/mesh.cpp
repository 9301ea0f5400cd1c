#include "model/mesh.h"

#include <cfloat>
#include <cstring>
#include <new>

namespace import3ds {

Mesh* Mesh::Create() noexcept {
    void* memory = NewHeldBlock(sizeof(Mesh));
    return memory ? new (memory) Mesh() : nullptr;
}

Mesh::~Mesh() {
    Destroy(mappingCoords);
    Destroy(smoothingGroups);
    Destroy(materials);  // the pointers only: the library owns the materials
    Destroy(faceMaterials);
    Destroy(faces);
    // name, then coords (with the vertex storage), as members.
}

int32_t Mesh::AddRef() { return ++refCount; }

int32_t Mesh::Release() { return ReleaseReference(this, refCount); }

void* Mesh::QueryInterface(const Guid*) { return nullptr; }

// Extends the per-face list over every face, new entries -1 until a block
// lists them: at the mesh's first face-material block that is the whole
// list, sized exactly; later it covers the faces of a later faces block,
// growing by doubling so that many small faces blocks do not each cost the
// list's length.
void Mesh::CoverFaces() {
    int32_t from = faceMaterials.count;
    if (from >= faces.count) return;
    if (materials.count == 0) {
        SizeExactly(faceMaterials, faces.count);
        for (int32_t i = from; i < faceMaterials.count; ++i) faceMaterials.items[i] = -1;
    } else {
        AppendRepeated(faceMaterials, -1, faces.count - faceMaterials.count);
    }
}

void Mesh::GrowMaterialsForFaces() {
    const int32_t more = faces.count - materials.count;
    GrowForAppends(materials, more > 1 ? more : 1);
}

void Mesh::CloseFacesBlock(int32_t settled) {
    if (materials.count >= 2) CoverFaces();
    // Entries of -1 exist only where this faces block extended the list, so
    // a file of many faces blocks does not cost their number times its length.
    for (int32_t i = settled; i < faceMaterials.count; ++i)
        if (faceMaterials.items[i] == -1) faceMaterials.items[i] = 0;
    if (materials.count == 1) Clear(faceMaterials);
    if (smoothingGroups.count > 0) AppendRepeated(smoothingGroups, 0u, faces.count - smoothingGroups.count);
}

void Mesh::FitStorage() {
    import3ds::FitStorage(coords.vertices);
    import3ds::FitStorage(faces);
    import3ds::FitStorage(faceMaterials);
    import3ds::FitStorage(materials);
    import3ds::FitStorage(smoothingGroups);
    import3ds::FitStorage(mappingCoords);
}

const char* Mesh::GetName() { return name.c_str(); }

void Mesh::GetBounds(float* minMax) {
    if (!coords.boundsValid) {
        float* lo = coords.boundsMin;
        float* hi = coords.boundsMax;
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = FLT_MAX;
            hi[axis] = -FLT_MAX;
        }
        for (int32_t i = 0; i < coords.vertices.count; ++i) {
            const Vertex& v = coords.vertices.items[i];
            const float c[3] = {v.x, v.y, v.z};
            // A NaN replaces the minimum (the comparison is unordered) but
            // never the maximum.
            for (int axis = 0; axis < 3; ++axis)
                if (!(c[axis] >= lo[axis])) lo[axis] = c[axis];
            for (int axis = 0; axis < 3; ++axis)
                if (c[axis] > hi[axis]) hi[axis] = c[axis];
        }
        coords.boundsValid = 1;
    }
    std::memcpy(minMax, coords.boundsMin, 3 * sizeof(float));
    std::memcpy(minMax + 3, coords.boundsMax, 3 * sizeof(float));
}

int32_t Mesh::GetVertexCount() { return coords.vertices.count; }
const Vertex* Mesh::GetVertices() { return coords.vertices.items; }
int32_t Mesh::GetFaceCount() { return faces.count; }

void Mesh::CopyFaces(Face* destination) {
    if (faces.count > 0) std::memcpy(destination, faces.items, static_cast<size_t>(faces.count) * sizeof(Face));
}

int32_t Mesh::GetMappingCoordCount() { return mappingCoords.count; }
const MappingCoord* Mesh::GetMappingCoords() { return mappingCoords.count != 0 ? mappingCoords.items : nullptr; }
const float* Mesh::GetVertexNormals() { return nullptr; }
bool Mesh::IsTriangleMesh() { return true; }
bool Mesh::HasVertexColours() { return false; }
const float* Mesh::GetVertexColours() { return nullptr; }
const float* Mesh::GetFaceNormals() { return nullptr; }
const uint8_t* Mesh::GetEdgeFlags() { return nullptr; }
bool Mesh::HasSmoothingGroups() { return smoothingGroups.count > 0; }
const uint32_t* Mesh::GetSmoothingGroups() { return smoothingGroups.items; }
bool Mesh::HasAutoSmoothAngle() { return false; }
float Mesh::GetAutoSmoothAngle() { return 0.0f; }
#ifdef IMPORT3DS_RECORD_RETURN_EXPLICIT
MappingTransform* Mesh::GetMappingTransform(MappingTransform* result) {
    *result = {{0, 0, 0, 1, 0, 0, 1, 0}};
    return result;
}
#else
MappingTransform Mesh::GetMappingTransform() { return {{0, 0, 0, 1, 0, 0, 1, 0}}; }
#endif
bool Mesh::HasSecondMapping() { return false; }
const MappingCoord* Mesh::GetSecondMappingCoords() { return nullptr; }
bool Mesh::HasPivot() { return false; }
const float* Mesh::GetPivot() { return nullptr; }
int32_t Mesh::GetMaterialCount() { return materials.count; }
const int32_t* Mesh::GetFaceMaterialIndices() { return faceMaterials.items; }

int32_t Mesh::GetMaterialTexture(uint32_t index) {
    Material* material = MaterialAt(index);
    return material ? material->textureHandle : 0;
}

HostMaterial* Mesh::GetMaterial(uint32_t index) { return MaterialAt(index); }

const char* Mesh::GetMaterialName(uint32_t index) {
    Material* material = MaterialAt(index);
    return material ? material->GetName() : nullptr;
}

void* Mesh::GetUserData() { return nullptr; }

}  // namespace import3ds
