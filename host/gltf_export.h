// glTF 2.0 export: NAME.gltf with its NAME.bin, or one NAME.glb, for one
// imported file, written with tinygltf.
//
// One node and one glTF mesh per imported mesh that has faces (meshes
// without faces, such as cameras, are left out), with one primitive per
// material in order of first use. A primitive holds its own vertices: one
// per distinct pair of imported vertex and vertex normal among its faces
// (the normals of the smoothing groups, host/kit/normals.h), with positions
// as the module hands them over (its y is up, as in glTF), NORMAL, and
// TEXCOORD_0 when the mesh has a mapping coordinate for every vertex and
// all of them are finite (v is turned over: glTF's images start at the top
// row). Faces whose corners name missing vertices or vertices that are not
// finite are left out, since an accessor cannot hold them.
//
// Materials are PBR approximations of the 3DS colours (see gltf_export.cpp).
// A texture found beside the 3DS file (host/texture_files.h) that decodes is
// used as the base colour texture; one that is missing or does not decode is
// left out without an error. A .glb embeds every image, each file found
// once: the names that lead to one file share its image and texture. In a
// .gltf, an image in a format glTF does not take (BMP, TGA) is written as
// NAME-TEXTURE.png beside the .gltf, and a PNG or JPEG file is referenced
// where it was found, by a URI relative to the .gltf (result.outside counts
// those outside the .gltf's folder: the .gltf shows them only while both
// keep their places); or, with copyTextures, copied beside the .gltf
// (CopyTextureInto) and referenced there; or, with embedTextures, every
// image goes into NAME.bin, as in a .glb. With either, each file found is
// copied or embedded once.
//
// Memory: the export keeps a few dozen bytes per glTF object and the binary
// buffer, and writes the JSON out one object at a time (see
// gltf_export.cpp), in the very bytes tinygltf's whole-model writer gives.
#pragma once

#include <string>

#include "host/kit/normals.h"
#include "host/kit/scene_snapshot.h"
#include "host/texture_files.h"

struct GltfOptions {
    std::string sourceDirectory;  // where textures are looked for: the 3DS file's folder
    bool binary = false;          // one .glb instead of .gltf and .bin
    // The import's lookups in sourceDirectory, shared with the other
    // outputs; null: the export makes its own.
    TextureLookup* textures = nullptr;
    Welding welding = Welding::ByIndex;  // which vertices the normals smooth across (host/kit/normals.h)
    // A .gltf's PNG and JPEG textures: copied beside it, or (embedTextures,
    // which wins) put into NAME.bin with the other images; by default
    // referenced where they were found. A .glb embeds them in any case.
    bool copyTextures = false;
    bool embedTextures = false;
    std::string fileName;  // the .gltf's or .glb's name as the user gave it; "": NAME.gltf, NAME.glb
};

struct GltfResult {
    int meshes = 0;        // glTF meshes written
    int primitives = 0;    // over all meshes
    int skippedFaces = 0;  // faces with a missing or non-finite corner
    int textures = 0;      // images referenced or embedded (in a .glb, files embedded)
    // Textures a .gltf references outside its folder (a URI that climbs
    // out with ../, or an absolute one), and the first of them.
    int outside = 0;
    std::string firstOutside;
};

// The note for a .gltf at path whose result references textures outside its
// folder ("" when it references none): what moving it does, and the options
// that keep its textures with it.
std::string OutsideTexturesNote(const std::string& path, const GltfResult& result);

// Writes DIR/NAME.gltf and DIR/NAME.bin (or DIR/NAME.glb). On failure returns
// false and leaves a one-line reason in error.
bool WriteGltf(const SceneSnapshot& scene, const std::string& directory, const std::string& name,
               const GltfOptions& options, std::string& error, GltfResult* result = nullptr);
