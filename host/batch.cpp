#include "host/batch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>
#endif

#include "host/json_output.h"
#include "host/output_file.h"
#include "host/text_format.h"

namespace fs = std::filesystem;

namespace {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int printError = 0;  // errno of the first write to standard output that failed

void Print(const std::string& text) {
    errno = 0;
    if ((std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) && !printError)
        printError = errno ? errno : EIO;
}

// Shows "[i/n] file" on one terminal line while several files are worked on.
class Progress {
public:
    Progress(size_t fileCount, bool quiet) : total(fileCount), shown(!quiet && fileCount > 1 && IsTerminal(stderr)) {}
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

bool IsThreeDsName(const fs::path& path) { return AsciiLower(path.extension().string()) == ".3ds"; }

// --- Worker processes ------------------------------------------------------
//
// A worker is ruvhost run with the same arguments and --worker-share I/N: it
// walks the same inputs, works on every Nth from I, and writes one record per
// input to its standard output: a header line "#ruvhost I STATUS A B C" and
// then A bytes of output, B of error lines and C of JSON.

void WriteRecord(size_t index, const FileReport& report) {
    const std::string header = "#ruvhost " + std::to_string(index) + " " + std::to_string(report.status) + " " +
                               std::to_string(report.out.size()) + " " + std::to_string(report.err.size()) + " " +
                               std::to_string(report.json.size()) + "\n";
    // Piece by piece: a long report is not copied once more to be sent.
    for (const std::string* part : {&header, &report.out, &report.err, &report.json})
        std::fwrite(part->data(), 1, part->size(), stdout);
    std::fflush(stdout);
}

// --- Stopping -----------------------------------------------------------------
//
// The signals that stop a run end it at once, wherever it is: the handler
// hands the signal on to the workers and waits for them (both safe in a
// handler), removes the temporaries of the outputs this process is writing,
// and exits. The table of workers is changed only with these signals
// blocked.

#ifndef _WIN32
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kMaxWorkers = 1024;
volatile pid_t workerIds[kMaxWorkers];

void OnStop(int signal) {
    for (size_t i = 0; i < kMaxWorkers; ++i)
        if (workerIds[i] > 0) kill(workerIds[i], signal);
    for (size_t i = 0; i < kMaxWorkers; ++i)
        if (workerIds[i] > 0) waitpid(workerIds[i], nullptr, 0);
    RemoveTemporaries();
    _exit(128 + signal);
}

void InstallStopHandlers() {
    for (int signal : kStopSignals) {
        struct sigaction action {};
        // A signal ignored when ruvhost started (nohup's SIGHUP) stays so.
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = OnStop;
        sigfillset(&action.sa_mask);  // one stop at a time
        sigaction(signal, &action, nullptr);
    }
}

// Blocks the stop signals while it lives: the table of workers is being
// changed.
class StopsHeld {
public:
    StopsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kStopSignals) sigaddset(&set, signal);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~StopsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t old;
};

// A worker ends with the process that started it (parent): the system
// sends it SIGTERM when that process is gone, and one already gone before
// this was asked for (its id is no longer this process's parent) ends it
// here.
void EndWithParent(pid_t parent) {
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (parent > 0 && getppid() != parent) _exit(128 + SIGTERM);
}
#endif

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

// Why a worker process ended, from its wait status.
std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "killed by signal " + std::to_string(signal) + (name ? std::string(": ") + name : std::string());
    }
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "wait status " + std::to_string(status);
}

// A worker process on the inputs first, first + step ... of the run.
struct Worker {
    size_t first = 0;  // the first input of its share not yet reported
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
    size_t slot = 0;  // its place in workerIds
};

// Waits for the worker's end and takes it off the table of workers.
int Reap(Worker& worker) {
    int status = 0;
    StopsHeld held;
    waitpid(worker.pid, &status, 0);
    workerIds[worker.slot] = 0;
    return status;
}

// Starts ruvhost on the inputs first, first + step ... with the run's own
// arguments; false when it cannot be started.
bool StartWorker(size_t first, size_t step, int argc, char** argv, Worker& worker) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The worker starts with the stop signals at their defaults and
    // unblocked; it sets its own handlers.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int signal : kStopSignals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&stops, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args(argv, argv + argc);
    args.push_back("--worker-share");
    args.push_back(std::to_string(first) + "/" + std::to_string(step) + "/" + std::to_string(getpid()));
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    int spawned = 0;
    {
        // A stop between the start and the table would miss this worker.
        StopsHeld held;
        spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, raw.data(), environ);
        if (spawned == 0) workerIds[worker.slot] = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    worker = Worker{first, pid, fds[0], {}, worker.slot};
    return true;
}

// Runs the inputs in workers processes and hands each report to emit in
// input order, as soon as it and all before it are in. A worker that stops
// before its share is done (killed, out of memory) fails the input it was
// on, and a new one takes the rest of its share. False when no worker
// could be started.
template <typename Emit>
bool RunWorkers(const std::vector<Input>& inputs, int workers, int argc, char** argv, Emit emit) {
    std::vector<FileReport> reports(inputs.size());
    std::vector<bool> done(inputs.size(), false);
    const size_t step = static_cast<size_t>(workers);
    std::vector<Worker> running(step);
    for (size_t w = 0; w < step; ++w) {
        running[w].slot = w;
        if (StartWorker(w, step, argc, argv, running[w])) continue;
        for (size_t k = 0; k < w; ++k) {
            kill(running[k].pid, SIGTERM);
            close(running[k].fd);
            Reap(running[k]);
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
    auto lose = [&](size_t i) {
        reports[i].status = ExitError;
        reports[i].err = inputs[i].file + ": not worked on: its worker process stopped early\n";
        done[i] = true;
    };
    // Called when a worker's output ends: the inputs of its share that have
    // no report are the one it was on and those after it.
    auto finish = [&](Worker& w) {
        close(w.fd);
        w.fd = -1;
        const int status = Reap(w);
        while (w.first < inputs.size() && done[w.first]) w.first += step;
        if (w.first >= inputs.size()) return;
        reports[w.first].status = ExitError;
        reports[w.first].err =
            inputs[w.first].file + ": its worker process stopped while working on it (" + HowItEnded(status) + ")\n";
        done[w.first] = true;
        if (w.first + step < inputs.size() && StartWorker(w.first + step, step, argc, argv, w)) return;
        for (size_t i = w.first + step; i < inputs.size(); i += step) lose(i);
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
                finish(w);
            }
        }
        flush();
    }
    // Only when poll fails: what is left is lost.
    for (Worker& w : running) {
        if (w.fd < 0) continue;
        close(w.fd);
        Reap(w);
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!done[i]) lose(i);
    flush();
    return true;
}
#endif

#ifndef _WIN32
int WorkerCount(const BatchSettings& settings, const std::vector<Input>& inputs) {
    // Standard input can be read by one process only; a few files are
    // quicker without starting processes.
    if (!settings.workerShare.empty() || inputs.size() < 4) return 1;
    for (const Input& input : inputs)
        if (input.file == "-") return 1;
    int jobs = settings.jobs > 0 ? settings.jobs : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(jobs, 1, static_cast<int>(std::min(inputs.size(), kMaxWorkers)));
}
#endif

}  // namespace

int PrintError() { return printError; }

void StopOnSignals() {
#ifndef _WIN32
    InstallStopHandlers();
#endif
}

std::string OutputDirectory(const std::string& root, const Input& input) {
    return input.subdirectory.empty() ? root : (fs::path(root) / input.subdirectory).string();
}

std::string PngPathFor(const std::string& png, const Input& input, size_t inputCount) {
    if (inputCount <= 1) return png;
    fs::path path(png);
    std::string extension = path.has_extension() ? path.extension().string() : ".png";
    fs::path folder = path.parent_path();
    if (!input.subdirectory.empty()) folder /= input.subdirectory;
    return (folder / (path.stem().string() + "-" + input.stem + extension)).string();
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
        c.file = AsciiLower(path.string());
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
        return AsciiLower(k);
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

int RunBatch(const std::vector<Input>& inputs, const BatchSettings& settings, int argc, char** argv,
             const std::function<FileReport(const Input&)>& work) {
    // A worker reports each of its share and leaves the printing to the
    // process that started it.
    if (!settings.workerShare.empty()) {
        size_t share = 0, shares = 1;
        long parent = 0;
        if (std::sscanf(settings.workerShare.c_str(), "%zu/%zu/%ld", &share, &shares, &parent) != 3 || shares == 0)
            return ExitError;
#ifndef _WIN32
        EndWithParent(static_cast<pid_t>(parent));
#endif
        for (size_t i = share; i < inputs.size(); i += shares) WriteRecord(i, work(inputs[i]));
        return ExitOk;
    }

    int status = ExitOk;
    size_t jsonEntries = 0;  // the document is printed entry by entry
    Progress progress(inputs.size(), settings.quiet);
    auto emit = [&](size_t index, const FileReport& report) {
        progress.Clear();
        Print(report.out);
        if (!report.err.empty()) {
            std::fwrite(report.err.data(), 1, report.err.size(), stderr);
            std::fflush(stderr);
        }
        if (settings.json) {
            Print(FileJsonBefore(jsonEntries++));
            Print(report.json);
        }
        status = std::max(status, report.status);
        if (index + 1 < inputs.size()) progress.Show(index + 1, inputs[index + 1].file);
    };
    bool ran = false;
#ifndef _WIN32
    if (const int workers = WorkerCount(settings, inputs); workers > 1) {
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
    if (settings.json) Print(FileJsonEnd(jsonEntries));
    return status;
}
