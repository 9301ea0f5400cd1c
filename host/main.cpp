// ruvhost: plays the authoring application's part for the import module and
// shows what it makes of 3DS files: a readable tree, JSON, a one-line
// summary, OBJ, glTF, a preview picture, or the chunk tree of the file
// itself. This file holds the options and hands the inputs to the batch
// (host/batch.h), which runs one file's work (host/file_work.h) on each.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <CLI/CLI.hpp>

#include "host/batch.h"
#include "host/file_work.h"
#include "host/kit/module_loader.h"
#include "host/text_format.h"

#ifndef RUVHOST_VERSION
#define RUVHOST_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

void Error(const std::string& text) { std::fprintf(stderr, "ruvhost: %s\n", text.c_str()); }

// Loads the module (not for --chunks) and runs the batch.
int Run(const Options& options, const std::vector<Input>& inputs, int argc, char** argv) {
    ImportModule module;
    if (!options.chunks) {
        std::string modulePath =
            options.module.empty() ? ExecutableDirectory() + DefaultModuleFileName() : options.module;
        if (!module.Load(modulePath)) {
            Error(module.error());
            return ExitError;
        }
    }
    const BatchSettings settings{options.json, options.jobs, options.workerShare};
    return RunBatch(inputs, settings, argc, argv, [&](const Input& input) {
        return options.chunks ? ChunksOf(input) : ImportOne(input, options, inputs.size(), module);
    });
}

// --size: a whole number of pixels, 16 to 8192.
std::string CheckSize(std::string& text) {
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return text + " is not a whole number of pixels (16 to 8192)";
    if (text.size() > 5 || std::stoi(text) < 16 || std::stoi(text) > 8192)
        return text + " pixels is outside 16 to 8192";
    return "";
}

const char* const ExitCodes =
    "Exit status:\n"
    "  0  every file imported (with --chunks: every walk found the file importable)\n"
    "  1  the module gave no scene for some file (with --chunks: a file the import would fail on), or a file\n"
    "     could not be held in memory\n"
    "  2  a bad option, a missing or wrong module, a file or folder that cannot be read, an output\n"
    "     that cannot be written\n"
    "Every file is worked on after a failure; the status is the worst one. See host/README.md.";

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Output is the same bytes on every platform: no CR added before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Options options;
    CLI::App app{"Imports 3DS files through the import module and shows what it makes of them.", "ruvhost"};
    // Options are spelt --name on every system: on Windows too, a path such
    // as /models/car.3ds is a file, not a /x option.
    app.allow_windows_style_options(false);
    app.footer(ExitCodes);
    app.set_version_flag("--version", std::string("ruvhost ") + RUVHOST_VERSION + " (module interface version " +
                                          std::to_string(ExpectedRuvVersion) + ")");
    app.add_option("files", options.files,
                   "3DS files, or folders to search for *.3ds files; - reads standard input (default: the bundled "
                   "sample)");
    app.add_option("--module", options.module, "the import module to load (default: the one beside ruvhost)");
    auto* json = app.add_flag("--json", options.json, "print one JSON document for the whole run instead of the tree");
    app.add_flag("--full", options.full,
                 "with --json: add vertices, faces, mapping coordinates, smoothing groups "
                 "and per-face material indices")
        ->needs(json);
    auto* summary = app.add_flag("--summary", options.summary,
                                 "print one line per file instead of the tree: status, counts, bounds, warnings")
                        ->excludes(json);
    auto* obj = app.add_option("--obj", options.objDir, "write DIR/NAME.obj and DIR/NAME.mtl for each file");
    auto* copyTextures =
        app.add_flag("--copy-textures", options.copyTextures,
                     "with --obj or --gltf: copy the texture files found into DIR and name the copies");
    auto* gltf =
        app.add_option("--gltf", options.gltfDir, "write DIR/NAME.gltf and DIR/NAME.bin (glTF 2.0) for each file");
    app.add_flag("--glb", options.glb, "with --gltf: write one binary DIR/NAME.glb instead")->needs(gltf);
    app.add_flag("--embed-textures", options.embedTextures,
                 "with --gltf: put the textures into NAME.bin (a .glb holds them anyway)")
        ->needs(gltf);
    auto* png = app.add_option("--png", options.png, "write a preview picture (several files: FILE-NAME.png each)");
    auto* html = app.add_option("--html", options.html,
                                "write a page that shows the model, turns it with the mouse and lists its "
                                "meshes and materials (several files: FILE-NAME.html each)");
    app.add_option("--size", options.size, "with --png: width and height of the preview in pixels, 16 to 8192")
        ->check(CLI::Validator(CheckSize, "16..8192"))
        ->capture_default_str()
        ->needs(png);
    const std::map<std::string, View> views{{"iso", View::Iso},       {"front", View::Front}, {"back", View::Back},
                                            {"left", View::Left},     {"right", View::Right}, {"top", View::Top},
                                            {"bottom", View::Bottom}, {"all", View::All}};
    std::string viewNames;
    for (const auto& [name, view] : views) viewNames += (viewNames.empty() ? "" : ", ") + name;
    std::string viewText = "iso";
    app.add_option("--view", viewText, "with --png: where the preview looks from: " + viewNames)
        ->check(CLI::Validator(
            [&](std::string& text) {
                return views.count(AsciiLower(text)) ? std::string()
                                                     : text + " is not a view; the views are " + viewNames;
            },
            "VIEW"))
        ->default_str("iso")
        ->needs(png);
    const std::map<std::string, Up> ups{{"z", Up::Z}, {"y", Up::Y}};
    std::string upText = "z";
    app.add_option("--up", upText, "with --png: the file's axis that points up: z (3DS, the default) or y")
        ->check(CLI::Validator(
            [&](std::string& text) {
                return ups.count(AsciiLower(text)) ? std::string() : text + " is not an axis; the axes are y and z";
            },
            "AXIS"))
        ->default_str("z")
        ->needs(png);
    auto* weld = app.add_flag_callback(
        "--weld", [&] { options.welding = Welding::ByPosition; },
        "with --obj, --gltf, --png or --html: smooth across vertices at one position as if they "
        "were one (by default only across vertices that faces share)");
    app.add_option("--jobs", options.jobs, "worker processes for many files (default: one per core; 1: none)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--worker-share", options.workerShare)->group("");  // set by ruvhost for its workers
    app.add_flag("--chunks", options.chunks, "print the chunk tree of each file instead of importing it")
        ->excludes(json)
        ->excludes(summary)
        ->excludes(obj)
        ->excludes(gltf)
        ->excludes(png)
        ->excludes(html);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Error(std::string(e.what()) + " (see ruvhost --help)");
        return ExitError;
    }
    if (weld->count() > 0 && obj->empty() && gltf->empty() && png->empty() && html->empty()) {
        Error("--weld requires --obj, --gltf, --png or --html (see ruvhost --help)");
        return ExitError;
    }
    if (copyTextures->count() > 0 && obj->empty() && gltf->empty()) {
        Error("--copy-textures requires --obj or --gltf (see ruvhost --help)");
        return ExitError;
    }
    options.view = views.at(AsciiLower(viewText));
    options.up = ups.at(AsciiLower(upText));
    if (!options.html.empty() && !fs::path(options.html).has_extension()) options.html += ".html";
    if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
        Error("standard input (-) can be read only once (see ruvhost --help)");
        return ExitError;
    }

    if (options.files.empty()) {
        std::string sample = ExecutableDirectory() + "sample/sample.3ds";
        if (!fs::exists(sample)) {
            Error("no file given, and the bundled sample is not at " + sample);
            return ExitError;
        }
        options.files.push_back(sample);
    }
    std::vector<std::string> errors;
    std::vector<Input> inputs = ExpandInputs(options.files, errors);
    // A worker leaves these to the process that started it.
    if (options.workerShare.empty())
        for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    int status = ExitError;
    try {
        status = Run(options, inputs, argc, argv);
    } catch (const std::bad_alloc&) {
        // Each file's own work fails that file alone; this is the run's.
        Error("not enough memory");
        return ExitError;
    }
    return errors.empty() ? status : ExitError;
}
