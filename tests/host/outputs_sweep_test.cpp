// Every output of ruvhost over damaged files: each prefix of the fixtures
// and each byte set to a few values, imported through the module and read
// as ruvhost reads it. Run in the sanitizer build this shows that no input
// makes ruvhost read outside what the module hands over.
#include <gtest/gtest.h>

#include "host/chunk_walk.h"
#include "host/json_output.h"
#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"
#include "host/obj_export.h"
#include "host/preview.h"
#include "host/tree_printer.h"
#include "tests/host/host_fixtures.h"

namespace hosttest {
namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Imports file as ruvhost does and runs every output; checks that each
// output accounts for every mesh. Returns whether there was a scene.
bool ThroughEveryOutput(ImportModule& module, const Bytes& file) {
    HostImporter* importer = module.factory()->CreateImporter();
    importer->AddRef();
    MemoryStream stream(file);
    RecordingHost host;
    HostScene* scene = importer->Import(&host, &stream);
    ImportOutcome outcome;
    if (scene) {
        outcome.scene = ReadScene(scene, {});
        outcome.status = ImportOutcome::Status::Ok;
    }
    importer->Release();
    if (!scene) return false;

    const size_t meshes = outcome.scene.meshes.size();
    const std::string tree = FormatTree("f.3ds", outcome);
    EXPECT_EQ(Occurrences(tree, "\n  mesh "), meshes);
    const std::string json = FormatJson({FileResult{"f.3ds", outcome}}, true);
    EXPECT_EQ(Occurrences(json, "\"vertexCount\": "), meshes);
    const ObjFiles obj = FormatObj(outcome.scene, "f.mtl");
    EXPECT_EQ(Occurrences(obj.obj, "\no "), meshes);
    const Image picture = RenderPreview(outcome.scene, {}, 24, View::Iso);
    EXPECT_EQ(picture.rgb.size(), 24u * 24u * 3u);
    return true;
}

TEST(OutputsSweep, DamagedFixtures) {
    ImportModule module(IMPORT3DS_MODULE);
    ASSERT_NE(module.factory(), nullptr);
    const Bytes files[] = {TwoObjects(), OddCases(), FrontSquare("A.BMP")};
    size_t scenes = 0, variants = 0;
    for (const Bytes& whole : files) {
        for (size_t n = 0; n <= whole.size(); ++n) {
            SCOPED_TRACE("prefix " + std::to_string(n));
            ++variants;
            scenes += ThroughEveryOutput(module, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        }
        for (size_t at = 0; at < whole.size(); ++at) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0xFF}}) {
                SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
                Bytes damaged = whole;
                damaged[at] = value;
                ++variants;
                scenes += ThroughEveryOutput(module, damaged);
            }
        }
    }
    // Many of the damaged files still import, so the outputs were exercised.
    EXPECT_GT(scenes, variants / 4) << scenes << " of " << variants;
}

}  // namespace
}  // namespace hosttest
