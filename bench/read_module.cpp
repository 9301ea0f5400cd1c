/*
 * Times the plug-in's Import over a stream, then counts the scene's meshes. Callers check Loaded
 * before Import, which goes straight to the factory.
 */
#include "bench/readers.h"
#include "host/kit/module_loader.h"

namespace bench {

struct ModuleReader::Impl {
    explicit Impl(const std::string& path) : module(path) {}
    ImportModule module;
};

ModuleReader::ModuleReader(const std::string& modulePath) : impl(std::make_unique<Impl>(modulePath)) {}
ModuleReader::~ModuleReader() = default;
bool ModuleReader::Loaded() const { return impl->module.factory() != nullptr; }

ReadResult ModuleReader::Import(ByteStream& stream, Stopwatch& watch) {
    ReadResult result;
    HostImporter* importer = impl->module.factory()->CreateImporter();
    if (!importer) return result;
    importer->AddRef();
    watch.Start();
    HostScene* scene = importer->Import(nullptr, &stream);
    watch.Stop();
    if (scene) {
        result.ok = true;
        result.meshes = scene->GetMeshCount();
        for (int32_t i = 0; i < result.meshes; ++i) {
            HostMesh* mesh = scene->GetMesh(i);
            result.vertices += mesh->GetVertexCount();
            result.faces += mesh->GetFaceCount();
        }
    }
    // No reference is taken on the scene, so the counting has to be done before the importer is
    // released. A null scene leaves ok false.
    importer->Release();
    return result;
}

}  // namespace bench
