// Finding the image file behind a texture name. 3DS files store DOS names
// (upper case, sometimes with a DOS path), so a name is matched against the
// files of the 3DS file's folder without regard to case, and only its last
// path component counts. Used by every output that shows, names or warns
// about a texture: the preview, OBJ, glTF and the warnings.
#pragma once

#include <string>
#include <vector>

#include "host/image_io.h"

struct TextureFile {
    std::string name;                // as the material stores it
    std::string path;                // the file found; empty when none matched
    std::vector<std::string> tried;  // where it was looked for (any letter case)
    bool decodable = false;          // path holds an image that LoadImage reads
};

// The last component of a stored name: after the last '/', '\\' or ':'.
std::string TextureBaseName(const std::string& name);

// Looks for name in directory ("" means the current one). Reads the image
// only to tell whether it decodes; image, when given, receives it.
TextureFile FindTexture(const std::string& name, const std::string& directory, Image* image = nullptr);
