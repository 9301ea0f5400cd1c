// A Linux stand-in for the freestanding Windows host: imports each file with
// the module, as ruvhost does, and prints the canonical dump of the run,
// which must equal ruvhost --json --full of the same files byte for byte.
//
//   canonical_dump_driver [--summary] MODULE FILE...
//
// --summary leaves out the arrays (ruvhost --json without --full).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host/kit/file_stream.h"
#include "host/kit/module_loader.h"
#include "tests/windows/msvc_host/canonical_dump.h"

namespace {

// A short write counts as failure, so the sink gets false unless stdio took all the bytes.
bool WriteStdout(void*, const char* bytes, size_t count) { return std::fwrite(bytes, 1, count, stdout) == count; }

void* Allocate(void*, size_t bytes) { return std::malloc(bytes); }
void Release(void*, void* block) { std::free(block); }

// One file, in the order ruvhost keeps: import, count the bytes, read the
// scene while the importer lives, release.
void DumpOne(canonical::Sink& out, const canonical::Allocator& memory, ImporterFactory* factory,
             const std::string& path, bool first, bool last, bool full) {
    canonical::FileOutcome outcome;
    // Owns the text that outcome.message points at, so it has to outlive the DumpFile calls and
    // must not change once c_str() has been taken.
    std::string message;
    FileStream stream(path);
    if (!stream.IsOpen()) {
        outcome.status = canonical::Status::Unreadable;
        message = std::string("cannot open: ") + std::strerror(errno);
        outcome.message = message.c_str();
        canonical::DumpFile(out, memory, path.c_str(), outcome, nullptr, canonical::TextureTable(memory), first, last,
                            full);
        return;
    }
    HostImporter* importer = factory->CreateImporter();
    if (!importer) {
        outcome.status = canonical::Status::ModuleError;
        outcome.message = "the module made no importer";
        canonical::DumpFile(out, memory, path.c_str(), outcome, nullptr, canonical::TextureTable(memory), first, last,
                            full);
        return;
    }
    // Pairs with the Release at the end of the function, which comes after DumpFile has read the
    // scene.
    importer->AddRef();

    canonical::TextureTable textures(memory);
    canonical::TextureService host(textures);
    HostScene* scene = nullptr;
    std::string exceptionText;
    try {
        scene = importer->Import(&host, &stream);
    } catch (const std::exception& e) {
        exceptionText = e.what();
    } catch (...) {
        exceptionText = "unknown exception";
    }
    outcome.bytesRead = stream.Delivered();
    // Whatever the importer left unread is drained and added to the delivered count: 100 bytes
    // delivered and 20 drained give a fileSize of 120.
    outcome.fileSize = outcome.bytesRead + stream.Drain();
    // Tested after the drain and ahead of the scene, so a read error makes the file Unreadable
    // even when the importer returned a scene.
    if (stream.HadError()) {
        outcome.status = canonical::Status::Unreadable;
        message = std::string("read error: ") + std::strerror(errno);
        outcome.message = message.c_str();
    } else if (scene && exceptionText.empty()) {
        outcome.status = canonical::Status::Ok;
    } else {
        outcome.status = canonical::Status::Failed;
        char stopped[96];
        canonical::FormatImportFailed(stopped, sizeof stopped, outcome.bytesRead, outcome.fileSize);
        message = stopped;
        // The exception text goes in right after the 15-character prefix, so the formatted message
        // must begin with exactly that prefix; insert throws if the message is shorter. This has
        // to happen before c_str() is taken, since insert may reallocate.
        if (!exceptionText.empty())
            message.insert(std::strlen("import failed: "),
                           "the module let an exception through (" + exceptionText + "); ");
        outcome.message = message.c_str();
    }
    if (!canonical::DumpFile(out, memory, path.c_str(), outcome, scene, textures, first, last, full) ||
        textures.Failed()) {
        std::fprintf(stderr, "%s: out of memory\n", path.c_str());
        std::exit(2);
    }
    importer->Release();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool full = true;
    if (!args.empty() && args[0] == "--summary") {
        full = false;
        // With the flag removed, MODULE is args[0] and the files start at args[1] in both modes.
        args.erase(args.begin());
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: canonical_dump_driver [--summary] MODULE FILE...\n");
        return 2;
    }
    ImportModule module(args[0]);
    if (!module.factory() || module.version() != ExpectedRuvVersion) {
        std::fprintf(stderr, "canonical_dump_driver: %s is not a usable import module\n", args[0].c_str());
        return 2;
    }
    const canonical::Allocator memory{Allocate, Release, nullptr};
    canonical::Sink out(WriteStdout, nullptr);
    canonical::BeginDocument(out);
    // With two files, i runs over 1 and 2: the first call gets first=true, the second last=true. A
    // single file gets both.
    for (size_t i = 1; i < args.size(); ++i)
        DumpOne(out, memory, module.factory(), args[i], i == 1, i + 1 == args.size(), full);
    // False when only MODULE was given, in which case the loop above dumped nothing.
    canonical::EndDocument(out, args.size() > 1);
    // The sink is emptied into stdio before stdio itself is flushed. A file that fails to open or
    // import is reported in the dump and still leaves the exit code at 0.
    return out.Flush() && std::fflush(stdout) == 0 ? 0 : 2;
}
