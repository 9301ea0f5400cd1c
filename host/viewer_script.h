// The viewer script of ruvhost's pages: three.js with its GLTFLoader and
// OrbitControls and host/viewer/viewer.js, bundled at build time by esbuild
// (host/viewer/) and defined in a generated source.
#pragma once

#include <cstddef>

extern const char kViewerScript[];
extern const size_t kViewerScriptSize;
