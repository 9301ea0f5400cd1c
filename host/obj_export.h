// Wavefront OBJ export: NAME.obj and NAME.mtl for one imported file.
// Positions, mapping coordinates and the normals of the smoothing groups
// (host/kit/normals.h); one mtl entry per material, with the texture file
// found beside the 3DS file.
#pragma once

#include <map>
#include <string>

#include "host/kit/normals.h"
#include "host/kit/scene_snapshot.h"
#include "host/texture_files.h"

struct ObjFiles {
    std::string obj;
    std::string mtl;
    int skippedFaces = 0;  // faces whose corners name missing vertices
};

// What map_Kd says for each texture name as the material stores it; a name
// that is not listed is written as its last path component.
using ObjTexturePaths = std::map<std::string, std::string>;

// The texts of the two files; mtlFileName is what the obj's mtllib names.
ObjFiles FormatObj(const SceneSnapshot& scene, const std::string& mtlFileName, const ObjTexturePaths& texturePaths = {},
                   Welding welding = Welding::ByIndex);

struct ObjOptions {
    std::string sourceDirectory;  // where textures are looked for: the 3DS file's folder
    bool copyTextures = false;    // copy each texture found beside the OBJ and name the copy
    // The import's lookups in sourceDirectory, shared with the other
    // outputs; null: the export makes its own.
    TextureLookup* textures = nullptr;
    Welding welding = Welding::ByIndex;  // which vertices the normals smooth across (host/kit/normals.h)
    std::string fileName;                // the OBJ's name in DIR as the user gave it; "": NAME.obj
};

// Writes DIR/NAME.obj and DIR/NAME.mtl; map_Kd names each texture file found
// (host/texture_files.h) relative to DIR, or its copy in DIR. On failure
// returns false and leaves a one-line reason in error.
bool WriteObj(const SceneSnapshot& scene, const std::string& directory, const std::string& name,
              const ObjOptions& options, std::string& error);
