// Vertex normals from smoothing groups, as the authoring tool that writes
// 3DS files draws them: one function for every output that shades or
// writes normals (the preview, OBJ, glTF).
//
// Each face corner gets the normalised sum of the normals of the faces
// that name the same vertex (by index) and whose smoothing-group mask
// shares a bit with this face's mask (so a face in groups 1 and 2 smooths
// with both, while faces of group 1 and of group 2 alone do not smooth with
// each other). Two faces with vertices of their own at the same place meet
// at a hard edge, even in one group; Welding::ByPosition counts every
// vertex at one position as one first, for files whose seams should be
// smooth. Each face counts with its angle at the vertex, so the result
// does not depend on how the surface was cut into triangles. A face in no
// group (mask 0, or a mesh without smoothing groups) keeps its own face
// normal. Faces that are degenerate, non-finite or name missing vertices
// add nothing around their vertices. A corner whose sum has no direction
// (faces cancelling out) or points away from its face gets the face's
// normal; a face without one gets its neighbours' sum, or failing that
// (0, 0, 1). Every normal is of unit length. Where more than 64 distinct
// sets of groups meet at one vertex (made-up files, never real models), a
// face there counts once per group it shares, which keeps the time linear
// in the faces.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/kit/scene_snapshot.h"

struct MeshNormals {
    std::vector<std::array<float, 3>> normals;  // distinct unit normals
    std::vector<uint32_t> corners;              // three per face: index into normals
    uint32_t Corner(size_t face, int corner) const { return corners[face * 3 + static_cast<size_t>(corner)]; }
};

// Which vertices faces smooth across: only those they share by index, or
// also every other vertex at the same position.
enum class Welding { ByIndex, ByPosition };

MeshNormals ComputeNormals(const MeshSnapshot& mesh, Welding welding);
