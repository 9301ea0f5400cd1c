// ruvhost: plays the authoring application's part for the import module and
// shows what it makes of 3DS files: a readable tree, JSON, a one-line
// summary, OBJ, glTF, a preview picture, or the chunk tree of the file
// itself. This file holds the options and hands the inputs to the batch
// (host/batch.h), which runs one file's work (host/file_work.h) on each.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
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
#include "host/output_file.h"
#include "host/text_format.h"

#ifndef RUVHOST_VERSION
// Stands in when the build defines no version; --version prints it.
#define RUVHOST_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

// Goes to stderr, so that standard output carries nothing but the requested output.
void Error(const std::string& text) { std::fprintf(stderr, "ruvhost: %s\n", text.c_str()); }

// Where an output option's path sends the output.
enum class Place { Folder, File, Stdout };

// A path is a folder when it ends with a slash or names a folder that
// exists; for the exports that write several files (OBJ, glTF), also when
// it does not end with one of their extensions (--obj out). Else a
// file; - is standard output.
Place PlaceOf(const std::string& path, const std::vector<std::string>& fileExtensions, bool otherNamesAreFolders) {
    if (path == "-") return Place::Stdout;
    // An empty path counts as a folder here; PlaceOutputs tests for it beforehand, where it means
    // the option was not given.
    const char last = path.empty() ? '/' : path.back();
#ifdef _WIN32
    if (last == '\\') return Place::Folder;
#endif
    // With an error code, is_directory answers false for a path it cannot examine instead of
    // throwing.
    std::error_code ec;
    // An existing folder wins over the extension: a folder named out.obj is a Folder, not a File.
    if (last == '/' || fs::is_directory(path, ec)) return Place::Folder;
    if (!otherNamesAreFolders) return Place::File;
    // Lower case makes CAR.OBJ a file like car.obj. For {".obj"}, the names out and v1.2 are both
    // folders, since ".2" is not in the list.
    const std::string extension = AsciiLower(fs::path(path).extension().string());
    return std::find(fileExtensions.begin(), fileExtensions.end(), extension) != fileExtensions.end() ? Place::File
                                                                                                      : Place::Folder;
}

// The extensions -o knows, for its usage errors and --help.
const char* const OutputKinds = ".obj, .gltf, .glb, .png, .html, .json (the JSON document) or .txt (the tree)";

// Turns -o FILE into the option of its kind; false with a usage error.
bool TakeOutput(const std::string& file, Options& options, std::string& error) {
    // Only the extension decides. The error string must be empty on entry, because the result is
    // read from it.
    const std::string extension = AsciiLower(fs::path(file).extension().string());
    auto into = [&](std::string& field, const char* option) {
        // A field that is already set means the long option was given too; the run stops instead
        // of letting one path replace the other.
        if (!field.empty()) error = "-o " + file + " and " + option + " both ask for that output; give one of them";
        field = file;
        return error.empty();
    };
    if (extension == ".obj") return into(options.objDir, "--obj");
    // Both glTF kinds share one field; PlaceOutputs later reads the extension again to choose
    // between text and binary.
    if (extension == ".gltf") return into(options.gltfDir, "--gltf");
    if (extension == ".glb") return into(options.gltfDir, "--gltf");
    if (extension == ".png") return into(options.png, "--png");
    if (extension == ".html" || extension == ".htm") return into(options.html, "--html");
    if (extension == ".json" || extension == ".txt") {
        if (extension == ".json" && options.summary)
            error = "-o " + file + " writes the JSON document: not with --summary";
        if (extension == ".txt" && options.json)
            error = "-o " + file + " writes the tree: not with --json (give FILE.json)";
        // Acts as if --json had been typed, which also satisfies the later check that --full has
        // its JSON document.
        if (extension == ".json") options.json = true;
        // Neither kind has a writer of its own: main sends standard output into this file.
        options.textFile = file;
        return error.empty();
    }
    error = "-o " + file + ": " +
            (extension.empty() ? std::string("no extension to tell the output") : extension + " is no output") +
            "; name a file ending in " + OutputKinds;
    return false;
}

// Sorts the output options into folders, files and standard output, and
// refuses what cannot be done for inputCount inputs; "" when all is well.
std::string PlaceOutputs(Options& options, size_t inputCount) {
    // Besides checking, this fills in the flags that MakeOutputFolders and the file work rely on
    // (objFile, gltfFile, pngFolder and so on), so it has to run before them.
    const std::string many = std::to_string(inputCount) + " inputs";
    if (!options.objDir.empty()) {
        const Place place = PlaceOf(options.objDir, {".obj"}, true);
        options.objFile = place == Place::File;
        options.objStdout = place == Place::Stdout;
        if (options.objFile && inputCount > 1)
            return "--obj " + options.objDir + " names one file, but the run has " + many +
                   ": give a folder (a name without .obj, or one ending in /)";
        if (options.objStdout && inputCount > 1)
            return "--obj - writes one file's OBJ to standard output, but the run has " + many;
        if (options.objStdout && (options.json || options.summary) && options.textFile.empty())
            return std::string("--obj - and ") + (options.json ? "--json" : "--summary") +
                   " would both write to standard output";
        // The copies need a folder beside the OBJ, and standard output has none.
        if (options.objStdout && options.copyTextures)
            return "--copy-textures copies next to the OBJ's file: not with --obj -";
    }
    if (!options.gltfDir.empty()) {
        const Place place = PlaceOf(options.gltfDir, {".gltf", ".glb"}, true);
        if (place == Place::Stdout) return "--gltf -: glTF is written to files (a .gltf with its .bin, or a .glb)";
        options.gltfFile = place == Place::File;
        if (options.gltfFile) {
            // For a named file the extension settles the kind: m.glb turns binary on without
            // --glb, while m.gltf together with --glb is refused. For a folder, --glb alone
            // decides and is left as it was.
            const bool binary = AsciiLower(fs::path(options.gltfDir).extension().string()) == ".glb";
            if (options.glb && !binary)
                return "--glb and --gltf " + options.gltfDir + " ask for two kinds: name a .glb, or drop --glb";
            options.glb = binary;
            if (inputCount > 1)
                return "--gltf " + options.gltfDir + " names one file, but the run has " + many +
                       ": give a folder (a name without .gltf or .glb, or one ending in /)";
        }
    }
    if (!options.png.empty()) {
        // With no extension list and false, whatever is not a folder is a file. Several inputs are
        // no error here, as each then gets its own FILE-NAME.png.
        const Place place = PlaceOf(options.png, {}, false);
        if (place == Place::Stdout) return "--png -: a picture is not written to standard output; name a file";
        options.pngFolder = place == Place::Folder;
    }
    if (!options.html.empty()) {
        const Place place = PlaceOf(options.html, {}, false);
        if (place == Place::Stdout) return "--html -: the page is not written to standard output; name a file";
        options.htmlFolder = place == Place::Folder;
        // Changes the option itself, so page becomes page.html for everything that follows.
        // Another extension is kept as given.
        if (!options.htmlFolder && !fs::path(options.html).has_extension()) options.html += ".html";
    }
    // The tree is the default, printed when nothing else claims standard output. --quiet drops it,
    // except when -o names a text file: -q -o car.txt still writes the tree.
    options.tree =
        !options.json && !options.summary && !options.objStdout && !(options.quiet && options.textFile.empty());
    return "";
}

// Makes the folders the outputs go in, once for the run; false with the
// reason when one cannot be made.
bool MakeOutputFolders(const Options& options, std::string& error) {
    // Relies on the file and folder flags set by PlaceOutputs; with a wrong flag, out/car.obj
    // would become a folder of that name.
    std::vector<fs::path> folders;
    auto add = [&](const std::string& path, bool folder) {
        if (path.empty() || path == "-") return;
        // For a file only its parent is needed: a/b/car.glb asks for a/b. A bare car.glb has an
        // empty parent, the current folder, and adds nothing.
        const fs::path place = folder ? fs::path(path) : fs::path(path).parent_path();
        if (!place.empty()) folders.push_back(place);
    };
    add(options.objDir, !options.objFile);
    add(options.gltfDir, !options.gltfFile);
    add(options.png, options.pngFolder);
    add(options.html, options.htmlFolder);
    add(options.textFile, false);
    for (const fs::path& folder : folders) {
        std::error_code ec;
        // Makes missing parents as well and reports no error for a folder that already exists.
        // After a failure, folders made earlier in the loop stay.
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

// Loads the module (not for --chunks) and runs the batch.
int Run(const Options& options, const std::vector<Input>& inputs, int argc, char** argv) {
    // Declared outside the branch so that it stays loaded for the whole batch; the callback below
    // uses it by reference.
    ImportModule module;
    if (!options.chunks) {
        // The two parts are joined as they are, so ExecutableDirectory has to end with a
        // separator. The sample's path in main counts on the same.
        std::string modulePath =
            options.module.empty() ? ExecutableDirectory() + DefaultModuleFileName() : options.module;
        if (!module.Load(modulePath)) {
            Error(module.error());
            return ExitError;
        }
    }
    // The values are matched by position: keep them in the order BatchSettings expects.
    const BatchSettings settings{options.json, options.jobs, options.workerShare, options.quiet};
    return RunBatch(inputs, settings, argc, argv, [&](const Input& input) {
        // With --chunks the module was never loaded, so that branch must not touch it.
        return options.chunks ? ChunksOf(input) : ImportOne(input, options, inputs.size(), module);
    });
}

// --size: a whole number of pixels, 16 to 8192.
std::string CheckSize(std::string& text) {
    // Digits only, because std::stoi would accept a sign, leading blanks or trailing text: "+64"
    // and "64px" are refused here.
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return text + " is not a whole number of pixels (16 to 8192)";
    // The length is tested first, so std::stoi sees at most 99999 and cannot overflow. "00064"
    // passes as 64, whereas "000064" is refused for its length.
    if (text.size() > 5 || std::stoi(text) < 16 || std::stoi(text) > 8192)
        return text + " pixels is outside 16 to 8192";
    return "";
}

// The footer of --help. It repeats the naming rules of PlaceOf and the exit statuses, so a change
// to either belongs here too.
const char* const ExitCodes =
    "Outputs: a name ending in the output's extension writes that file (one input; --obj out.obj writes\n"
    "out.obj and out.mtl, --gltf m.glb a binary glTF); a folder (one that exists, a name ending in /, or\n"
    "for --obj and --gltf a name without .obj, .gltf or .glb) takes NAME.EXT for each input. -o FILE\n"
    "writes the output its extension names. --obj - writes the OBJ alone to standard output.\n"
    "\n"
    "Examples:\n"
    "  ruvhost car.3ds                        the tree of car.3ds\n"
    "  ruvhost -o car.glb car.3ds             car.glb (also car.obj, car.gltf, car.png, car.html, car.json)\n"
    "  ruvhost --quiet --obj out/ models/     out/NAME.obj and NAME.mtl for each file below models/\n"
    "  ruvhost --png shot.png --size 1024 car.3ds\n"
    "  ruvhost --obj - car.3ds | less\n"
    "\n"
    "Exit status:\n"
    "  0  every file imported, also one without faces (status empty, a no-faces warning) (with --chunks:\n"
    "     every walk found the file importable)\n"
    "  1  the module gave no scene for some file (with --chunks: a file the import would fail on), or a file\n"
    "     could not be held in memory\n"
    "  2  a bad option, a missing or wrong module, a file or folder that cannot be read, an output\n"
    "     that cannot be written\n"
    "  128+N  stopped by signal N (SIGTERM 143, SIGINT 130, SIGHUP 129); no output is left half written\n"
    "Every file is worked on after a failure; the status is the worst one. See host/README.md.";

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Output is the same bytes on every platform: no CR added before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // Holds the defaults as well: the parser writes only the options that are given. Nothing is
    // checked across options until parsing is over.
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
    // The returned pointers are kept for the excludes calls, and some for count() after parsing.
    auto* json = app.add_flag("--json", options.json, "print one JSON document for the whole run instead of the tree");
    auto* full = app.add_flag("--full", options.full,
                              "with --json: add vertices, faces, mapping coordinates, smoothing groups "
                              "and per-face material indices");
    auto* summary = app.add_flag("--summary", options.summary,
                                 "print one line per file instead of the tree: status, counts, bounds, warnings")
                        ->excludes(json);
    auto* obj = app.add_option("--obj", options.objDir,
                               "write FILE.obj and its FILE.mtl (one input), or DIR/NAME.obj and DIR/NAME.mtl for "
                               "each file; - writes the OBJ alone to standard output")
                    ->type_name("FILE|DIR");
    auto* copyTextures =
        app.add_flag("--copy-textures", options.copyTextures,
                     "with --obj or --gltf: copy the texture files found beside the OBJ or .gltf and name the copies");
    auto* gltf = app.add_option("--gltf", options.gltfDir,
                                "write FILE.gltf with FILE.bin, or FILE.glb (one input), or DIR/NAME.gltf and "
                                "DIR/NAME.bin (glTF 2.0) for each file")
                     ->type_name("FILE|DIR");
    auto* glb = app.add_flag("--glb", options.glb, "with --gltf DIR: write one binary DIR/NAME.glb instead");
    auto* embedTextures = app.add_flag("--embed-textures", options.embedTextures,
                                       "with --gltf: put the textures into NAME.bin (a .glb holds them anyway)");
    auto* png = app.add_option("--png", options.png,
                               "write a preview picture (several files: FILE-NAME.png each; a folder: DIR/NAME.png)")
                    ->type_name("FILE|DIR");
    auto* html = app.add_option("--html", options.html,
                                "write a page that shows the model, turns it with the mouse and lists its "
                                "meshes and materials (several files: FILE-NAME.html each; a folder: DIR/NAME.html)")
                     ->type_name("FILE|DIR");
    // Kept apart from options, because its meaning depends on the extension, which TakeOutput
    // sorts out after parsing.
    std::string output;
    auto* outputOption = app.add_option("-o,--output", output,
                                        std::string("write FILE, the output its extension names: ") + OutputKinds +
                                            "; - is standard output")
                             ->type_name("FILE");
    auto* quiet = app.add_flag("-q,--quiet", options.quiet,
                               "print only problems (errors and warnings as FILE: warning: ...), not the tree")
                      ->excludes(json)
                      ->excludes(summary);
    auto* size =
        app.add_option("--size", options.size, "with --png: width and height of the preview in pixels, 16 to 8192")
            ->check(CLI::Validator(CheckSize, "16..8192"))
            ->capture_default_str();
    // The names are lower case, as every lookup lowers the user's text first. A std::map is
    // sorted, so the list built below reads "all, back, bottom, front, iso, left, right, top".
    const std::map<std::string, View> views{{"iso", View::Iso},       {"front", View::Front}, {"back", View::Back},
                                            {"left", View::Left},     {"right", View::Right}, {"top", View::Top},
                                            {"bottom", View::Bottom}, {"all", View::All}};
    std::string viewNames;
    for (const auto& [name, view] : views) viewNames += (viewNames.empty() ? "" : ", ") + name;
    // Starts with a valid name, so the lookup after parsing also works when --view is not given.
    std::string viewText = "iso";
    auto* view = app.add_option("--view", viewText, "with --png: where the preview looks from: " + viewNames)
                     ->check(CLI::Validator(
                         [&](std::string& text) {
                             // An empty string tells CLI11 that the value is accepted. The text
                             // itself keeps its spelling, such as Front, and is lowered again when
                             // it is looked up.
                             return views.count(AsciiLower(text)) ? std::string()
                                                                  : text + " is not a view; the views are " + viewNames;
                         },
                         "VIEW"))
                     ->default_str("iso");
    const std::map<std::string, Up> ups{{"z", Up::Z}, {"y", Up::Y}};
    // Like viewText: the default must be a key of its map.
    std::string upText = "z";
    auto* up =
        app.add_option("--up", upText, "with --png: the file's axis that points up: z (3DS, the default) or y")
            ->check(CLI::Validator(
                [&](std::string& text) {
                    return ups.count(AsciiLower(text)) ? std::string() : text + " is not an axis; the axes are y and z";
                },
                "AXIS"))
            ->default_str("z");
    // The callback runs only when the flag is given, so the default welding stays untouched
    // otherwise.
    auto* weld = app.add_flag_callback(
        "--weld", [&] { options.welding = Welding::ByPosition; },
        "with --obj, --gltf, --png or --html: smooth across vertices at one position as if they "
        "were one (by default only across vertices that faces share)");
    app.add_option("--jobs", options.jobs, "worker processes for many files (default: one per core; 1: none)")
        ->check(CLI::Range(1, 1024));
    // An empty group name keeps the option out of --help.
    app.add_option("--worker-share", options.workerShare)->group("");  // set by ruvhost for its workers
    auto* chunks =
        app.add_flag("--chunks", options.chunks, "print the chunk tree of each file instead of importing it");
    // This catches only options typed by name. An output requested through -o sets its field after
    // parsing and needs the separate test below.
    chunks->excludes(json)->excludes(summary)->excludes(obj)->excludes(gltf)->excludes(png)->excludes(html)->excludes(
        quiet);
    (void)outputOption;

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Returns ExitError instead of CLI11's own codes, to keep to the statuses listed in
        // --help.
        Error(std::string(e.what()) + " (see ruvhost --help)");
        return ExitError;
    }
    auto usage = [](const std::string& text) {
        Error(text + " (see ruvhost --help)");
        return ExitError;
    };
    std::string error;
    // Must come before the requirement checks, so that -o car.glb counts as --gltf for them. A
    // plain - changes nothing, as standard output is the default.
    if (!output.empty() && output != "-" && !TakeOutput(output, options, error)) return usage(error);
    // The named options were already refused by the parser, so only -o can have set these fields.
    // A .txt passes: the chunk tree then goes to that file.
    if (options.chunks && (!options.objDir.empty() || !options.gltfDir.empty() || !options.png.empty() ||
                           !options.html.empty() || options.json))
        return usage("-o " + output + " excludes --chunks");
    // What needs an output that -o can give.
    const std::pair<CLI::Option*, const std::string*> needs[] = {
        {full, nullptr},         {embedTextures, &options.gltfDir},
        {glb, &options.gltfDir}, {size, &options.png},
        {view, &options.png},    {up, &options.png}};
    // Runs parallel to needs: entry i names the option whose absence is reported for needs[i], so
    // both arrays must keep the same order and length.
    const char* const needed[] = {"--json", "--gltf", "--gltf", "--png", "--png", "--png"};
    for (size_t i = 0; i < std::size(needs); ++i) {
        // A null pointer in the table stands for the JSON flag, which is a bool and not a path.
        const bool given = needs[i].second ? !needs[i].second->empty() : options.json;
        // count() tells whether the option was typed; the value could not, since size, view and up
        // have defaults. --size 512 alone gives "--size requires --png", but with -o car.png it
        // passes.
        if (needs[i].first->count() > 0 && !given) return usage(needs[i].first->get_name() + " requires " + needed[i]);
    }
    // Either of two outputs will do, which the table cannot express; --weld is tested apart for
    // the same reason.
    if (copyTextures->count() > 0 && options.objDir.empty() && options.gltfDir.empty())
        return usage("--copy-textures requires --obj or --gltf");
    if (weld->count() > 0 && options.objDir.empty() && options.gltfDir.empty() && options.png.empty() &&
        options.html.empty())
        return usage("--weld requires --obj, --gltf, --png or --html");
    // at() finds its key: the text is either the default or has passed the validator with the same
    // lowering.
    options.view = views.at(AsciiLower(viewText));
    options.up = ups.at(AsciiLower(upText));
    if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
        Error("standard input (-) can be read only once (see ruvhost --help)");
        return ExitError;
    }

    // Without this a run without arguments would have nothing to do. The sample then goes through
    // the same steps as a named file.
    if (options.files.empty()) {
        std::string sample = ExecutableDirectory() + "sample/sample.3ds";
        if (!fs::exists(sample)) {
            Error("no file given, and the bundled sample is not at " + sample);
            return ExitError;
        }
        options.files.push_back(sample);
    }
    std::vector<std::string> errors;
    // Problems are collected in errors and do not stop the run: the inputs that were found are
    // still worked on, and the status is raised at the end.
    std::vector<Input> inputs = ExpandInputs(options.files, errors);
    // Needs the expanded count: one folder argument holding three files is three inputs, too many
    // for --obj out.obj.
    if (const std::string placing = PlaceOutputs(options, inputs.size()); !placing.empty()) return usage(placing);
    // The hidden --worker-share option is what marks a worker process.
    const bool worker = !options.workerShare.empty();
    // A worker leaves these to the process that started it.
    if (!worker)
        for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    // Set up before the first folder or temporary file is made, so that a signal during the output
    // work is already handled.
    StopOnSignals();
    if (!MakeOutputFolders(options, error)) {
        Error(error);
        return ExitError;
    }
    // -o FILE.json or FILE.txt: standard output goes to the file's
    // temporary, renamed into place when the run is done.
    std::optional<OutputFile> textFile;
    // A worker must leave its standard output alone: only the process that started it owns the
    // text file and renames it.
    if (!options.textFile.empty() && !worker) {
        textFile.emplace(options.textFile);
        // Cleared so that a failure which sets no errno is not reported with an older, unrelated
        // reason.
        errno = 0;
        // From here on everything printed to stdout lands in the temporary file, while errors
        // still reach stderr. Binary mode keeps LF line ends on Windows too.
        if (!std::freopen(textFile->temp().string().c_str(), "wb", stdout)) {
            textFile->Fail(errno, error);
            Error(error);
            return ExitError;
        }
    }
    int status = ExitError;
    try {
        status = Run(options, inputs, argc, argv);
    } catch (const std::bad_alloc&) {
        // Each file's own work fails that file alone; this is the run's.
        Error("not enough memory");
        // Returns before Commit, so the text file's final name is not given to an incomplete
        // document.
        return ExitError;
    }
    if (textFile) {
        errno = 0;
        // The flush comes first, because text still in the buffer has not met a full disk yet.
        // ferror then catches a write that failed earlier in the run, and PrintError one noted by
        // the printing code.
        const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || PrintError() != 0;
        // Saved before fclose, which may change errno. The printing code's own reason goes first,
        // being closer to the first failure.
        const int reason = PrintError() ? PrintError() : errno;
        // fclose stands on the left so that it runs even after a failure. It can fail by itself,
        // in which case errno is its own and the saved reason does not apply.
        if (std::fclose(stdout) != 0 || failed) {
            textFile->Fail(failed ? reason : errno, error);
            Error(error);
            return ExitError;
        }
        // Only after the close, when all text has left the buffer and no open handle can hinder
        // the rename. The batch status is not consulted: a run with failed files still delivers
        // its document.
        if (!textFile->Commit(error)) {
            Error(error);
            return ExitError;
        }
    }
    // An input that could not be expanded outranks the batch: even if each file found was imported
    // with status 0, the run ends with ExitError.
    return errors.empty() ? status : ExitError;
}
