// What an import leaves out or gets wrong without failing, found from
// ruvhost's own chunk walk and the imported scene (the module itself says
// nothing about these): keyframer instances it does not carry, textures
// that cannot be had, faces that name missing vertices or have no area,
// vertices that are not finite, face-material names that name no material,
// and a scene without any face.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/chunk_walk.h"
#include "host/kit/scene_snapshot.h"
#include "host/texture_files.h"

struct Warning {
    enum class Kind { NoFaces, Keyframer, Texture, FaceIndex, Degenerate, NonFinite, FaceMaterial };
    explicit Warning(Kind of, std::string text = "") : kind(of), message(std::move(text)) {}
    Kind kind;
    std::string message;  // one line, the names quoted as in the tree
    std::string mesh;     // the mesh it concerns (FaceIndex, Degenerate, NonFinite, FaceMaterial)
    int64_t count = 0;    // faces or vertices concerned; Keyframer: placements not imported; NoFaces: meshes
    // Texture: the material's and the texture's names, the file found
    // (empty when none) and where it was looked for. FaceMaterial: name is
    // the face-material name.
    std::string material, name, path;
    std::vector<std::string> tried;
    // Keyframer: object nodes, faces that the nodes place and faces
    // imported, and each object placed more than once with its placements.
    int64_t nodes = 0, facesPlaced = 0, facesImported = 0;
    std::vector<std::pair<std::string, int64_t>> objects;
};

// The name of a kind as JSON writes it: "keyframer", "texture",
// "face-index", "degenerate", "non-finite", "face-material", "no-faces".
const char* WarningKindName(Warning::Kind kind);

// Gives the not-found entries of the scene's material lists the
// face-material name that the file gave them (MaterialSnapshot::name),
// where the walk saw the same objects as the module.
void NameMissingMaterials(SceneSnapshot& scene, const ChunkWalk& walk);

// The warnings of one imported file. Texture names are looked up in the
// 3DS file's folder through textures, as the outputs look for them.
std::vector<Warning> FindWarnings(const SceneSnapshot& scene, const ChunkWalk& walk, TextureLookup& textures);
