// Faces grouped by a key (the material an export gives them): the groups in
// the order of each key's first face, file order within a group. One pass
// numbers the keys and a counting sort places the faces, so the time is
// linear in the faces however many keys there are (the OBJ and glTF exports
// of a mesh with thousands of materials once took a pass over the faces per
// material).
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

template <class Key>
struct FaceGroups {
    std::vector<Key> keys;      // one per group, in order of first use
    std::vector<size_t> first;  // group g's faces: faces[first[g]] to faces[first[g + 1]]
    std::vector<size_t> faces;  // face indices, group after group
};

template <class Key>
FaceGroups<Key> GroupFaces(const std::vector<Key>& keyOfFace) {
    FaceGroups<Key> out;
    std::unordered_map<Key, size_t> groupOf;
    std::vector<size_t> groupOfFace(keyOfFace.size());
    for (size_t f = 0; f < keyOfFace.size(); ++f) {
        auto [it, added] = groupOf.try_emplace(keyOfFace[f], out.keys.size());
        if (added) out.keys.push_back(keyOfFace[f]);
        groupOfFace[f] = it->second;
    }
    out.first.assign(out.keys.size() + 1, 0);
    for (size_t g : groupOfFace) ++out.first[g + 1];
    for (size_t g = 0; g < out.keys.size(); ++g) out.first[g + 1] += out.first[g];
    std::vector<size_t> next(out.first.begin(), out.first.end() - 1);
    out.faces.resize(keyOfFace.size());
    for (size_t f = 0; f < keyOfFace.size(); ++f) out.faces[next[groupOfFace[f]]++] = f;
    return out;
}
