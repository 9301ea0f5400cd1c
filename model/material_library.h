// Material names to materials: a chained hash table with a prime bucket
// count, nodes from the core library's block pool, growth to the next prime
// once it holds more than twice as many nodes as buckets.
//
// The library owns every material it ever received. A material displaced
// from its name by a later registration, or bound under several names, stays
// until teardown, where each distinct material is destroyed once: meshes may
// still point at any of them.
#pragma once

#include <cstdint>

#include "platform/ulx_coredll.h"
#include "model/grow_array.h"
#include "model/material.h"

namespace import3ds {

// h = h * 33 + byte, bytes taken as signed, wrapping modulo 2^32.
uint32_t HashName(ulx::strptr name);
// The bucket of name among bucketCount buckets.
uint32_t NameHash(ulx::strptr name, int32_t bucketCount);

struct MaterialNode {
    MaterialNode* next;
    ulx::cstring key;
    Material* material;
};

class MaterialLibrary {
public:
    MaterialLibrary();
    ~MaterialLibrary();
    MaterialLibrary(const MaterialLibrary&) = delete;
    MaterialLibrary& operator=(const MaterialLibrary&) = delete;

    // The material bound to name, or null. Never allocates or grows.
    Material* Lookup(ulx::strptr name) const;
    // Binds name to material. The library owns material from the call on,
    // also when the call raises.
    void Register(ulx::strptr name, Material* material);

    int32_t BucketCount() const { return buckets.count; }

    ulx::MemMgrBase pool;
    int32_t count = 0;
    uint8_t autoGrow = 1;
    GrowArray<MaterialNode*> buckets;

private:
    void Grow();
    void Adopt(Material* material);
    // Every material received, each at least once; deduplicated at teardown.
    GrowArray<Material*> received;
};

}  // namespace import3ds
