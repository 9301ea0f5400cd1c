// Wavefront OBJ export: NAME.obj and NAME.mtl for one imported file.
#pragma once

#include <string>

#include "host/kit/scene_snapshot.h"

struct ObjFiles {
    std::string obj;
    std::string mtl;
    int skippedFaces = 0;  // faces whose corners name missing vertices
};

// The texts of the two files; mtlFileName is what the obj's mtllib names.
ObjFiles FormatObj(const SceneSnapshot& scene, const std::string& mtlFileName);

// Writes DIR/NAME.obj and DIR/NAME.mtl. On failure returns false and leaves
// a one-line reason in error.
bool WriteObj(const SceneSnapshot& scene, const std::string& directory, const std::string& name, std::string& error);
