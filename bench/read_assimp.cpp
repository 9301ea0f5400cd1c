/*
 * Times Assimp reading a 3DS file from memory or by path. The watch covers just the library call;
 * Summarise then counts the scene, which the importer owns and which is freed last.
 */
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "bench/readers.h"

namespace bench {
namespace {

// Assimp keeps one mesh per material of an object, so meshes exceed the
// file's objects; vertices are per face corner.
ReadResult Summarise(const aiScene* scene) {
    ReadResult result;
    if (!scene) return result;
    result.ok = true;
    result.meshes = scene->mNumMeshes;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        result.vertices += scene->mMeshes[i]->mNumVertices;
        result.faces += scene->mMeshes[i]->mNumFaces;
    }
    return result;
}

}  // namespace

struct AssimpReader::Impl {
    Assimp::Importer importer;
};

AssimpReader::AssimpReader() : impl(std::make_unique<Impl>()) {}
AssimpReader::~AssimpReader() = default;

ReadResult AssimpReader::FromMemory(const uint8_t* data, size_t size, Stopwatch& watch) {
    watch.Start();
    // Flags 0 ask for no post-processing; the hint stands in for the extension a buffer lacks.
    const aiScene* scene = impl->importer.ReadFileFromMemory(data, size, 0, "3ds");
    watch.Stop();
    ReadResult result = Summarise(scene);
    // Freed here, after counting, because the importer would otherwise drop the old scene inside
    // the next timed read.
    impl->importer.FreeScene();
    return result;
}

ReadResult AssimpReader::FromFile(const std::string& path, Stopwatch& watch) {
    watch.Start();
    const aiScene* scene = impl->importer.ReadFile(path, 0);
    watch.Stop();
    ReadResult result = Summarise(scene);
    impl->importer.FreeScene();
    return result;
}

}  // namespace bench
