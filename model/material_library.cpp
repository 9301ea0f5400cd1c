/*
 * Binds material names to materials in a chained hash table and owns the materials it is given.
 * Register first records the material in received, then lets the table grow, then finds or adds
 * the node for the name, so ownership is settled before later steps can raise. Lookup tries a
 * small table of recent answers and falls back to Find, which walks one chain. The registrations
 * counter ties the two together: advancing it makes the earlier answers stale at once. Nodes hold
 * plain pointers, and materials are destroyed through received alone.
 */
#include "model/material_library.h"
#include "platform/messages.h"
#include "platform/win/seed.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace import3ds {

uint32_t HashName(ulx::strptr name) {
    uint32_t h = 0;
    // Bytes above 127 count as negative: "ab" gives 97 * 33 + 98 = 3299, while a byte of 0xE9 adds
    // -23 modulo 2^32.
    for (int32_t i = 0; i < name.length; ++i)
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(name.chars[i])));
    return h;
}

uint32_t NameHash(ulx::strptr name, int32_t bucketCount) { return HashName(name) % static_cast<uint32_t>(bucketCount); }

namespace {

// bits must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t Rotate(uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void Round() {
        v0 += v1;
        v1 = Rotate(v1, 13);
        v1 ^= v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotate(v1, 17);
        v1 ^= v2;
        v2 = Rotate(v2, 32);
    }
    void Absorb(uint64_t m) {
        v3 ^= m;
        Round();
        Round();
        v0 ^= m;
    }
};

}  // namespace

uint64_t SipHash24(uint64_t key0, uint64_t key1, const uint8_t* bytes, size_t length) {
    SipState s{0x736F6D6570736575ull ^ key0, 0x646F72616E646F6Dull ^ key1, 0x6C7967656E657261ull ^ key0,
               0x7465646279746573ull ^ key1};
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t m = 0;
        // Builds the word lowest byte first whatever the machine's byte order, and without an
        // unaligned read.
        for (int k = 7; k >= 0; --k) m = m << 8 | bytes[i + static_cast<size_t>(k)];
        s.Absorb(m);
    }
    // The last word carries the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it. For 11 bytes, one full word is absorbed above, then three bytes fill bits 0 to 23
    // under a top byte of 11.
    uint64_t last = static_cast<uint64_t>(length) << 56;
    for (size_t k = 0; i + k < length; ++k) last |= uint64_t{bytes[i + k]} << (8 * k);
    s.Absorb(last);
    s.v2 ^= 0xFF;
    for (int r = 0; r < 4; ++r) s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint32_t MaterialLibrary::BucketOf(ulx::strptr name, int32_t bucketCount) const {
    uint64_t h = SipHash24(key0, key1, reinterpret_cast<const uint8_t*>(name.chars), static_cast<size_t>(name.length));
    return (static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32)) % static_cast<uint32_t>(bucketCount);
}

MaterialLibrary::MaterialLibrary()
    : pool(16, 32), key0(win::UnpredictableBits()), key1(win::UnpredictableBits() ^ reinterpret_cast<uintptr_t>(this)) {
    int32_t n = ulx::FindHashPrime(0);
    try {
        SizeExactly(buckets, n);
    } catch (...) {
        Destroy(buckets);
        throw;
    }
    for (int32_t i = 0; i < n; ++i) buckets.items[i] = nullptr;
}

MaterialLibrary::~MaterialLibrary() {
    for (int32_t i = 0; i < buckets.count; ++i) {
        MaterialNode* node = buckets.items[i];
        while (node) {
            MaterialNode* next = node->next;
            node->~MaterialNode();
            pool.Delete(node);
            node = next;
        }
        buckets.items[i] = nullptr;
    }
    count = 0;
    // Sorting brings equal pointers together so that unique can drop the repeats: A, B, A becomes
    // A, A, B and then A, B. Without this, A would be destroyed twice.
    std::sort(received.items, received.items + received.count);
    Material** end = std::unique(received.items, received.items + received.count);
    for (Material** m = received.items; m != end; ++m) Material::Destroy(*m);
    Destroy(received);
    Destroy(buckets);
}

Material* MaterialLibrary::Find(ulx::strptr name) const {
    for (MaterialNode* node = buckets.items[BucketOf(name, buckets.count)]; node; node = node->next)
        if (++comparisons, node->key == name) return node->material;
    return nullptr;
}

Material* MaterialLibrary::Lookup(ulx::strptr name) {
    // A cheap index of the name (FNV-1a), not the keyed hash: a name that
    // shares an entry with another only costs that entry's next miss.
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < name.length; ++i) h = (h ^ static_cast<uint8_t>(name.chars[i])) * 16777619u;
    Recent& entry = recentNames[(h ^ h >> 15) % std::size(recentNames)];
    if (entry.registrations == registrations && entry.name == name) return entry.material;
    Material* found = Find(name);
    // A null result is kept as well, so repeated lookups of an unknown name also skip the buckets.
    entry.registrations = UINT32_MAX;  // until the name is in
    entry.name.Set(name.chars, name.length);
    entry.material = found;
    entry.registrations = registrations;
    return found;
}

[[gnu::noinline]] Material* MaterialLibrary::LookUpPacked(RecentPacked& entry, uint64_t name) {
    char bytes[8];
    Material* found = Find({bytes, PackedName{name}.Unpack(bytes)});
    entry.name = name;
    entry.material = found;
    entry.registrations = registrations;
    return found;
}

void MaterialLibrary::Adopt(Material* material) {
    if (!material) return;
    // A material named twice in a row is recorded once; any other repeat
    // is folded at teardown.
    if (received.count > 0 && received.items[received.count - 1] == material) return;
    try {
        Append(received, material);
    } catch (...) {
        // If an earlier registration already recorded the material, teardown will destroy it and
        // names may still point at it, so only a newcomer is destroyed here.
        if (std::find(received.items, received.items + received.count, material) == received.items + received.count)
            Material::Destroy(material);
        throw;
    }
}

void MaterialLibrary::Register(ulx::strptr name, Material* material) {
    ++registrations;
    Adopt(material);
    // Must come before the bucket is chosen, because growth changes the bucket count.
    Grow();
    uint32_t i = BucketOf(name, buckets.count);
    MaterialNode* node = buckets.items[i];
    while (node && (++comparisons, !(node->key == name))) node = node->next;
    if (!node) {
        node = new (&pool) MaterialNode{nullptr, ulx::cstring(name), nullptr};
        if (!node) throw ulx::ErrorX(messages::AllocationError);
        node->next = buckets.items[i];
        buckets.items[i] = node;
        ++count;
    }
    node->material = material;
}

void MaterialLibrary::Grow() {
    if (!autoGrow) return;
    // With 17 buckets, 34 nodes leave the table as it is and 35 make it grow. The 64-bit product
    // cannot overflow.
    if (!(count > 2 * int64_t{buckets.count})) return;
    int32_t n = ulx::FindNextHashPrime(buckets.count);
    if (n == buckets.count) return;

    // Unlink every chain into one list: the highest non-empty bucket's chain
    // ends up first, each chain keeping its order.
    MaterialNode* list = nullptr;
    if (count != 0) {
        for (int32_t b = 0; b < buckets.count; ++b) {
            MaterialNode* head = buckets.items[b];
            if (!head) continue;
            MaterialNode* last = head;
            while (last->next) last = last->next;
            last->next = list;
            list = head;
            buckets.items[b] = nullptr;
        }
    }
    int32_t old = buckets.count;
    try {
        SizeExactly(buckets, n);
    } catch (...) {
        // Put the nodes back under the old count so nothing is lost.
        while (list) {
            // SizeExactly sets the count only after the storage is resized, so the table still has
            // its old count here. Order within a chain may change, which is harmless because each
            // key occurs once.
            MaterialNode* next = list->next;
            uint32_t i = BucketOf(list->key.ptr(), old);
            list->next = buckets.items[i];
            buckets.items[i] = list;
            list = next;
        }
        throw;
    }
    // The resized storage is uninitialised past the old count, and the relinking below reads each
    // head.
    for (int32_t b = old; b < n; ++b) buckets.items[b] = nullptr;
    while (list) {
        MaterialNode* next = list->next;
        uint32_t i = BucketOf(list->key.ptr(), n);
        list->next = buckets.items[i];
        buckets.items[i] = list;
        list = next;
    }
}

}  // namespace import3ds
