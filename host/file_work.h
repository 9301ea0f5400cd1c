// One file's work in ruvhost: read it, then import it through the module
// and write what the options ask for (the tree, the summary line, the JSON
// entry, OBJ, glTF, the preview), or walk its chunks. The batch (host/batch.h)
// runs this on each input.
#pragma once

#include <string>
#include <vector>

#include "host/batch.h"
#include "host/kit/module_loader.h"
#include "host/kit/normals.h"
#include "host/preview.h"

struct Options {
    std::vector<std::string> files;
    std::string module;
    bool json = false;
    bool full = false;
    bool summary = false;
    // Where each output goes: a folder (NAME.EXT in it, or in the input's
    // folder below it), or with the flag, the file itself (one input), or
    // with --obj -, standard output.
    std::string objDir;
    bool objFile = false;
    bool objStdout = false;
    bool copyTextures = false;
    std::string gltfDir;
    bool gltfFile = false;
    bool glb = false;
    bool embedTextures = false;
    std::string png;  // a file (several inputs: FILE-NAME.png each) or a folder
    bool pngFolder = false;
    std::string html;
    bool htmlFolder = false;
    bool tree = true;      // the tree is the text report (not with --json, --summary, --obj -, --quiet)
    bool quiet = false;    // --quiet: warnings as error lines, since no tree shows them
    std::string textFile;  // -o FILE.json, FILE.txt: the text report goes there
    int size = 512;
    View view = View::Iso;
    Up up = Up::Z;
    Welding welding = Welding::ByIndex;  // --weld: ByPosition
    bool chunks = false;
    int jobs = 0;             // 0: one per core
    std::string workerShare;  // "I/N/PID" in a worker: inputs I, I + N, I + 2N ... (host/batch.h)
};

// The chunk tree of input (--chunks).
FileReport ChunksOf(const Input& input);

// For tests: when set, called with the file's name as its outputs begin
// (the warnings, the tree and every output file), after the import has
// read the file's bytes; what the process holds then is what the outputs
// start from.
extern void (*outputStageProbe)(const std::string& file);

// Imports input through module and makes the outputs options ask for;
// inputCount is the number of inputs of the run (it names the pictures).
FileReport ImportOne(const Input& input, const Options& options, size_t inputCount, ImportModule& module);
