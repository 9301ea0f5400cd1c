// The batch side of ruvhost: the inputs of a run (folders walked for 3DS
// files), the names their outputs take, and the running of the work on each
// input, shared out to worker processes when there are enough, with the
// reports printed in input order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum ExitStatus { ExitOk = 0, ExitImportFailed = 1, ExitError = 2 };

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

// The inputs of the run: files as given, directories walked for files
// named *.3ds in any letter case. A folder that cannot be read or holds no
// 3DS file adds a line to errors.
std::vector<Input> ExpandInputs(const std::vector<std::string>& args, std::vector<std::string>& errors);

// The folder below root where input's outputs go.
std::string OutputDirectory(const std::string& root, const Input& input);

// Where input's picture goes when the run's is png: png itself for one
// input, else with the input's name appended, in the input's folder below
// the picture's.
std::string PngPathFor(const std::string& png, const Input& input, size_t inputCount);

// Makes SIGTERM, SIGINT and SIGHUP stop the run as RunBatch says (below);
// before any output is written. Nothing on Windows.
void StopOnSignals();

// The system's error number of the first write of the run's output (on
// standard output) that failed; 0 when none did.
int PrintError();

struct BatchSettings {
    bool json = false;        // print the reports' JSON entries as one document at the end
    int jobs = 0;             // worker processes; 0: one per core
    std::string workerShare;  // "I/N/PID" in a worker: inputs I, I + N, I + 2N ..., for process PID
    bool quiet = false;       // no progress line
};

// Runs work on every input and prints the reports in input order (output
// on stdout, error lines on stderr, then the JSON document); returns the
// worst status. A worker (settings.workerShare set) writes its records for
// the process that started it instead. argc and argv are the run's own,
// given again to the workers.
//
// SIGTERM, SIGINT or SIGHUP (unless ignored when ruvhost started) ends the
// run at once: the workers get the signal too and are waited for, the
// temporaries of outputs being written are removed (host/output_file.h),
// and the process exits with 128 + the signal. A worker whose parent ends
// any other way gets SIGTERM from the system.
int RunBatch(const std::vector<Input>& inputs, const BatchSettings& settings, int argc, char** argv,
             const std::function<FileReport(const Input&)>& work);
