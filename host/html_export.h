// One self-contained HTML page for one imported file: the model as a .glb
// (the glTF export's, base64 in the page), the viewer script that shows it
// and turns it with the mouse (three.js, bundled at build time:
// host/viewer/), and the tree's counts: one row per mesh (vertices, faces,
// mapping coordinates, smoothing groups), one per entry of each mesh's
// material list (the faces that use it), the totals and the warnings.
// Opening the page needs no network and no other file.
#pragma once

#include <string>
#include <vector>

#include "host/kit/normals.h"
#include "host/kit/scene_snapshot.h"
#include "host/texture_files.h"
#include "host/warnings.h"

struct HtmlOptions {
    std::string file;             // the 3DS file as given, the page's title
    std::string sourceDirectory;  // where textures are looked for: the 3DS file's folder
    // The import's lookups in sourceDirectory, shared with the other
    // outputs; null: the export makes its own.
    TextureLookup* textures = nullptr;
    const std::vector<Warning>* warnings = nullptr;  // listed on the page; null: none
    Welding welding = Welding::ByIndex;              // the glTF export's normals (host/kit/normals.h)
};

// Writes the page to path, replacing it. On failure returns false and
// leaves a one-line reason in error.
bool WriteHtml(const SceneSnapshot& scene, const std::string& path, const HtmlOptions& options, std::string& error);
