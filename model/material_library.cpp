#include "model/material_library.h"
#include "platform/messages.h"

#include <algorithm>
#include <new>

namespace import3ds {

uint32_t HashName(ulx::strptr name) {
    uint32_t h = 0;
    for (int32_t i = 0; i < name.length; ++i)
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(name.chars[i])));
    return h;
}

uint32_t NameHash(ulx::strptr name, int32_t bucketCount) {
    return HashName(name) % static_cast<uint32_t>(bucketCount);
}

MaterialLibrary::MaterialLibrary() : pool(16, 32) {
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
    std::sort(received.items, received.items + received.count);
    Material** end = std::unique(received.items, received.items + received.count);
    for (Material** m = received.items; m != end; ++m) Material::Destroy(*m);
    Destroy(received);
    Destroy(buckets);
}

namespace {
// Material names are a few characters: a plain loop beats a call to memcmp.
bool SameName(const ulx::cstring& key, ulx::strptr name) {
    if (key.length() != name.length) return false;
    const char* k = key.c_str();
    for (int32_t i = 0; i < name.length; ++i)
        if (k[i] != name.chars[i]) return false;
    return true;
}
}  // namespace

Material* MaterialLibrary::Lookup(ulx::strptr name) const {
    for (MaterialNode* node = buckets.items[NameHash(name, buckets.count)]; node; node = node->next)
        if (SameName(node->key, name)) return node->material;
    return nullptr;
}

void MaterialLibrary::Adopt(Material* material) {
    if (!material) return;
    // A material named twice in a row is recorded once; any other repeat
    // is folded at teardown.
    if (received.count > 0 && received.items[received.count - 1] == material) return;
    try {
        Append(received, material);
    } catch (...) {
        if (std::find(received.items, received.items + received.count, material) ==
            received.items + received.count)
            Material::Destroy(material);
        throw;
    }
}

void MaterialLibrary::Register(ulx::strptr name, Material* material) {
    Adopt(material);
    Grow();
    uint32_t i = NameHash(name, buckets.count);
    MaterialNode* node = buckets.items[i];
    while (node && !(node->key == name)) node = node->next;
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
            MaterialNode* next = list->next;
            uint32_t i = NameHash(list->key.ptr(), old);
            list->next = buckets.items[i];
            buckets.items[i] = list;
            list = next;
        }
        throw;
    }
    for (int32_t b = old; b < n; ++b) buckets.items[b] = nullptr;
    while (list) {
        MaterialNode* next = list->next;
        uint32_t i = NameHash(list->key.ptr(), n);
        list->next = buckets.items[i];
        buckets.items[i] = list;
        list = next;
    }
}

}  // namespace import3ds
