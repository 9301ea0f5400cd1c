#include "host/kit/normals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }

// A weighted sum of unit face normals; weight is the sum of the weights, so
// that a sum much shorter than it tells of faces that cancel out.
struct Sum {
    Vec v;
    double weight = 0;
    void Add(const Sum& o) {
        v = {v.x + o.v.x, v.y + o.v.y, v.z + o.v.z};
        weight += o.weight;
    }
};

// The unit vector along v, or false when v has no direction.
bool Unit(Vec v, Vec& out) {
    const double length = Length(v);
    if (!(length > 0) || !std::isfinite(length)) return false;
    out = v * (1.0 / length);
    return true;
}

std::array<float, 3> ToFloat(Vec v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

}  // namespace

MeshNormals ComputeNormals(const MeshSnapshot& mesh, Welding welding) {
    const size_t faceCount = mesh.faces.size();
    MeshNormals result;
    result.corners.assign(faceCount * 3, 0);

    // The vertex that stands for each one: itself, or when welding the
    // first at its position (+0 and -0 are one position).
    std::vector<uint32_t> weld(mesh.vertices.size());
    {
        std::map<std::tuple<float, float, float>, uint32_t> byPosition;
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vertex& v = mesh.vertices[i];
            weld[i] = static_cast<uint32_t>(i);
            if (welding != Welding::ByPosition) continue;
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
            weld[i] = byPosition.emplace(std::make_tuple(v.x, v.y, v.z), static_cast<uint32_t>(i)).first->second;
        }
    }

    auto mask = [&](size_t f) -> uint32_t { return f < mesh.smoothingGroups.size() ? mesh.smoothingGroups[f] : 0; };
    auto cornersOf = [&](size_t f) {
        const Face& face = mesh.faces[f];
        return std::array<size_t, 3>{static_cast<size_t>(face.first), static_cast<size_t>(face.second),
                                     static_cast<size_t>(face.third)};
    };
    auto position = [&](size_t i) {
        const Vertex& v = mesh.vertices[i];
        return Vec{v.x, v.y, v.z};
    };

    // The unit normal of every face that has one (valid corners, finite, not
    // degenerate), and the angle of each of its corners.
    std::vector<Vec> faceNormal(faceCount);
    std::vector<std::array<double, 3>> cornerAngle(faceCount, {0, 0, 0});
    std::vector<bool> hasNormal(faceCount, false);
    for (size_t f = 0; f < faceCount; ++f) {
        if (!mesh.FaceIsValid(f)) continue;
        const auto c = cornersOf(f);
        const Vec p[3] = {position(c[0]), position(c[1]), position(c[2])};
        hasNormal[f] = Unit(Cross(p[1] - p[0], p[2] - p[0]), faceNormal[f]);
        if (!hasNormal[f]) continue;
        for (int k = 0; k < 3; ++k) {
            const Vec a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
            cornerAngle[f][static_cast<size_t>(k)] = std::atan2(Length(Cross(a, b)), Dot(a, b));
        }
    }

    // Around each vertex (after welding, if asked), the face normals summed
    // per distinct mask, each weighted by the face's angle at the vertex, so
    // that the result does not depend on how a surface was cut into
    // triangles: one sorted run of (mask, sum) per vertex.
    struct Group {
        uint32_t vertex, mask;
        Sum sum;
    };
    std::vector<Group> groups;
    for (size_t f = 0; f < faceCount; ++f) {
        if (!hasNormal[f] || mask(f) == 0) continue;
        const auto c = cornersOf(f);
        for (size_t k = 0; k < 3; ++k)
            groups.push_back({weld[c[k]], mask(f), {faceNormal[f] * cornerAngle[f][k], cornerAngle[f][k]}});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& x, const Group& y) {
        return x.vertex != y.vertex ? x.vertex < y.vertex : x.mask < y.mask;
    });
    size_t kept = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (kept > 0 && groups[kept - 1].vertex == groups[i].vertex && groups[kept - 1].mask == groups[i].mask)
            groups[kept - 1].sum.Add(groups[i].sum);
        else
            groups[kept++] = groups[i];
    }
    groups.resize(kept);
    std::vector<size_t> first(mesh.vertices.size() + 1, 0);  // vertex v's run: first[v] to first[v + 1]
    for (const Group& g : groups) ++first[g.vertex + 1];
    for (size_t v = 0; v < mesh.vertices.size(); ++v) first[v + 1] += first[v];

    // For each (vertex, mask), the sum over the masks there that share a
    // bit with it. A vertex meets few distinct masks in any real model;
    // where more than ManyMasks meet (only made-up files do that), each
    // group's sum is counted once per bit it shares instead, which keeps the
    // time linear.
    constexpr size_t ManyMasks = 64;
    std::vector<Sum> shared(groups.size());
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        const size_t begin = first[v], end = first[v + 1];
        if (end - begin <= ManyMasks) {
            for (size_t i = begin; i < end; ++i)
                for (size_t j = begin; j < end; ++j)
                    if (groups[i].mask & groups[j].mask) shared[i].Add(groups[j].sum);
            continue;
        }
        Sum byBit[32];
        for (size_t j = begin; j < end; ++j)
            for (int bit = 0; bit < 32; ++bit)
                if (groups[j].mask >> bit & 1) byBit[bit].Add(groups[j].sum);
        for (size_t i = begin; i < end; ++i)
            for (int bit = 0; bit < 32; ++bit)
                if (groups[i].mask >> bit & 1) shared[i].Add(byBit[bit]);
    }
    // The sum for a face of mask m at vertex v. A face with no normal of its
    // own has no group there; its sum is worked out (few masks) or left
    // empty (many).
    auto sumAt = [&](uint32_t v, uint32_t m) {
        const auto begin = groups.begin() + static_cast<std::ptrdiff_t>(first[v]);
        const auto end = groups.begin() + static_cast<std::ptrdiff_t>(first[v + 1]);
        auto it = std::lower_bound(begin, end, m, [](const Group& g, uint32_t key) { return g.mask < key; });
        if (it != end && it->mask == m) return shared[static_cast<size_t>(it - groups.begin())];
        Sum total;
        if (static_cast<size_t>(end - begin) <= ManyMasks)
            for (auto g = begin; g != end; ++g)
                if (g->mask & m) total.Add(g->sum);
        return total;
    };

    std::map<std::array<float, 3>, uint32_t> indexOf;
    auto intern = [&](Vec n) {
        const std::array<float, 3> key = ToFloat(n);
        auto [it, added] = indexOf.emplace(key, static_cast<uint32_t>(result.normals.size()));
        if (added) result.normals.push_back(key);
        return it->second;
    };
    const Vec fallback{0, 0, 1};

    for (size_t f = 0; f < faceCount; ++f) {
        const Vec own = hasNormal[f] ? faceNormal[f] : fallback;
        if (!mesh.FaceIsValid(f) || mask(f) == 0) {
            const uint32_t index = intern(own);
            for (size_t k = 0; k < 3; ++k) result.corners[f * 3 + k] = index;
            continue;
        }
        const auto c = cornersOf(f);
        for (size_t k = 0; k < 3; ++k) {
            const Sum total = sumAt(weld[c[k]], mask(f));
            // Faces that cancel out (a two-sided surface in one group) leave
            // a sum of rounding noise; a sum pointing away from the face
            // would light it from behind. The face's own normal serves then.
            Vec n;
            const bool usable = Length(total.v) > 1e-6 * total.weight && Unit(total.v, n) &&
                                (!hasNormal[f] || Dot(n, faceNormal[f]) > 0);
            result.corners[f * 3 + k] = intern(usable ? n : own);
        }
    }
    return result;
}
