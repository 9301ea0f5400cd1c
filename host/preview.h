// The preview picture: a z-buffered software render of every mesh,
// orthographic, Lambert-shaded by a light at the eye, framed from the bounds.
#pragma once

#include <map>
#include <string>

#include "host/image_io.h"
#include "host/kit/scene_snapshot.h"

enum class View { Iso, Front, Back, Left, Right, Top, Bottom };

// Where nothing is drawn.
inline constexpr uint8_t PreviewBackground[3] = {40, 44, 52};
// Faces without a diffuse colour.
inline constexpr float PreviewDefaultColour[3] = {0.7f, 0.7f, 0.7f};

// Texture images by the file name a material gives, as the file stores it.
using TextureImages = std::map<std::string, Image>;

// Loads every texture the scene names from directory; names are matched
// without regard to case (the files store DOS names) and only the last path
// component counts. Names that match no readable image are left out.
TextureImages LoadTextures(const SceneSnapshot& scene, const std::string& directory);

Image RenderPreview(const SceneSnapshot& scene, const TextureImages& textures, int size, View view);
