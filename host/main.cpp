// ruvhost: plays the authoring application's part for the import module and
// shows what it makes of 3DS files: a readable tree, JSON, OBJ, a preview
// picture, or the chunk tree of the file itself.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "host/chunk_walk.h"
#include "host/json_output.h"
#include "host/kit/file_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/scene_snapshot.h"
#include "host/obj_export.h"
#include "host/preview.h"
#include "host/tree_printer.h"

namespace {

enum ExitStatus { ExitOk = 0, ExitImportFailed = 1, ExitError = 2 };

struct Options {
    std::vector<std::string> files;
    std::string module;
    bool json = false;
    bool full = false;
    std::string objDir;
    bool copyTextures = false;
    std::string png;
    int size = 512;
    View view = View::Iso;
    Up up = Up::Z;
    bool chunks = false;
};

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void Error(const std::string& text) { std::fprintf(stderr, "ruvhost: %s\n", text.c_str()); }

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Shows "[i/n] file" on one terminal line while several files are worked on.
class Progress {
public:
    explicit Progress(size_t fileCount) : total(fileCount), shown(fileCount > 1 && StderrIsTerminal()) {}
    void Show(size_t index, const std::string& file) {
        if (!shown) return;
        Clear();
        std::string text = "[" + std::to_string(index + 1) + "/" + std::to_string(total) + "] " + file;
        width = text.size();
        std::fprintf(stderr, "%s\r", text.c_str());
        std::fflush(stderr);
    }
    void Clear() {
        if (!shown || width == 0) return;
        std::fprintf(stderr, "%s\r", std::string(width, ' ').c_str());
        std::fflush(stderr);
        width = 0;
    }

private:
    size_t total;
    bool shown;
    size_t width = 0;
};

std::string StemOf(const std::string& file) {
    if (file == "-") return "stdin";
    std::string stem = std::filesystem::path(file).stem().string();
    return stem.empty() ? "scene" : stem;
}

std::string DirectoryOf(const std::string& file) {
    if (file == "-") return ".";
    std::string dir = std::filesystem::path(file).parent_path().string();
    return dir.empty() ? "." : dir;
}

// With several input files, each picture gets the input's name appended.
std::string PngPathFor(const std::string& png, const std::string& file, size_t fileCount) {
    if (fileCount <= 1) return png;
    std::filesystem::path path(png);
    std::string extension = path.has_extension() ? path.extension().string() : ".png";
    return (path.parent_path() / (path.stem().string() + "-" + StemOf(file) + extension)).string();
}

bool ReadAll(const std::string& file, std::vector<uint8_t>& data) {
    std::FILE* in = OpenInput(file);
    if (!in) return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.insert(data.end(), buffer, buffer + n);
    bool ok = std::ferror(in) == 0;
    CloseInput(in);
    return ok;
}

int RunChunks(const Options& options) {
    int status = ExitOk;
    for (const std::string& file : options.files) {
        std::vector<uint8_t> data;
        if (!ReadAll(file, data)) {
            Error(file + ": cannot read");
            status = std::max<int>(status, ExitError);
            continue;
        }
        ChunkWalk walk = WalkChunks(data);
        Print(file + "\n" + walk.text);
        if (walk.importWouldFail) status = std::max<int>(status, ExitImportFailed);
    }
    return status;
}

int RunImports(const Options& options) {
    std::string modulePath = options.module.empty() ? ExecutableDirectory() + DefaultModuleFileName() : options.module;
    ImportModule module;
    if (!module.Load(modulePath)) {
        Error(module.error());
        return ExitError;
    }

    int status = ExitOk;
    std::vector<FileResult> results;
    Progress progress(options.files.size());
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& file = options.files[i];
        progress.Show(i, file);
        FileResult result{file, ImportFile(module.factory(), file)};
        progress.Clear();
        const ImportOutcome& outcome = result.outcome;

        if (outcome.status != ImportOutcome::Status::Ok) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), outcome.message.c_str());
            status =
                std::max<int>(status, outcome.status == ImportOutcome::Status::Failed ? ExitImportFailed : ExitError);
        } else {
            if (!options.json) Print(FormatTree(file, outcome));
            std::string error;
            if (!options.objDir.empty() && !WriteObj(outcome.scene, options.objDir, StemOf(file),
                                                     ObjOptions{DirectoryOf(file), options.copyTextures}, error)) {
                Error(error);
                status = ExitError;
            }
            if (!options.png.empty()) {
                TextureImages textures = LoadTextures(outcome.scene, DirectoryOf(file));
                Image picture = RenderPreview(outcome.scene, textures, options.size, options.view, options.up);
                std::string path = PngPathFor(options.png, file, options.files.size());
                if (!WritePng(path, picture)) {
                    Error("cannot write " + path);
                    status = ExitError;
                }
            }
        }
        if (options.json) results.push_back(std::move(result));
    }
    if (options.json) Print(FormatJson(results, options.full));
    return status;
}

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
    app.add_option("files", options.files, "3DS files to import; - reads standard input (default: the bundled sample)");
    app.add_option("--module", options.module, "the import module to load (default: the one beside ruvhost)");
    auto* json = app.add_flag("--json", options.json, "print one JSON document for the whole run instead of the tree");
    app.add_flag("--full", options.full,
                 "with --json: add vertices, faces, mapping coordinates, smoothing groups "
                 "and per-face material indices")
        ->needs(json);
    auto* obj = app.add_option("--obj", options.objDir, "write DIR/NAME.obj and DIR/NAME.mtl for each file");
    app.add_flag("--copy-textures", options.copyTextures,
                 "with --obj: copy the texture files found into DIR and name the copies")
        ->needs(obj);
    auto* png = app.add_option("--png", options.png, "write a preview picture (several files: FILE-NAME.png each)");
    app.add_option("--size", options.size, "width and height of the preview in pixels")
        ->check(CLI::Range(16, 8192))
        ->capture_default_str();
    const std::map<std::string, View> views{{"iso", View::Iso},       {"front", View::Front}, {"back", View::Back},
                                            {"left", View::Left},     {"right", View::Right}, {"top", View::Top},
                                            {"bottom", View::Bottom}, {"all", View::All}};
    app.add_option("--view", options.view,
                   "direction the preview looks from: iso, front, back, left, right, top, bottom, "
                   "or all (four views on one sheet)")
        ->transform(CLI::CheckedTransformer(views, CLI::ignore_case))
        ->default_str("iso");
    const std::map<std::string, Up> ups{{"z", Up::Z}, {"y", Up::Y}};
    app.add_option("--up", options.up, "with --png: the file's axis that points up: z (3DS, the default) or y")
        ->transform(CLI::CheckedTransformer(ups, CLI::ignore_case))
        ->default_str("z")
        ->needs(png);
    app.add_flag("--chunks", options.chunks, "print the chunk tree of each file instead of importing it")
        ->excludes(json)
        ->excludes(obj)
        ->excludes(png);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Error(std::string(e.what()) + " (see ruvhost --help)");
        return ExitError;
    }

    if (options.files.empty()) {
        std::string sample = ExecutableDirectory() + "sample/sample.3ds";
        if (!std::filesystem::exists(sample)) {
            Error("no file given, and the bundled sample is not at " + sample);
            return ExitError;
        }
        options.files.push_back(sample);
    }
    return options.chunks ? RunChunks(options) : RunImports(options);
}
