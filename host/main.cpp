// ruvhost: plays the authoring application's part for the import module and
// shows what it makes of 3DS files: a readable tree, JSON, a one-line
// summary, OBJ, a preview picture, or the chunk tree of the file itself.
// Directories are walked for 3DS files; many files are shared out to worker
// processes (ruvhost itself, run on a share of the inputs), whose reports
// are printed in input order.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "host/chunk_walk.h"
#include "host/json_output.h"
#include "host/kit/file_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/scene_snapshot.h"
#include "host/gltf_export.h"
#include "host/obj_export.h"
#include "host/preview.h"
#include "host/text_format.h"
#include "host/texture_files.h"
#include "host/tree_printer.h"
#include "host/warnings.h"

#ifndef RUVHOST_VERSION
#define RUVHOST_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

enum ExitStatus { ExitOk = 0, ExitImportFailed = 1, ExitError = 2 };

struct Options {
    std::vector<std::string> files;
    std::string module;
    bool json = false;
    bool full = false;
    bool summary = false;
    std::string objDir;
    bool copyTextures = false;
    std::string gltfDir;
    bool glb = false;
    std::string png;
    int size = 512;
    View view = View::Iso;
    Up up = Up::Z;
    Welding welding = Welding::ByIndex;  // --weld: ByPosition
    bool chunks = false;
    int jobs = 0;             // 0: one per core
    std::string workerShare;  // "I/N" in a worker: inputs I, I + N, I + 2N ...
};

// One input after directories are walked: the file, and where its outputs
// go below each output folder (a relative folder and a name stem, chosen so
// that no two inputs of a run share them).
struct Input {
    std::string file;
    std::string subdirectory;  // "" or a relative folder, '/'-separated
    std::string stem;
};

// What one input gives, kept until it is printed in input order.
struct FileReport {
    int status = ExitOk;
    std::string out;   // the tree, the chunk tree or the summary line
    std::string err;   // error lines
    std::string json;  // the entry of "files", with --json
};

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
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
    explicit Progress(size_t fileCount) : total(fileCount), shown(fileCount > 1 && IsTerminal(stderr)) {}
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

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsThreeDsName(const fs::path& path) { return Lower(path.extension().string()) == ".3ds"; }

std::string DirectoryOf(const std::string& file) {
    if (file == "-") return ".";
    std::string dir = fs::path(file).parent_path().string();
    return dir.empty() ? "." : dir;
}

// The folder below root where input's outputs go.
std::string OutputDirectory(const std::string& root, const Input& input) {
    return input.subdirectory.empty() ? root : (fs::path(root) / input.subdirectory).string();
}

// With several inputs, each picture gets the input's name appended, in the
// input's folder below the picture's.
std::string PngPathFor(const std::string& png, const Input& input, size_t inputCount) {
    if (inputCount <= 1) return png;
    fs::path path(png);
    std::string extension = path.has_extension() ? path.extension().string() : ".png";
    fs::path folder = path.parent_path();
    if (!input.subdirectory.empty()) folder /= input.subdirectory;
    return (folder / (path.stem().string() + "-" + input.stem + extension)).string();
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

// The inputs of the run: files as given, directories walked for files
// named *.3ds in any letter case (sorted, each folder's files in name
// order). Names for outputs: a file's stem, a found file's path below its
// directory; where two inputs would share one (in any letter case), parent
// folders are added until they differ, then -2, -3 ...
std::vector<Input> ExpandInputs(const std::vector<std::string>& args, std::vector<std::string>& errors) {
    struct Candidate {
        Input input;
        std::vector<std::string> parts;  // the path's components, without the extension
        size_t used;                     // how many trailing parts name the output
        std::string file;                // the whole path, to tell the same file given twice
    };
    std::vector<Candidate> candidates;
    auto add = [&](const std::string& file, const fs::path& path, size_t used) {
        Candidate c{{file, "", ""}, {}, used, {}};
        fs::path named = path.parent_path() / path.stem();
        for (const fs::path& part : named)
            if (part != "/" && !part.empty() && part != "." && part != "..") c.parts.push_back(part.string());
        if (c.parts.empty()) c.parts.push_back("scene");
        c.file = Lower(path.string());
        c.used = std::min(std::max<size_t>(c.used, 1), c.parts.size());
        candidates.push_back(std::move(c));
    };
    for (const std::string& arg : args) {
        std::error_code ec;
        if (arg != "-" && fs::is_directory(arg, ec)) {
            std::vector<fs::path> found;
            fs::recursive_directory_iterator it(arg, fs::directory_options::skip_permission_denied, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code fileEc;
                if (it->is_regular_file(fileEc) && IsThreeDsName(it->path())) found.push_back(it->path());
            }
            if (ec) {
                errors.push_back(arg + ": cannot read the folder: " + ec.message());
                continue;
            }
            if (found.empty()) {
                errors.push_back(arg + ": no 3DS files in this folder");
                continue;
            }
            std::sort(found.begin(), found.end());
            for (const fs::path& path : found) {
                const fs::path below = path.lexically_relative(arg);
                add(path.string(), fs::absolute(path, ec).lexically_normal(),
                    static_cast<size_t>(std::distance(below.begin(), below.end())));
            }
        } else if (arg == "-") {
            add(arg, fs::path("stdin"), 1);
        } else {
            add(arg, fs::absolute(arg, ec).lexically_normal(), 1);
        }
    }

    auto key = [](const Candidate& c) {
        std::string k;
        for (size_t i = c.parts.size() - c.used; i < c.parts.size(); ++i) k += "/" + c.parts[i];
        return Lower(k);
    };
    for (bool widened = true; widened;) {
        widened = false;
        std::map<std::string, std::vector<size_t>> byKey;
        for (size_t i = 0; i < candidates.size(); ++i) byKey[key(candidates[i])].push_back(i);
        for (const auto& [k, members] : byKey) {
            if (members.size() < 2) continue;
            // Only paths that differ from another of the group can be told
            // apart by their folders; the same file twice gets a number.
            std::vector<size_t> widen;
            for (size_t i : members)
                for (size_t j : members)
                    if (candidates[i].file != candidates[j].file && candidates[i].used < candidates[i].parts.size()) {
                        widen.push_back(i);
                        break;
                    }
            for (size_t i : widen) ++candidates[i].used;
            widened = widened || !widen.empty();
        }
    }
    std::map<std::string, int> taken;
    std::vector<Input> inputs;
    for (Candidate& c : candidates) {
        std::string stem = c.parts.back();
        int& seen = taken[key(c)];
        if (++seen > 1) stem += "-" + std::to_string(seen);
        std::string folder;
        for (size_t i = c.parts.size() - c.used; i + 1 < c.parts.size(); ++i)
            folder += (folder.empty() ? "" : "/") + c.parts[i];
        c.input.subdirectory = folder;
        c.input.stem = stem;
        inputs.push_back(std::move(c.input));
    }
    return inputs;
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

FileReport ChunksOf(const Input& input) {
    FileReport report;
    std::vector<uint8_t> data;
    std::string error;
    if (!ReadAll(input.file, data, error)) {
        report.err = input.file + ": " + error + "\n";
        report.status = ExitError;
        return report;
    }
    ChunkWalk walk = WalkChunks(data);
    report.out = input.file + "\n" + walk.text;
    if (walk.importWouldFail) report.status = ExitImportFailed;
    return report;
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

std::string SummaryLine(const std::string& file, const ImportOutcome& outcome, size_t warnings) {
    if (outcome.status != ImportOutcome::Status::Ok) return file + ": " + outcome.message + "\n";
    size_t vertices = 0, faces = 0;
    for (const MeshSnapshot& mesh : outcome.scene.meshes) {
        vertices += mesh.vertices.size();
        faces += mesh.faces.size();
    }
    float bounds[6];
    std::string where = SceneBounds(outcome.scene, bounds)
                            ? "bounds " + FormatTriple(bounds) + " to " + FormatTriple(bounds + 3)
                            : std::string("no bounds");
    return file + ": ok, " + Count(outcome.scene.meshes.size(), "mesh", "meshes") + ", " +
           Count(vertices, "vertex", "vertices") + ", " + Count(faces, "face", "faces") + ", " +
           Count(static_cast<size_t>(outcome.scene.materialCount), "material", "materials") + ", " + where + ", " +
           Count(warnings, "warning", "warnings") + "\n";
}

// Why an import gave no scene, in one line: what the chunk walk finds where
// the module reads, then how far the module read.
void ExplainFailure(ImportOutcome& outcome, const ChunkWalk& walk) {
    std::string reason = walk.importWouldFail ? walk.failure : std::string("the module gave no scene");
    const std::string prefix = "import failed: ";
    std::string rest = outcome.message.rfind(prefix, 0) == 0 ? outcome.message.substr(prefix.size()) : outcome.message;
    outcome.message = prefix + reason + "; " + rest;
}

FileReport ImportOne(const Input& input, const Options& options, size_t inputCount, ImportModule& module) {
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
        walk = WalkChunks(data);
        outcome = ImportBytes(module.factory(), data);
        if (outcome.status == ImportOutcome::Status::Failed) ExplainFailure(outcome, walk);
    }

    if (outcome.status != ImportOutcome::Status::Ok) {
        report.err = file + ": " + outcome.message + "\n";
        report.status = outcome.status == ImportOutcome::Status::Failed ? ExitImportFailed : ExitError;
    } else {
        NameMissingMaterials(outcome.scene, walk);
        // One set of texture lookups for the warnings and every output: the
        // folder is listed once and each image decoded once; the images are
        // kept only for the outputs that use them.
        TextureLookup textures(DirectoryOf(file), !options.png.empty() || !options.gltfDir.empty());
        result.warnings = FindWarnings(outcome.scene, walk, textures);
        if (!options.json && !options.summary) report.out = FormatTree(file, outcome, *result.warnings);
        auto fail = [&](const std::string& error) {
            report.err += "ruvhost: " + error + "\n";
            report.status = ExitError;
        };
        // Each output writer takes the scene, its folder, the name stem and
        // the 3DS file's folder (where textures are looked for).
        std::string error;
        if (!options.objDir.empty()) {
            const std::string folder = OutputDirectory(options.objDir, input);
            if (!MakeFolderFor((fs::path(folder) / input.stem).string(), error) ||
                !WriteObj(outcome.scene, folder, input.stem,
                          ObjOptions{DirectoryOf(file), options.copyTextures, &textures, options.welding}, error))
                fail(error);
        }
        if (!options.gltfDir.empty()) {
            const std::string folder = OutputDirectory(options.gltfDir, input);
            if (!MakeFolderFor((fs::path(folder) / input.stem).string(), error) ||
                !WriteGltf(outcome.scene, folder, input.stem,
                           GltfOptions{DirectoryOf(file), options.glb, &textures, options.welding}, error))
                fail(error);
        }
        if (!options.png.empty()) {
            const TextureImages images = LoadTextures(outcome.scene, textures);
            Image picture =
                RenderPreview(outcome.scene, images, options.size, options.view, options.up, options.welding);
            std::string path = PngPathFor(options.png, input, inputCount);
            if (!MakeFolderFor(path, error))
                fail(error);
            else if (errno = 0; !WritePng(path, picture))
                fail("cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
        }
    }
    if (options.summary) report.out = SummaryLine(file, outcome, result.warnings ? result.warnings->size() : 0);
    if (options.json) report.json = FormatFileJson(result, options.full);
    return report;
}

// --- Worker processes ------------------------------------------------------
//
// A worker is ruvhost run with the same arguments and --worker-share I/N: it
// walks the same inputs, works on every Nth from I, and writes one record per
// input to its standard output: a header line "#ruvhost I STATUS A B C" and
// then A bytes of output, B of error lines and C of JSON.

void WriteRecord(size_t index, const FileReport& report) {
    std::string header = "#ruvhost " + std::to_string(index) + " " + std::to_string(report.status) + " " +
                         std::to_string(report.out.size()) + " " + std::to_string(report.err.size()) + " " +
                         std::to_string(report.json.size()) + "\n";
    Print(header + report.out + report.err + report.json);
}

#ifndef _WIN32
// Takes whole records off the front of buffer.
void TakeRecords(std::string& buffer, std::vector<FileReport>& reports, std::vector<bool>& done) {
    for (;;) {
        const size_t eol = buffer.find('\n');
        if (eol == std::string::npos) return;
        size_t index = 0, a = 0, b = 0, c = 0;
        int status = 0;
        // The header line alone: sscanf over the whole buffer would measure
        // all of it each time a piece of a long record comes in.
        const std::string header = buffer.substr(0, eol);
        if (std::sscanf(header.c_str(), "#ruvhost %zu %d %zu %zu %zu", &index, &status, &a, &b, &c) != 5 ||
            index >= reports.size()) {
            buffer.clear();  // not a record: nothing more can be trusted
            return;
        }
        if (buffer.size() < eol + 1 + a + b + c) return;
        FileReport& r = reports[index];
        r.status = status;
        r.out = buffer.substr(eol + 1, a);
        r.err = buffer.substr(eol + 1 + a, b);
        r.json = buffer.substr(eol + 1 + a + b, c);
        done[index] = true;
        buffer.erase(0, eol + 1 + a + b + c);
    }
}

// Runs the inputs in workers processes and hands each report to emit in
// input order, as soon as it and all before it are in. False when no
// worker could be started.
template <typename Emit>
bool RunWorkers(const std::vector<Input>& inputs, int workers, int argc, char** argv, Emit emit) {
    std::vector<FileReport> reports(inputs.size());
    std::vector<bool> done(inputs.size(), false);
    struct Worker {
        pid_t pid = -1;
        int fd = -1;
        std::string buffer;
    };
    std::vector<Worker> running;
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (pipe(fds) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> args(argv, argv + argc);
        args.push_back("--worker-share");
        args.push_back(std::to_string(w) + "/" + std::to_string(workers));
        std::vector<char*> raw;
        for (std::string& a : args) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            break;
        }
        running.push_back({pid, fds[0], {}});
    }
    if (running.size() != static_cast<size_t>(workers)) {
        for (Worker& w : running) {
            kill(w.pid, SIGTERM);
            close(w.fd);
            waitpid(w.pid, nullptr, 0);
        }
        return false;
    }

    size_t next = 0;  // the first report not yet handed on
    auto flush = [&]() {
        while (next < inputs.size() && done[next]) {
            emit(next, reports[next]);
            reports[next] = FileReport();
            ++next;
        }
    };
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        for (const Worker& w : running)
            if (w.fd >= 0) fds.push_back({w.fd, POLLIN, 0});
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (Worker& w : running) {
            if (w.fd < 0) continue;
            const auto it = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == w.fd; });
            if (it == fds.end() || it->revents == 0) continue;
            char chunk[65536];
            const ssize_t n = read(w.fd, chunk, sizeof chunk);
            if (n > 0) {
                w.buffer.append(chunk, static_cast<size_t>(n));
                TakeRecords(w.buffer, reports, done);
            } else if (n == 0 || errno != EINTR) {
                close(w.fd);
                w.fd = -1;
            }
        }
        flush();
    }
    for (Worker& w : running) {
        int status = 0;
        waitpid(w.pid, &status, 0);
    }
    // A worker that died leaves its inputs without a report.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (done[i]) continue;
        reports[i].status = ExitError;
        reports[i].err = inputs[i].file + ": not worked on: its worker process stopped early\n";
        done[i] = true;
    }
    flush();
    return true;
}
#endif

#ifndef _WIN32
int WorkerCount(const Options& options, const std::vector<Input>& inputs) {
    // Standard input can be read by one process only; a few files are
    // quicker without starting processes.
    if (!options.workerShare.empty() || inputs.size() < 4) return 1;
    for (const Input& input : inputs)
        if (input.file == "-") return 1;
    int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(jobs, 1, static_cast<int>(inputs.size()));
}
#endif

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
    auto work = [&](const Input& input) {
        return options.chunks ? ChunksOf(input) : ImportOne(input, options, inputs.size(), module);
    };

    // A worker reports each of its share and leaves the printing to the
    // process that started it.
    if (!options.workerShare.empty()) {
        size_t share = 0, shares = 1;
        if (std::sscanf(options.workerShare.c_str(), "%zu/%zu", &share, &shares) != 2 || shares == 0) return ExitError;
        for (size_t i = share; i < inputs.size(); i += shares) WriteRecord(i, work(inputs[i]));
        return ExitOk;
    }

    int status = ExitOk;
    std::vector<std::string> json;
    Progress progress(inputs.size());
    auto emit = [&](size_t index, const FileReport& report) {
        progress.Clear();
        Print(report.out);
        if (!report.err.empty()) {
            std::fwrite(report.err.data(), 1, report.err.size(), stderr);
            std::fflush(stderr);
        }
        if (options.json) json.push_back(report.json);
        status = std::max(status, report.status);
        if (index + 1 < inputs.size()) progress.Show(index + 1, inputs[index + 1].file);
    };
    bool ran = false;
#ifndef _WIN32
    if (const int workers = WorkerCount(options, inputs); workers > 1) {
        if (!inputs.empty()) progress.Show(0, inputs[0].file);
        ran = RunWorkers(inputs, workers, argc, argv, emit);
    }
#else
    (void)argc;
    (void)argv;
#endif
    if (!ran) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            progress.Show(i, inputs[i].file);
            FileReport report = work(inputs[i]);
            // No index: the next file's progress is shown above.
            emit(inputs.size(), report);
        }
    }
    progress.Clear();
    if (options.json) Print(JoinFileJson(json));
    return status;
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
    "  1  the module gave no scene for some file (with --chunks: a file the import would fail on)\n"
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
    app.add_flag("--copy-textures", options.copyTextures,
                 "with --obj: copy the texture files found into DIR and name the copies")
        ->needs(obj);
    auto* gltf =
        app.add_option("--gltf", options.gltfDir, "write DIR/NAME.gltf and DIR/NAME.bin (glTF 2.0) for each file");
    app.add_flag("--glb", options.glb, "with --gltf: write one binary DIR/NAME.glb instead")->needs(gltf);
    auto* png = app.add_option("--png", options.png, "write a preview picture (several files: FILE-NAME.png each)");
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
                return views.count(Lower(text)) ? std::string() : text + " is not a view; the views are " + viewNames;
            },
            "VIEW"))
        ->default_str("iso")
        ->needs(png);
    const std::map<std::string, Up> ups{{"z", Up::Z}, {"y", Up::Y}};
    std::string upText = "z";
    app.add_option("--up", upText, "with --png: the file's axis that points up: z (3DS, the default) or y")
        ->check(CLI::Validator(
            [&](std::string& text) {
                return ups.count(Lower(text)) ? std::string() : text + " is not an axis; the axes are y and z";
            },
            "AXIS"))
        ->default_str("z")
        ->needs(png);
    auto* weld = app.add_flag_callback(
        "--weld", [&] { options.welding = Welding::ByPosition; },
        "with --obj, --gltf or --png: smooth across vertices at one position as if they "
        "were one (by default only across vertices that faces share)");
    app.add_option("--jobs", options.jobs, "worker processes for many files (default: one per core; 1: none)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--worker-share", options.workerShare)->group("");  // set by ruvhost for its workers
    app.add_flag("--chunks", options.chunks, "print the chunk tree of each file instead of importing it")
        ->excludes(json)
        ->excludes(summary)
        ->excludes(obj)
        ->excludes(gltf)
        ->excludes(png);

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
    if (weld->count() > 0 && obj->empty() && gltf->empty() && png->empty()) {
        Error("--weld requires --obj, --gltf or --png (see ruvhost --help)");
        return ExitError;
    }
    options.view = views.at(Lower(viewText));
    options.up = ups.at(Lower(upText));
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
    int status = Run(options, inputs, argc, argv);
    return errors.empty() ? status : ExitError;
}
