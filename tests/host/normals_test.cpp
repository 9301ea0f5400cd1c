// Vertex normals from smoothing groups (host/kit/normals.h), on meshes
// whose normals are known: two faces along one edge, a cube, a cylinder, a
// corner of three faces with overlapping groups, and the faces that have no
// normal of their own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "host/kit/normals.h"

namespace {

using Vec = std::array<float, 3>;

Vec NormalAt(const MeshNormals& normals, size_t face, int corner) {
    return normals.normals.at(normals.Corner(face, corner));
}

void ExpectNear(const Vec& got, const Vec& want, const char* what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 1e-6)
            << what << ": component " << i << " of (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
}

void ExpectUnit(const MeshNormals& normals) {
    for (const Vec& n : normals.normals) EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-6);
}

// Calls check(face, corner, vertex index) for every face corner.
template <typename Check>
void ForEachCorner(const MeshSnapshot& mesh, Check check) {
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const int32_t index[3] = {mesh.faces[f].first, mesh.faces[f].second, mesh.faces[f].third};
        for (int k = 0; k < 3; ++k) check(f, k, index[k]);
    }
}

// Two faces folded at a right angle along the edge from (0, 0, 0) to
// (0, 1, 0), one facing +z and one +x, naming the edge's vertices both (the
// first two) or each its own at the same places. They smooth along the edge
// only where they share its vertices by index, or with welding, and share a
// group; away from the edge each keeps its own normal.
TEST(Normals, SharedAgainstSeparateVerticesAlongAnEdge) {
    struct Case {
        const char* name;
        bool shared;
        uint32_t first, second;
        Welding welding;
        bool smooth;
    } cases[] = {
        {"shared, one group", true, 1, 1, Welding::ByIndex, true},
        {"shared, groups overlapping", true, 3, 6, Welding::ByIndex, true},
        {"separate, one group", false, 1, 1, Welding::ByIndex, false},
        {"separate, one group, welded", false, 1, 1, Welding::ByPosition, true},
        {"shared, group 0", true, 0, 0, Welding::ByIndex, false},
        {"separate, group 0, welded", false, 0, 0, Welding::ByPosition, false},
        {"shared, one face in group 0", true, 1, 0, Welding::ByIndex, false},
        {"shared, different groups", true, 1, 2, Welding::ByIndex, false},
        {"separate, different groups, welded", false, 1, 2, Welding::ByPosition, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshSnapshot mesh;
        mesh.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}};
        mesh.faces = {{0, 2, 1}, c.shared ? Face{0, 1, 3} : Face{4, 5, 3}};  // facing +z and +x
        mesh.hasSmoothingGroups = true;
        mesh.smoothingGroups = {c.first, c.second};
        const MeshNormals normals = ComputeNormals(mesh, c.welding);
        ExpectUnit(normals);
        const float h = 1 / std::sqrt(2.0f);
        const Vec own[2] = {{0, 0, 1}, {1, 0, 0}}, edge = {h, 0, h};
        ForEachCorner(mesh, [&](size_t f, int k, int32_t index) {
            const bool onEdge = index != 2 && index != 3;
            ExpectNear(NormalAt(normals, f, k), c.smooth && onEdge ? edge : own[f], onEdge ? "edge" : "off");
        });
    }
}

// A unit cube on eight shared vertices, two triangles a side, sides in the
// order -x, +x, -y, +y, -z, +z; the faces wind outwards.
MeshSnapshot Cube(const std::array<uint32_t, 6>& sideMasks) {
    MeshSnapshot mesh;
    for (int i = 0; i < 8; ++i) mesh.vertices.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    const int sides[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    mesh.hasSmoothingGroups = true;
    for (int s = 0; s < 6; ++s) {
        const int* q = sides[s];
        mesh.faces.push_back({q[0], q[1], q[2]});
        mesh.faces.push_back({q[0], q[2], q[3]});
        mesh.smoothingGroups.push_back(sideMasks[static_cast<size_t>(s)]);
        mesh.smoothingGroups.push_back(sideMasks[static_cast<size_t>(s)]);
    }
    return mesh;
}

const Vec CubeSideNormal[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// One group per side, or no group at all: every corner keeps its side's
// normal although the sides share their vertices. All sides in one group:
// every corner points out along the cube's diagonal, whichever way the
// sides were cut into triangles (each side meets a corner at 90 degrees).
TEST(Normals, Cube) {
    struct Case {
        const char* name;
        std::array<uint32_t, 6> masks;
        bool smooth;
    } cases[] = {
        {"a group per side", {1, 2, 4, 8, 16, 32}, false},
        {"no groups", {0, 0, 0, 0, 0, 0}, false},
        {"one group", {1, 1, 1, 1, 1, 1}, true},
        {"one shared bit among others", {0x11, 0x21, 0x41, 0x81, 0x101, 0x201}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshSnapshot mesh = Cube(c.masks);
        const MeshNormals normals = ComputeNormals(mesh, Welding::ByIndex);
        ASSERT_EQ(normals.corners.size(), mesh.faces.size() * 3);
        ExpectUnit(normals);
        ForEachCorner(mesh, [&](size_t f, int k, int32_t index) {
            const Vertex& v = mesh.vertices[static_cast<size_t>(index)];
            const float d = 1 / std::sqrt(3.0f);
            const Vec diagonal = {v.x > 0 ? d : -d, v.y > 0 ? d : -d, v.z > 0 ? d : -d};
            ExpectNear(NormalAt(normals, f, k), c.smooth ? diagonal : CubeSideNormal[f / 2], "corner");
        });
    }
}

// A cylinder along y, its side in one group and cut into quads of two
// triangles, with the seam's vertices doubled (as mapping coordinates make
// them); the caps are fans in no group. Side corners point straight out from
// the axis; on the seam too when welded, while without welding the seam is
// a hard edge: its corners take the normal of the one quad beside them.
// Cap corners keep the cap's normal.
TEST(Normals, CylinderWithOneGroupAndFlatCaps) {
    const int segments = 12;
    MeshSnapshot mesh;
    mesh.hasSmoothingGroups = true;
    for (int i = 0; i <= segments; ++i) {  // column `segments` doubles column 0
        const double a = 2 * std::numbers::pi * (i % segments) / segments;
        const float x = static_cast<float>(std::cos(a)), z = static_cast<float>(-std::sin(a));
        mesh.vertices.push_back({x, 0, z});  // 2i: bottom
        mesh.vertices.push_back({x, 2, z});  // 2i + 1: top
    }
    for (int i = 0; i < segments; ++i) {
        const int b0 = 2 * i, t0 = 2 * i + 1, b1 = 2 * i + 2, t1 = 2 * i + 3;
        mesh.faces.push_back({b0, b1, t1});
        mesh.faces.push_back({b0, t1, t0});
        mesh.smoothingGroups.insert(mesh.smoothingGroups.end(), {1, 1});
    }
    const size_t sideFaces = mesh.faces.size();
    const int bottomCentre = static_cast<int>(mesh.vertices.size());
    mesh.vertices.push_back({0, 0, 0});
    mesh.vertices.push_back({0, 2, 0});
    for (int i = 0; i < segments; ++i) {
        mesh.faces.push_back({bottomCentre, 2 * i + 2, 2 * i});
        mesh.faces.push_back({bottomCentre + 1, 2 * i + 1, 2 * i + 3});
        mesh.smoothingGroups.insert(mesh.smoothingGroups.end(), {0, 0});
    }

    for (Welding welding : {Welding::ByIndex, Welding::ByPosition}) {
        SCOPED_TRACE(welding == Welding::ByIndex ? "by index" : "welded");
        const MeshNormals normals = ComputeNormals(mesh, welding);
        ASSERT_EQ(normals.corners.size(), mesh.faces.size() * 3);
        ExpectUnit(normals);
        ForEachCorner(mesh, [&](size_t f, int k, int32_t index) {
            const Vertex& v = mesh.vertices[static_cast<size_t>(index)];
            const int column = index / 2;
            if (f < sideFaces && welding == Welding::ByIndex && (column == 0 || column == segments)) {
                const double a = 2 * std::numbers::pi * (column == 0 ? 0.5 : segments - 0.5) / segments;
                ExpectNear(NormalAt(normals, f, k), {float(std::cos(a)), 0, float(-std::sin(a))}, "seam");
            } else if (f < sideFaces) {
                const float r = std::hypot(v.x, v.z);
                ExpectNear(NormalAt(normals, f, k), {v.x / r, 0, v.z / r}, "side");
            } else {
                ExpectNear(NormalAt(normals, f, k), {0, (f - sideFaces) % 2 ? 1.0f : -1.0f, 0}, "cap");
            }
        });
    }
}

// Three faces meet at the origin at right angles, facing +z, +x and +y, in
// groups 1, 1 and 2, and 2. The middle face smooths with both others, but
// the outer two share no group and do not smooth with each other.
TEST(Normals, FaceInSeveralGroupsSmoothsWithEach) {
    MeshSnapshot mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}};  // facing +z, +x, +y
    mesh.hasSmoothingGroups = true;
    mesh.smoothingGroups = {1, 3, 2};
    const MeshNormals normals = ComputeNormals(mesh, Welding::ByIndex);
    ExpectUnit(normals);
    const float h = 1 / std::sqrt(2.0f), t = 1 / std::sqrt(3.0f);
    ExpectNear(NormalAt(normals, 0, 0), {h, 0, h}, "group 1 at the origin");
    ExpectNear(NormalAt(normals, 1, 0), {t, t, t}, "groups 1 and 2 at the origin");
    ExpectNear(NormalAt(normals, 2, 0), {h, h, 0}, "group 2 at the origin");
    ExpectNear(NormalAt(normals, 0, 1), {0, 0, 1}, "group 1 where it meets only group 2");
    ExpectNear(NormalAt(normals, 0, 2), {h, 0, h}, "group 1 where it meets groups 1 and 2");
}

// Faces without a normal of their own, and faces that cancel out: every
// corner still gets a unit normal, and none is noise.
TEST(Normals, FacesWithoutADirection) {
    const float inf = std::numeric_limits<float>::infinity();
    MeshSnapshot mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 0, inf}, {1, 1, 0}};
    mesh.faces = {
        {0, 1, 2},   // 0: facing +z, group 1
        {0, 2, 3},   // 1: degenerate (corners on one line), group 1
        {0, 1, 4},   // 2: a corner at infinity, group 1
        {0, 1, 99},  // 3: names a missing vertex, group 1
        {0, 5, 1},   // 4: face 0 turned round (vertex 5 at vertex 2's place), group 1
    };
    mesh.hasSmoothingGroups = true;
    mesh.smoothingGroups = {1, 1, 1, 1, 1};
    for (Welding welding : {Welding::ByIndex, Welding::ByPosition}) {
        SCOPED_TRACE(welding == Welding::ByIndex ? "by index" : "welded");
        const MeshNormals normals = ComputeNormals(mesh, welding);
        ASSERT_EQ(normals.corners.size(), mesh.faces.size() * 3);
        ExpectUnit(normals);
        // Faces 0 and 4 cancel out at every shared corner: each keeps its own.
        for (int k = 0; k < 3; ++k) {
            ExpectNear(NormalAt(normals, 0, k), {0, 0, 1}, "face 0");
            ExpectNear(NormalAt(normals, 4, k), {0, 0, -1}, "face 4");
        }
        // The degenerate face takes its neighbours' sum, which cancels to
        // nothing too: it falls back to (0, 0, 1), as do faces 2 and 3.
        for (size_t f : {1, 2, 3})
            for (int k = 0; k < 3; ++k) ExpectNear(NormalAt(normals, f, k), {0, 0, 1}, "fallback");
    }
}

// The apex of a cone of 80 faces, each in group 1 and in groups of its
// own: more distinct sets of groups meet there than real models have, and
// the apex still points up, towards every face.
TEST(Normals, ManySetsOfGroupsAtOneVertex) {
    const int segments = 80;
    MeshSnapshot mesh;
    mesh.hasSmoothingGroups = true;
    mesh.vertices.push_back({0, 0, 1});
    for (int i = 0; i < segments; ++i) {
        const double a = 2 * std::numbers::pi * i / segments;
        mesh.vertices.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0});
    }
    for (int i = 0; i < segments; ++i) {
        mesh.faces.push_back({0, 1 + i, 1 + (i + 1) % segments});
        mesh.smoothingGroups.push_back(1u | static_cast<uint32_t>(i + 1) << 1);
    }
    const MeshNormals normals = ComputeNormals(mesh, Welding::ByIndex);
    ExpectUnit(normals);
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const Vec apex = NormalAt(normals, f, 0);
        EXPECT_GT(apex[2], 0.9f) << "face " << f;
        // The face's own normal leans out towards its middle.
        const double a = 2 * std::numbers::pi * (static_cast<double>(f) + 0.5) / segments;
        EXPECT_GT(apex[0] * std::cos(a) + apex[1] * std::sin(a) + apex[2], 0) << "face " << f;
    }
}

// A degenerate face between smoothed neighbours shades like them.
TEST(Normals, DegenerateFaceTakesItsNeighboursNormal) {
    MeshSnapshot mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}};  // facing +z and +x; the last lies on an edge
    mesh.hasSmoothingGroups = true;
    mesh.smoothingGroups = {1, 1, 1};
    const MeshNormals normals = ComputeNormals(mesh, Welding::ByIndex);
    ExpectUnit(normals);
    // Vertex 2 (the last corner of the degenerate face) is shared by both
    // real faces, at right angles: the sum of +z and +x.
    const float h = 1 / std::sqrt(2.0f);
    ExpectNear(NormalAt(normals, 2, 2), {h, 0, h}, "degenerate face at the shared vertex");
    ExpectNear(NormalAt(normals, 2, 0), {0, 0, 1}, "degenerate face at a vertex of one face");
}

// A sum that has a direction but points away from the face: at the shared
// vertex, one face facing +z meets two facing -z, each with the same angle
// there, all in one group. The -z faces take the sum; the +z face keeps its
// own normal rather than be lit from behind.
TEST(Normals, SumPointingAwayFromTheFaceGivesItsOwnNormal) {
    MeshSnapshot mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}};
    mesh.faces = {{0, 1, 2}, {0, 1, 3}, {0, 3, 4}};  // facing +z, -z, -z; a right angle each at vertex 0
    mesh.hasSmoothingGroups = true;
    mesh.smoothingGroups = {1, 1, 1};
    for (Welding welding : {Welding::ByIndex, Welding::ByPosition}) {
        const MeshNormals normals = ComputeNormals(mesh, welding);
        ExpectUnit(normals);
        ExpectNear(NormalAt(normals, 0, 0), {0, 0, 1}, "the +z face where the sum points to -z");
        ExpectNear(NormalAt(normals, 1, 0), {0, 0, -1}, "a -z face at the same vertex");
        ExpectNear(NormalAt(normals, 2, 0), {0, 0, -1}, "the other -z face");
        // Vertex 1 is shared by a +z and a -z face alone: they cancel out.
        ExpectNear(NormalAt(normals, 0, 1), {0, 0, 1}, "the +z face where two faces cancel");
    }
}

}  // namespace
