#include "host/kit/normals.h"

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

MeshNormals ComputeNormals(const MeshSnapshot& mesh) {
    const size_t faceCount = mesh.faces.size();
    MeshNormals result;
    result.corners.assign(faceCount * 3, 0);

    // Vertices at one position share one index (+0 and -0 are one position).
    std::vector<uint32_t> weld(mesh.vertices.size());
    {
        std::map<std::tuple<float, float, float>, uint32_t> byPosition;
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vertex& v = mesh.vertices[i];
            weld[i] = static_cast<uint32_t>(i);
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

    // Around each welded vertex, the face normals summed per distinct mask,
    // each weighted by the face's angle at the vertex, so that the result
    // does not depend on how a surface was cut into triangles. A vertex
    // meets few distinct masks, however many faces it has.
    std::vector<std::vector<std::pair<uint32_t, Sum>>> around(mesh.vertices.size());
    for (size_t f = 0; f < faceCount; ++f) {
        if (!hasNormal[f] || mask(f) == 0) continue;
        const auto c = cornersOf(f);
        for (size_t k = 0; k < 3; ++k) {
            const Sum add{faceNormal[f] * cornerAngle[f][k], cornerAngle[f][k]};
            auto& sums = around[weld[c[k]]];
            bool found = false;
            for (auto& [m, sum] : sums)
                if (m == mask(f)) {
                    sum.Add(add);
                    found = true;
                    break;
                }
            if (!found) sums.emplace_back(mask(f), add);
        }
    }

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
            Sum total;
            for (const auto& [m, sum] : around[weld[c[k]]])
                if (m & mask(f)) total.Add(sum);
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
