// A host linked with a C++ runtime of its own (-static-libstdc++): its
// exceptions are not counted by the module's runtime. Its stream throws at
// one Read and then at every later one, so every chunk the module finishes
// while the first exception unwinds throws again. The process must live, and
// the first exception is the one that reaches the host, at every Read of a
// rich fixture.
#include <cstdio>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"

using namespace fixture;

int main() {
    ImportModule module(IMPORT3DS_MODULE);
    if (!module.factory()) {
        std::printf("cannot load %s\n", IMPORT3DS_MODULE);
        return 2;
    }
    const Bytes file = Main(Editor(
        Material(MaterialName("red"), Diffuse(ColourB(255, 0, 0)), TextureMap(MapFilename("red.png"))),
        Object("box", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}),
                              Faces({{0, 1, 2, 0}, {1, 3, 2, 0}}, FaceMaterial("red", {0, 1}), Smoothing({1, 2})),
                              MappingCoords({{0, 0}, {1, 0}, {0, 1}, {1, 1}})))));
    int64_t totalReads;
    {
        MemoryStream stream(file);
        RecordingHost host;
        HostImporter* importer = module.factory()->CreateImporter();
        importer->AddRef();
        importer->Import(&host, &stream);
        importer->Release();
        totalReads = stream.reads;
    }
    int passed = 0, failed = 0;
    for (int64_t at = 1; at <= totalReads; ++at) {
        MemoryStream stream(file);
        stream.throwAtRead = at;
        stream.keepThrowing = true;
        RecordingHost host;
        HostImporter* importer = module.factory()->CreateImporter();
        importer->AddRef();
        int64_t arrived = -1;
        try {
            importer->Import(&host, &stream);
        } catch (const HostStreamError& e) {
            arrived = e.readIndex;
        }
        importer->Release();
        // Past the main chunk's header, every open chunk tried its skip.
        const bool skipsTried = at <= 2 || stream.reads > at;
        if (arrived == at && skipsTried) {
            ++passed;
        } else {
            ++failed;
            std::printf("read %lld: exception of read %lld arrived, %lld reads\n", static_cast<long long>(at),
                        static_cast<long long>(arrived), static_cast<long long>(stream.reads));
        }
    }
    std::printf("foreign runtime host: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
