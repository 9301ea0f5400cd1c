// The preview picture: a z-buffered software render of every mesh,
// orthographic, lit by a light at the eye, smooth where the smoothing groups
// say so (host/kit/normals.h), transparent materials blended over what lies
// behind them, framed on the vertices that faces draw.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/image_io.h"
#include "host/kit/normals.h"
#include "host/kit/scene_snapshot.h"
#include "host/texture_files.h"

// All: one sheet of four views (iso, front, right, top), each in a quarter,
// at one scale, named in its corner (from 64 pixels a quarter).
enum class View { Iso, Front, Back, Left, Right, Top, Bottom, All };

// Which of the file's axes points up. 3DS files are Z-up; models made for
// Y-up programs lie on their backs unless told.
enum class Up { Z, Y };

// Where nothing is drawn: a middle tone, on which black and white
// materials both show.
inline constexpr uint8_t PreviewBackground[3] = {96, 104, 120};
// Lines between the views of a sheet, and the views' names.
inline constexpr uint8_t PreviewSheetLine[3] = {64, 70, 80};
inline constexpr uint8_t PreviewSheetLabel[3] = {230, 232, 236};
// Faces without a diffuse colour.
inline constexpr float PreviewDefaultColour[3] = {0.7f, 0.7f, 0.7f};

// Texture images by the file name a material gives, as the file stores it;
// names that lead to one file share its image.
using TextureImages = std::map<std::string, std::shared_ptr<const Image>>;

// Loads every texture the scene names through textures (the lookups in the
// 3DS file's folder): names are matched without regard to case (the files
// store DOS names) and only the last path component counts. Names that
// match no readable image are left out.
TextureImages LoadTextures(const SceneSnapshot& scene, TextureLookup& textures);

// welding: which vertices the shading smooths across (host/kit/normals.h).
Image RenderPreview(const SceneSnapshot& scene, const TextureImages& textures, int size, View view, Up up = Up::Z,
                    Welding welding = Welding::ByIndex);
