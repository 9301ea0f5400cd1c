// The JSON dump of ruvhost --json --full, written without a C++ library:
// only <cstdint> and <cstddef>, no exceptions, no RTTI, no operator new.
// Text goes through a Sink to a function the caller gives; the little memory
// the walk needs comes from the caller's Allocator. A Windows host built
// without any C++ runtime prints with it the same bytes as the Linux ruvhost,
// so that the two dumps of one file can be compared byte for byte.
//
// Order of a caller's run, as ruvhost plays it:
//   Sink out(write, context);
//   BeginDocument(out);
//   for each file:
//     TextureTable textures(memory);  TextureService host(textures);
//     scene = importer->Import(&host, &stream);
//     outcome.bytesRead = bytes the stream handed out; drain the rest;
//     outcome.fileSize = bytesRead + drained bytes;
//     DumpFile(out, memory, label, outcome, scene, textures, i == 0, i + 1 == n);
//     importer->Release();   // only now: materials die with the importer
//   EndDocument(out, fileCount > 0);
//   out.Flush();
//
// Built for i686-pc-windows-msvc the writer refers to nothing outside itself
// but memcpy (msvcrt.dll) and _fltused, which the host defines as any
// freestanding Microsoft-ABI program does (platform/win/msvc_runtime.cpp);
// no 64-bit division helper, no operator new, no exception or RTTI support.
// TextureService's vtable, once the host makes one, also names _purecall
// through ImportHost's (msvcrt.dll has it). check_freestanding.sh checks this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/interfaces.h"

namespace canonical {

// Buffered text output. write gets every byte in order, in pieces of at most
// the buffer's size; it returns false when it could not take them, and from
// then on the sink drops everything and Failed() is true.
class Sink {
public:
    using WriteFunction = bool (*)(void* context, const char* bytes, size_t count);

    Sink(WriteFunction write, void* context) : write_(write), context_(context) {}
    ~Sink() { Flush(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void Put(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    void Put(const char* bytes, size_t count);
    void Put(const char* text);  // zero-terminated

    // Hands the buffered bytes to write; false once any write failed.
    bool Flush();
    bool Failed() const { return failed_; }

private:
    WriteFunction write_;
    void* context_;
    bool failed_ = false;
    size_t used_ = 0;
    char buffer_[4096];
};

// malloc and free, or anything that behaves like them: allocate returns a
// block of at least bytes bytes, aligned for any record, or null; release
// takes such a block or null.
struct Allocator {
    void* (*allocate)(void* context, size_t bytes);
    void (*release)(void* context, void* block);
    void* context;
};

// The host's texture service as ruvhost keeps it: one handle per distinct
// file name (exact bytes), 1, 2, 3 ... in order of first request, and 0 for
// an empty or null name. One table per imported file. Lookups hash the name.
class TextureTable {
public:
    explicit TextureTable(const Allocator& memory) : memory_(memory) {}
    ~TextureTable();
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;

    // The handle of name, a new one when the name is new. Returns 0, and sets
    // Failed(), when memory for a new name runs out.
    int32_t Handle(const char* name);
    // The name behind handle, or null when handle was not handed out.
    const char* Name(int32_t handle) const;
    int32_t Count() const { return count_; }
    bool Failed() const { return failed_; }

private:
    bool Grow();

    Allocator memory_;
    char* text_ = nullptr;  // the names, each zero-terminated
    size_t textUsed_ = 0, textCapacity_ = 0;
    size_t* offsets_ = nullptr;   // offsets_[h - 1]: where name h starts in text_
    uint32_t* hashes_ = nullptr;  // hash of name h, beside offsets_
    int32_t* slots_ = nullptr;    // open addressing: a handle, or 0 for a free slot
    size_t slotCount_ = 0;        // a power of two, at least twice count_
    int32_t count_ = 0;
    int32_t capacity_ = 0;  // entries of offsets_ and hashes_
    bool failed_ = false;
};

// The ImportHost the module calls during an import, over a TextureTable.
class TextureService : public ImportHost {
public:
    explicit TextureService(TextureTable& table) : table_(table) {}
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* QueryInterface(const Guid*) override { return nullptr; }
    int32_t GetHostVersion() override { return 1; }
    int32_t LoadTexture(const char* name) override { return table_.Handle(name); }

private:
    TextureTable& table_;
};

enum class Status {
    Ok,          // the module gave a scene
    Failed,      // the module gave no scene
    Unreadable,  // the file could not be opened or read
    ModuleError  // the module made no importer
};

struct FileOutcome {
    Status status = Status::Failed;
    // The one-line error of a file that is not Ok, as ruvhost words it
    // ("cannot open: No such file or directory", ...). Null for Failed
    // writes ruvhost's usual "import failed: the module stopped reading at
    // byte B of S".
    const char* message = nullptr;
    int64_t bytesRead = 0;  // written for Ok and Failed
    int64_t fileSize = 0;
};

// Opens the document: {"coordinates": "...", "files": [
void BeginDocument(Sink& out);

// One element of "files". first: the first file of the document. last is
// accepted for symmetry with the document's framing and changes nothing (the
// closing bracket is EndDocument's). For Ok, scene is walked through its
// interfaces exactly as ruvhost walks it, so the importer that made it must
// still live; textures names the handles the module was given. full: with the
// arrays of --full. Returns false when memory ran out: the element is then
// cut short and the document is not valid.
bool DumpFile(Sink& out, const Allocator& memory, const char* fileLabel, const FileOutcome& outcome, HostScene* scene,
              const TextureTable& textures, bool first, bool last, bool full = true);

// Closes the document, with the final line feed. anyFile: DumpFile was called.
void EndDocument(Sink& out, bool anyFile);

// ruvhost's message for a file that gave no scene, zero-terminated in buffer
// (80 bytes always suffice); returns its length without the terminator.
size_t FormatImportFailed(char* buffer, size_t capacity, int64_t bytesRead, int64_t fileSize);

// The JSON text of one float as the dump writes it: the shortest digits that
// read back as value (nearest to it among the shortest, upper one on a tie),
// as "1.5", "100.0", "0.0001", "1e+06", "-2.5e-07", "-0.0"; "null" for NaN
// and the infinities. Not zero-terminated; returns the length (at most 15).
size_t FormatFloat(float value, char* buffer);

// Writes a zero-terminated name as a JSON string: valid UTF-8 as it is,
// anything else taken as Latin-1, then escaped as the JSON library escapes.
void WriteName(Sink& out, const char* name);

}  // namespace canonical
