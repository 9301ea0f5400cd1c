// What ruvhost's own chunk walk tells of an imported scene beyond what the
// module hands over: which of its meshes are lights, cameras or objects
// without geometry (the module gives every object a mesh), and the
// materials the file defines that no face uses (the module hands over only
// the materials of the meshes' lists). The scene itself is left as the
// module gave it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/chunk_walk.h"
#include "host/kit/scene_snapshot.h"

// The coordinates every output shows, in the file's terms: the module hands
// over the host's frame, y up, the file's point (x, y, z) as (x, z, -y).
inline constexpr const char* CoordinateFrame = "y up, the file's (x, y, z) as (x, z, -y)";

enum class MeshKind {
    Mesh,    // an object with a triangle mesh (or one the walk could not match)
    Light,   // an object holding a light and no geometry
    Camera,  // an object holding a camera and no geometry
    Empty,   // an object holding neither geometry, a light nor a camera
};

// "mesh", "light", "camera", "empty": the names the JSON writes.
const char* MeshKindName(MeshKind kind);

struct SceneFacts {
    std::vector<MeshKind> kinds;                  // one per mesh of the scene, in its order
    size_t lights = 0, cameras = 0, empties = 0;  // meshes of each kind but Mesh
    // The material blocks the module reads that no face uses, in file order:
    // no face-material chunk found them (none names them, or names them
    // before they are defined, or after another material took the name), or
    // they have no name and the module drops them.
    std::vector<WalkedMaterial> unusedMaterials;
};

// The facts of scene, from the walk of the same file. A mesh is told apart
// only where the walk saw the same object, under the same name, at the same
// place in the list, and the mesh holds nothing; unused materials are listed
// only when the materials the walk finds used are as many as the scene's.
SceneFacts FindSceneFacts(const SceneSnapshot& scene, const ChunkWalk& walk);

// The scene has no face in any mesh (or no mesh at all).
bool HasNoFaces(const SceneSnapshot& scene);

// ", 1 camera" style parts of a total: "4 meshes (1 light, 1 camera)" and
// the unused materials (", 14 unused materials"), each empty when there is
// nothing to count.
std::string MeshKindCounts(const SceneFacts& facts);
std::string UnusedMaterialCount(const SceneFacts& facts);
