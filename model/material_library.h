// Material names to materials: a chained hash table with a prime bucket
// count, nodes from the core library's block pool, growth to the next prime
// once it holds more than twice as many nodes as buckets.
//
// Names come from files, so the bucket of a name is chosen by a keyed hash
// (SipHash-2-4) whose key each library draws when it is built: no file can
// know it, so no file can pile its names into one chain, within one import
// or across the imports of one importer.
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

// h = h * 33 + byte, bytes taken as signed, wrapping modulo 2^32: the
// classic hash of names, whose collisions anyone can construct.
uint32_t HashName(ulx::strptr name);
uint32_t NameHash(ulx::strptr name, int32_t bucketCount);

// SipHash-2-4 of bytes under the 128-bit key (key0, key1).
uint64_t SipHash24(uint64_t key0, uint64_t key1, const uint8_t* bytes, size_t length);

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
    // The bucket of name among bucketCount buckets, under this library's key.
    uint32_t BucketOf(ulx::strptr name, int32_t bucketCount) const;

    ulx::MemMgrBase pool;
    int32_t count = 0;
    // Register calls so far: a Lookup answer stays right while it is unchanged.
    uint32_t registrations = 0;
    // Keys compared by Lookup and Register so far: what names cost.
    mutable uint64_t comparisons = 0;
    uint8_t autoGrow = 1;
    GrowArray<MaterialNode*> buckets;

private:
    void Grow();
    void Adopt(Material* material);
    // Every material received, each at least once; deduplicated at teardown.
    GrowArray<Material*> received;
    uint64_t key0, key1;
};

}  // namespace import3ds
