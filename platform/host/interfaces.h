// The host's side of the plug-in contract: every table of operations that the
// host and the module call across the module boundary.
//
// The slot order of each class is the contract. Append only; no overloads, no
// data members. An implementation's own destructor comes after the host's
// slots. Ownership of what an operation returns is stated beside it.
#pragma once

#include <cstdint>

#include "guid.h"
#include "records.h"

// Slot 21 returns a record by value. In Microsoft's ABI for 32-bit x86, a
// member function gets `this` in ECX and the address of the result on the
// stack, and returns that address in EAX. GCC for 32-bit Windows passes the
// result address in ECX and `this` on the stack instead, so there the slot
// is declared with the result address as an explicit argument, which GCC
// passes exactly as Microsoft's compiler passes the hidden one. Callers use
// MappingTransformOf, which reads the slot either way.
#if defined(_WIN32) && defined(__i386__) && !defined(_MSC_VER)
#define IMPORT3DS_RECORD_RETURN_EXPLICIT 1
#endif

// A forward-only stream of the file's bytes, owned by the host. The module
// calls only Read and never reference-counts or releases it.
class ByteStream {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void* QueryInterface(const Guid* iid) = 0;
    // Stores up to count bytes (count >= 1) from the current position and
    // moves on; returns how many were stored, fewer only at the end of data.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
};

// Services the host offers during one import. The module calls only
// LoadTexture.
class ImportHost {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void* QueryInterface(const Guid* iid) = 0;
    virtual int32_t GetHostVersion() = 0;
    // name: the zero-terminated file name exactly as the file stores it,
    // possibly empty. Returns the host's texture handle; 0 means none.
    virtual int32_t LoadTexture(const char* name) = 0;
};

// Material as the host reads it. Not reference counted; owned by the
// importer, valid while the importer lives.
class HostMaterial {
public:
    virtual const char* GetName() = 0;        // never null
    virtual bool GetDiffuse(float* rgb) = 0;  // false: absent, rgb untouched
    virtual bool GetSpecular(float* rgb) = 0;
    virtual bool GetReflection(int32_t unused) = 0;  // always false
    virtual bool GetAmbient(float* rgb) = 0;
    virtual bool GetShininess(int32_t* shininess) = 0;
    virtual float GetTransparency() = 0;  // 0.0 is opaque

protected:
    ~HostMaterial() = default;  // the host never destroys a material
};

// One named object of the file. Pointers returned point into the mesh's own
// storage: borrowed, valid while the mesh lives.
class HostMesh {
public:
    virtual int32_t AddRef() = 0;                        // 0
    virtual int32_t Release() = 0;                       // 1
    virtual void* QueryInterface(const Guid* iid) = 0;   // 2: always null
    virtual const char* GetName() = 0;                   // 3: never null
    virtual void GetBounds(float* minMax) = 0;           // 4: six floats
    virtual int32_t GetVertexCount() = 0;                // 5
    virtual const Vertex* GetVertices() = 0;             // 6
    virtual int32_t GetFaceCount() = 0;                  // 7
    virtual void CopyFaces(Face* destination) = 0;       // 8: face-count records
    virtual int32_t GetMappingCoordCount() = 0;          // 9
    virtual const MappingCoord* GetMappingCoords() = 0;  // 10: null when none
    virtual const float* GetVertexNormals() = 0;         // 11: null
    virtual bool IsTriangleMesh() = 0;                   // 12: true
    virtual bool HasVertexColours() = 0;                 // 13: false
    virtual const float* GetVertexColours() = 0;         // 14: null
    virtual const float* GetFaceNormals() = 0;           // 15: null
    virtual const uint8_t* GetEdgeFlags() = 0;           // 16: null
    virtual bool HasSmoothingGroups() = 0;               // 17
    virtual const uint32_t* GetSmoothingGroups() = 0;    // 18: one per face
    virtual bool HasAutoSmoothAngle() = 0;               // 19: false
    virtual float GetAutoSmoothAngle() = 0;              // 20: 0.0
#ifdef IMPORT3DS_RECORD_RETURN_EXPLICIT
    virtual MappingTransform* GetMappingTransform(MappingTransform* result) = 0;  // 21
#else
    virtual MappingTransform GetMappingTransform() = 0;  // 21: 0,0,0,1,0,0,1,0
#endif
    virtual bool HasSecondMapping() = 0;                       // 22: false
    virtual const MappingCoord* GetSecondMappingCoords() = 0;  // 23: null
    virtual bool HasPivot() = 0;                               // 24: false
    virtual const float* GetPivot() = 0;                       // 25: null
    virtual int32_t GetMaterialCount() = 0;                    // 26
    // 27: one index into the material list per face, or none at all when
    // every face uses material 0. Storage pointer whatever the count.
    virtual const int32_t* GetFaceMaterialIndices() = 0;
    virtual int32_t GetMaterialTexture(uint32_t index) = 0;   // 28: 0 when none
    virtual HostMaterial* GetMaterial(uint32_t index) = 0;    // 29: borrowed, may be null
    virtual const char* GetMaterialName(uint32_t index) = 0;  // 30: may be null
    virtual void* GetUserData() = 0;                          // 31: null
};

// Slot 21 of mesh, called as this compiler must call it.
inline MappingTransform MappingTransformOf(HostMesh& mesh) {
#ifdef IMPORT3DS_RECORD_RETURN_EXPLICIT
    MappingTransform result;
    return *mesh.GetMappingTransform(&result);
#else
    return mesh.GetMappingTransform();
#endif
}

// The imported scene: meshes in file order.
class HostScene {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void* QueryInterface(const Guid* iid) = 0;  // always null
    virtual int32_t GetMeshCount() = 0;
    // Borrowed: no reference is added; valid while the scene lives.
    virtual HostMesh* GetMesh(int32_t index) = 0;
};

// The importer's main interface.
class HostImporter {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // IID_ImporterInfo gives the importer's ImporterInfo; no reference taken.
    virtual void* QueryInterface(const Guid* iid) = 0;
    // Reads the stream once; returns the scene without a reference for the
    // caller (the importer keeps one until the next import or its release),
    // or null after any failure. Both objects are only borrowed.
    virtual HostScene* Import(ImportHost* host, ByteStream* stream) = 0;
};

// What an importer can do; valid while the importer lives.
class ImporterInfo {
public:
    virtual int32_t GetInterfaceVersion() { return 3; }
    virtual int32_t GetMaxVertices() = 0;      // 1024
    virtual int32_t GetMaxFaces() = 0;         // 1024
    virtual int32_t GetMaxMaterials() = 0;     // 1024
    virtual bool SupportsMappingCoords() = 0;  // true
};

// The static factory reached through the StaticRuvFactory export.
class ImporterFactory {
public:
    virtual int32_t AddRef() = 0;                       // 2, always
    virtual int32_t Release() = 0;                      // 1, always
    virtual void* QueryInterface(const Guid* iid) = 0;  // itself for IID_ImporterFactory
    // A new importer with no reference yet, or null; the caller takes the
    // first reference with AddRef.
    virtual HostImporter* CreateImporter() = 0;
    virtual void* GetReserved() = 0;  // null
};

// The module's exports, both data.
//   StaticRuvFactory: ImporterFactory*
//   SourceRuvVersion: int32_t, the value 3
inline constexpr const char* StaticRuvFactoryName = "StaticRuvFactory";
inline constexpr const char* SourceRuvVersionName = "SourceRuvVersion";
inline constexpr int32_t ExpectedRuvVersion = 3;
