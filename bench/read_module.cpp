/*
 * Runs imports through the loaded module and counts each scene outside the timed span. Import
 * takes a new importer per call, while ImportOnKeptImporter creates one on first use and holds it
 * until ReleaseKeptImporter or destruction. Both call through the factory, so Loaded must be true
 * first.
 */
#include "bench/readers.h"

#include "bench/buffer_stream.h"
#include "host/kit/module_loader.h"

namespace bench {

struct ModuleReader::Impl {
    explicit Impl(const std::string& path) : module(path) {}
    ~Impl() {
        // Runs before the module member is destroyed, so the importer goes while its module still
        // exists.
        if (kept) kept->Release();
    }
    ImportModule module;
    HostImporter* kept = nullptr;
};

namespace {

ReadResult Counted(HostScene* scene) {
    ReadResult result;
    if (!scene) return result;
    result.ok = true;
    result.meshes = scene->GetMeshCount();
    for (int32_t i = 0; i < result.meshes; ++i) {
        HostMesh* mesh = scene->GetMesh(i);
        result.vertices += mesh->GetVertexCount();
        result.faces += mesh->GetFaceCount();
    }
    return result;
}

}  // namespace

ModuleReader::ModuleReader(const std::string& modulePath) : impl(std::make_unique<Impl>(modulePath)) {}
ModuleReader::~ModuleReader() = default;
bool ModuleReader::Loaded() const { return impl->module.factory() != nullptr; }

ReadResult ModuleReader::Import(ByteStream& stream, Stopwatch& watch) {
    HostImporter* importer = impl->module.factory()->CreateImporter();
    if (!importer) return {};
    importer->AddRef();
    watch.Start();
    HostScene* scene = importer->Import(nullptr, &stream);
    watch.Stop();
    // Counted before the release, which ends the scene's life too.
    ReadResult result = Counted(scene);
    importer->Release();
    return result;
}

ReadResult ModuleReader::ImportOnKeptImporter(ByteStream& stream, Stopwatch& importWatch, Stopwatch& releaseWatch) {
    if (!impl->kept) {
        impl->kept = impl->module.factory()->CreateImporter();
        if (!impl->kept) return {};
        impl->kept->AddRef();
    }
    importWatch.Start();
    HostScene* scene = impl->kept->Import(nullptr, &stream);
    importWatch.Stop();
    // Must precede the second import, which frees this scene.
    ReadResult result = Counted(scene);
    // Tag 0x4D4D, then the little-endian length 6: a header with no content.
    static const uint8_t emptyMain[6] = {0x4D, 0x4D, 6, 0, 0, 0};
    BufferStream empty(emptyMain, sizeof emptyMain);
    releaseWatch.Start();
    impl->kept->Import(nullptr, &empty);
    releaseWatch.Stop();
    return result;
}

void ModuleReader::ReleaseKeptImporter() {
    if (impl->kept) impl->kept->Release();
    // Null makes the next kept import create a new importer and stops the destructor from
    // releasing this one twice.
    impl->kept = nullptr;
}

}  // namespace bench
