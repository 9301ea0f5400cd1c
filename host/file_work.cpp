#include "host/file_work.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "host/chunk_walk.h"
#include "host/gltf_export.h"
#include "host/html_export.h"
#include "host/json_output.h"
#include "host/kit/file_stream.h"
#include "host/kit/scene_snapshot.h"
#include "host/obj_export.h"
#include "host/scene_facts.h"
#include "host/output_file.h"
#include "host/text_format.h"
#include "host/texture_files.h"
#include "host/tree_printer.h"
#include "host/warnings.h"

namespace fs = std::filesystem;

namespace {

std::string DirectoryOf(const std::string& file) {
    if (file == "-") return ".";
    std::string dir = fs::path(file).parent_path().string();
    return dir.empty() ? "." : dir;
}

// Makes sure the folder of path exists; false with a reason when it cannot.
bool MakeFolderFor(const std::string& path, std::string& error) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) error = "cannot create " + folder.string() + ": " + ec.message();
    return !ec;
}

// Reads the whole input; false with the system's reason when it cannot.
bool ReadAll(const std::string& file, std::vector<uint8_t>& data, std::string& error) {
    errno = 0;
    std::FILE* in = OpenInput(file);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.insert(data.end(), buffer, buffer + n);
    const bool ok = std::ferror(in) == 0;
    if (!ok) error = std::string("cannot read: ") + std::strerror(errno);
    CloseInput(in);
    return ok;
}

// The scene's bounds over its finite vertices; false when there are none.
bool SceneBounds(const SceneSnapshot& scene, float bounds[6]) {
    bool any = false;
    for (const MeshSnapshot& mesh : scene.meshes) {
        for (const Vertex& v : mesh.vertices) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                bounds[k] = any ? std::min(bounds[k], p[k]) : p[k];
                bounds[k + 3] = any ? std::max(bounds[k + 3], p[k]) : p[k];
            }
            any = true;
        }
    }
    return any;
}

// One line, whatever the file's name holds: its control bytes are escaped.
std::string SummaryLine(const std::string& file, const ImportOutcome& outcome, size_t warnings,
                        const SceneFacts* facts) {
    const std::string name = EscapeControlBytes(file);
    if (outcome.status != ImportOutcome::Status::Ok) return name + ": " + outcome.message + "\n";
    size_t vertices = 0, faces = 0;
    for (const MeshSnapshot& mesh : outcome.scene.meshes) {
        vertices += mesh.vertices.size();
        faces += mesh.faces.size();
    }
    float bounds[6];
    std::string where = SceneBounds(outcome.scene, bounds)
                            ? "bounds " + FormatTriple(bounds) + " to " + FormatTriple(bounds + 3)
                            : std::string("no bounds");
    // "empty": imported, but no mesh has a face.
    return name + (faces == 0 ? ": empty, " : ": ok, ") + Count(outcome.scene.meshes.size(), "mesh", "meshes") +
           (facts ? MeshKindCounts(*facts) : "") + ", " + Count(vertices, "vertex", "vertices") + ", " +
           Count(faces, "face", "faces") + ", " +
           Count(static_cast<size_t>(outcome.scene.materialCount), "material", "materials") +
           (facts ? UnusedMaterialCount(*facts) : "") + ", " + where + ", " + Count(warnings, "warning", "warnings") +
           "\n";
}

// Why an import gave no scene, in one line: what the chunk walk finds where
// the module reads, then how far the module read.
void ExplainFailure(ImportOutcome& outcome, const ChunkWalk& walk) {
    std::string reason = walk.importWouldFail ? walk.failure : std::string("the module gave no scene");
    const std::string prefix = "import failed: ";
    std::string rest = outcome.message.rfind(prefix, 0) == 0 ? outcome.message.substr(prefix.size()) : outcome.message;
    outcome.message = prefix + reason + "; " + rest;
}

// Room kept free for the unwinding after an allocation fails: destructors
// may allocate too (nlohmann's json frees a document through a stack of its
// own), and a throw from one would end the run. The first allocation that
// fails gives the room back and throws; each file's work takes it again.
void* reserve = nullptr;
constexpr size_t ReserveBytes = size_t{16} << 20;

void OnAllocationFailure() {
    if (reserve) {
        std::free(reserve);
        reserve = nullptr;
    }
    throw std::bad_alloc();
}

void KeepRoomToUnwind() {
    std::set_new_handler(OnAllocationFailure);
    if (!reserve) reserve = std::malloc(ReserveBytes);
}

// ImportOne's work; stage says what it is doing, for a report of running
// out of memory.
FileReport ImportStages(const Input& input, const Options& options, size_t inputCount, ImportModule& module,
                        const char*& stage) {
    FileReport report;
    const std::string& file = input.file;
    FileResult result{file, {}};
    ImportOutcome& outcome = result.outcome;
    std::vector<uint8_t> data;
    std::string readError;
    ChunkWalk walk;
    if (!ReadAll(file, data, readError)) {
        outcome.status = ImportOutcome::Status::Unreadable;
        outcome.message = readError;
    } else {
        stage = "walking its chunks";
        walk = WalkChunks(data);
        stage = "importing";
        outcome = ImportBytes(module.factory(), data);
        KeepRoomToUnwind();  // a failed new (std::nothrow) in the module gives it up too
        if (outcome.status == ImportOutcome::Status::Failed) ExplainFailure(outcome, walk);
    }
    std::vector<uint8_t>().swap(data);  // the scene holds what the outputs need

    if (outcome.status != ImportOutcome::Status::Ok) {
        report.err = file + ": " + outcome.message + "\n";
        report.status = outcome.status == ImportOutcome::Status::Failed ? ExitImportFailed : ExitError;
    } else {
        stage = "looking for warnings";
        if (outputStageProbe) outputStageProbe(file);
        NameMissingMaterials(outcome.scene, walk);
        result.facts = FindSceneFacts(outcome.scene, walk);
        // One set of texture lookups for the warnings and every output: the
        // folder is listed once and each image decoded once; the images are
        // kept only for the outputs that use them.
        TextureLookup textures(DirectoryOf(file),
                               !options.png.empty() || !options.gltfDir.empty() || !options.html.empty());
        result.warnings = FindWarnings(outcome.scene, walk, textures);
        stage = "writing the tree";
        if (options.tree) report.out = FormatTree(file, outcome, *result.warnings, &*result.facts);
        if (options.quiet)
            for (const Warning& w : *result.warnings) report.err += file + ": warning: " + w.message + "\n";
        auto fail = [&](const std::string& error) {
            report.err += "ruvhost: " + error + "\n";
            report.status = ExitError;
        };
        // Each output writer takes the scene, its folder, the name stem and
        // the 3DS file's folder (where textures are looked for).
        std::string error;
        // The folder and name stem of an export: the file asked for, or
        // NAME in the input's folder below the folder asked for.
        struct Place {
            std::string folder, stem, fileName;
        };
        auto placeOf = [&](const std::string& place, bool asFile) {
            if (!asFile) return Place{OutputDirectory(place, input), input.stem, ""};
            const fs::path path(place);
            return Place{path.has_parent_path() ? path.parent_path().string() : std::string("."), path.stem().string(),
                         path.filename().string()};
        };
        // The file of a picture or page: in a folder as NAME.EXT, else named
        // after the one asked for.
        auto pathOf = [&](const std::string& place, bool folder, const char* extension) {
            return folder ? (fs::path(OutputDirectory(place, input)) / (input.stem + extension)).string()
                          : PngPathFor(place, input, inputCount);
        };
        if (options.objStdout) {
            stage = "writing the OBJ";
            report.out = FormatObj(outcome.scene, "", {}, options.welding).obj;
        } else if (!options.objDir.empty()) {
            stage = "writing the OBJ";
            const Place place = placeOf(options.objDir, options.objFile);
            if (!MakeFolderFor((fs::path(place.folder) / place.stem).string(), error) ||
                !WriteObj(
                    outcome.scene, place.folder, place.stem,
                    ObjOptions{DirectoryOf(file), options.copyTextures, &textures, options.welding, place.fileName},
                    error))
                fail(error);
        }
        if (!options.gltfDir.empty()) {
            stage = "writing the glTF";
            const Place place = placeOf(options.gltfDir, options.gltfFile);
            GltfResult exported;
            if (!MakeFolderFor((fs::path(place.folder) / place.stem).string(), error) ||
                !WriteGltf(outcome.scene, place.folder, place.stem,
                           GltfOptions{DirectoryOf(file), options.glb, &textures, options.welding, options.copyTextures,
                                       options.embedTextures, place.fileName},
                           error, &exported))
                fail(error);
            const std::string note = OutsideTexturesNote(
                (fs::path(place.folder) / (place.fileName.empty() ? place.stem + ".gltf" : place.fileName)).string(),
                exported);
            if (!note.empty()) report.err += "ruvhost: note: " + note + "\n";
        }
        if (!options.png.empty()) {
            stage = "drawing the preview";
            const TextureImages images = LoadTextures(outcome.scene, textures);
            Image picture =
                RenderPreview(outcome.scene, images, options.size, options.view, options.up, options.welding);
            OutputFile out(pathOf(options.png, options.pngFolder, ".png"));
            if (!MakeFolderFor(out.path().string(), error))
                fail(error);
            else if (errno = 0; !WritePng(out.temp().string(), picture))
                fail((out.Fail(errno, error), error));
            else if (!out.Commit(error))
                fail(error);
        }
        if (!options.html.empty()) {
            stage = "writing the page";
            const std::string path = pathOf(options.html, options.htmlFolder, ".html");
            if (!MakeFolderFor(path, error) ||
                !WriteHtml(outcome.scene, path,
                           HtmlOptions{file, DirectoryOf(file), &textures, &*result.warnings, options.welding}, error))
                fail(error);
        }
    }
    stage = "writing the summary";
    if (options.summary)
        report.out = SummaryLine(file, outcome, result.warnings ? result.warnings->size() : 0,
                                 result.facts ? &*result.facts : nullptr);
    stage = "writing the JSON";
    if (options.json) report.json = FormatFileJson(result, options.full);
    return report;
}

// The report of a file that ran out of memory while at stage: a failed
// file, with what was being done, in every form the run prints.
FileReport OutOfMemory(const std::string& file, const std::string& stage, bool summary, bool json, bool full) {
    FileResult result{file, {}};
    result.outcome.status = ImportOutcome::Status::OutOfMemory;
    result.outcome.message = "not enough memory while " + stage;
    FileReport report;
    report.status = ExitImportFailed;
    report.err = file + ": " + result.outcome.message + "\n";
    if (summary) report.out = EscapeControlBytes(file) + ": " + result.outcome.message + "\n";
    if (json) report.json = FormatFileJson(result, full);
    return report;
}

}  // namespace

void (*outputStageProbe)(const std::string& file) = nullptr;

// Whatever runs out of memory fails this file alone: what it held is freed
// as the exception unwinds, and the run goes on with the next file.
FileReport ImportOne(const Input& input, const Options& options, size_t inputCount, ImportModule& module) {
    KeepRoomToUnwind();
    const char* stage = "reading the file";
    try {
        return ImportStages(input, options, inputCount, module, stage);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(input.file, stage, options.summary, options.json, options.full);
    }
}

FileReport ChunksOf(const Input& input) {
    KeepRoomToUnwind();
    const char* stage = "reading the file";
    try {
        FileReport report;
        std::vector<uint8_t> data;
        std::string error;
        if (!ReadAll(input.file, data, error)) {
            report.err = input.file + ": " + error + "\n";
            report.status = ExitError;
            return report;
        }
        stage = "walking its chunks";
        ChunkWalk walk = WalkChunks(data);
        std::vector<uint8_t>().swap(data);
        report.out = input.file + "\n" + walk.text;
        if (walk.importWouldFail) report.status = ExitImportFailed;
        return report;
    } catch (const std::bad_alloc&) {
        return OutOfMemory(input.file, stage, false, false, false);
    }
}
