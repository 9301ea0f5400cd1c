// Material names to materials: a chained hash table with a prime bucket
// count, nodes from the core library's block pool, growth to the next prime
// once it holds more than twice as many nodes as buckets.
//
// Names come from files, so the bucket of a name is chosen by a keyed hash
// (SipHash-2-4) whose key each library draws when it is built: no file can
// know it, so no file can pile its names into one chain, within one import
// or across the imports of one importer.
//
// A name is bound to the material registered under it last, and a name
// never registered gives null (a null entry in a mesh's material list).
// The library is its importer's, so the materials registered by one import
// are found by name in the later imports on the same importer.
//
// The library owns every material it ever received. A material displaced
// from its name by a later registration, or bound under several names, stays
// until teardown, where each distinct material is destroyed once: meshes may
// still point at any of them.
//
// Lookup answers through tables of its recent answers in front of the
// buckets (one by name, one by a name of at most 8 bytes packed into a
// word), each answer valid while no Register has come since: the answer
// is always the one the buckets would give.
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

    // A name of at most 8 bytes packed into one word, its first byte
    // lowest: since no byte of a name is zero, the word is the name.
    struct PackedName {
        uint64_t bytes;
        // Its bytes, first byte first; returns how many there are.
        int32_t Unpack(char out[8]) const {
            int32_t length = 0;
            for (uint64_t rest = bytes; rest != 0; rest >>= 8) out[length++] = static_cast<char>(rest & 0xFF);
            return length;
        }
    };

    // The material bound to name, or null, through a table of recent
    // answers in front of the buckets: faces blocks name the same few
    // materials over and over. Keeping a new answer may copy the name, and
    // running out of memory for it raises ErrorX.
    Material* Lookup(ulx::strptr name);
    // The same for a packed name, whose table needs no copy. Inline: it runs
    // once per face-material block.
    Material* Lookup(PackedName name) {
        RecentPacked& entry = recentPacked[(name.bytes * 0x9E3779B97F4A7C15ull) >> 59];
        if (entry.registrations == registrations && entry.name == name.bytes) return entry.material;
        return LookUpPacked(entry, name.bytes);
    }
    // The material bound to name in the buckets, or null. Never allocates.
    Material* Find(ulx::strptr name) const;
    // Binds name to material. The library owns material from the call on,
    // also when the call raises.
    void Register(ulx::strptr name, Material* material);

    int32_t BucketCount() const { return buckets.count; }
    // The bucket of name among bucketCount buckets, under this library's key.
    uint32_t BucketOf(ulx::strptr name, int32_t bucketCount) const;

    ulx::MemMgrBase pool;
    int32_t count = 0;
    // Register calls so far: a recent answer stays right while it is
    // unchanged.
    uint32_t registrations = 0;
    // Keys compared by Lookup and Register so far: what names cost.
    mutable uint64_t comparisons = 0;
    uint8_t autoGrow = 1;
    GrowArray<MaterialNode*> buckets;

private:
    // The recent answers, each valid while the registrations it was found
    // at are the library's: Register is all that changes an answer.
    struct Recent {
        ulx::cstring name;
        Material* material = nullptr;
        uint32_t registrations = UINT32_MAX;
    };
    struct RecentPacked {
        uint64_t name = 0;
        Material* material = nullptr;
        uint32_t registrations = UINT32_MAX;
    };
    Material* LookUpPacked(RecentPacked& entry, uint64_t name);
    void Grow();
    void Adopt(Material* material);
    // Every material received, each at least once; deduplicated at teardown.
    GrowArray<Material*> received;
    uint64_t key0, key1;
    Recent recentNames[32];
    RecentPacked recentPacked[32];
};

}  // namespace import3ds
