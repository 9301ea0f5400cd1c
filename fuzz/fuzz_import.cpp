// libFuzzer target: the bytes are a 3DS file handed to the importer as a
// host hands it over. Factory, CreateImporter, AddRef, Import over a
// forward-only stream with a texture service, then everything a host can
// read; a second import of the same bytes on the same importer while the
// host keeps the first scene; release. Any broken interface promise aborts,
// and the sanitizers catch the rest.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/kit/memory_stream.h"
#include "host/kit/recording_host.h"
#include "host/kit/scene_check.h"
#include "model/mesh.h"
#include "platform/host/interfaces.h"

extern "C" ImporterFactory* StaticRuvFactory;

namespace {

hostread::UncountedLengths Lengths(HostMesh* host) {
    // The one look behind the interface: the lengths it does not give.
    auto* mesh = static_cast<import3ds::Mesh*>(host);
    return {mesh->smoothingGroups.count, mesh->faceMaterials.count};
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "import3ds_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(what, "");
}

// The stream's contract: every Read asks for at least one byte.
bool AskedForBytes(const MemoryStream& stream) {
    return std::none_of(stream.counts.begin(), stream.counts.end(), [](int32_t count) { return count < 1; });
}

void CheckReading(const hostread::Reading& reading, const char* when) {
    if (!reading.problems.empty()) Fail(when, reading.problems.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImporterFactory* factory = StaticRuvFactory;
    HostImporter* importer = factory->CreateImporter();
    Check(importer != nullptr, "CreateImporter gave null");
    Check(importer->AddRef() == 1, "first AddRef");

    // Handles 1000, 1001 ..., one per call; the names are read, not kept.
    RecordingHost host({.firstHandle = 1000, .recordNames = false});
    hostread::HandleCheck handedOut = [&](int32_t h) { return host.HandedOut(h); };

    const std::vector<uint8_t> bytes(data, data + size);
    MemoryStream first(bytes);
    HostScene* scene = importer->Import(&host, &first);
    Check(AskedForBytes(first), "Read asked for fewer than one byte");
    hostread::Reading firstReading;
    if (scene) {
        firstReading = hostread::ReadScene(scene, Lengths, handedOut);
        CheckReading(firstReading, "first import");
        // The host keeps the first scene across the second import.
        scene->AddRef();
    }

    MemoryStream second(bytes);
    HostScene* again = importer->Import(&host, &second);
    Check((again == nullptr) == (scene == nullptr), "the second import of the same bytes ends differently");
    Check(second.position == first.position, "the second import read a different amount");
    if (again) {
        Check(again != scene, "the second import returned the first scene");
        hostread::Reading secondReading = hostread::ReadScene(again, Lengths, handedOut);
        CheckReading(secondReading, "second import");
        if (secondReading.geometry != firstReading.geometry)
            Fail("the second import read other geometry", secondReading.geometry);
    }
    if (scene) {
        // Still whole, materials included: the importer keeps every material.
        hostread::Reading kept = hostread::ReadScene(scene, Lengths, handedOut);
        CheckReading(kept, "kept scene");
        if (kept.summary != firstReading.summary) Fail("the kept scene changed", kept.summary);
        Check(scene->Release() == 0, "the host's reference on the kept scene was not the last");
    }
    Check(importer->Release() == 0, "last Release");
    return 0;
}
