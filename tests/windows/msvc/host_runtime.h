// The little a freestanding test host needs from Windows and msvcrt.dll:
// output, whole files read into memory, its own heap, the command line, and
// counts of the heap blocks that are in use. No C++ library is linked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostrt {

// The host's own allocations come from a heap of their own, so that they
// never show in the counts of the heaps the plug-in allocates from.
void* Allocate(size_t bytes);
void Free(void* block);

// A growable byte buffer on the host's heap.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { Free(bytes); }
    // Room for n bytes in all, at once.
    void Reserve(size_t n);
    void Append(const void* data, size_t n);
    void Append(const char* text);
    void AppendInt(int64_t value);
    void Clear() { size = 0; }
    // Empty, its storage given back.
    void Reset() {
        Free(bytes);
        bytes = nullptr;
        size = capacity = 0;
    }
    bool Equals(const Buffer& other) const;
    const char* Data() const { return bytes; }
    size_t Size() const { return size; }

private:
    char* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

void WriteStdout(const void* data, size_t n);
void WriteStdout(const char* text);
void WriteStderr(const char* text);
[[noreturn]] void Exit(int status);

// The whole file, or false.
bool ReadFile(const char* path, Buffer& out);

// Arguments of the command line, program name first; at most capacity.
int Arguments(char** argv, int capacity);

// Blocks in use on every heap of the process but the host's own: the C
// runtime's, the process heap (where GlobalAlloc takes its blocks) and a
// module's own.
int64_t LiveHeapBlocks();

bool SameText(const char* a, const char* b);

}  // namespace hostrt
