/*
 * Serves an importer's Read calls in two ways: by forwarding them to another stream while logging
 * each count, or from a file through one refillable block. Neither stream counts references, so
 * its owner decides when it goes.
 */
#include "bench/windows/memory_stream.h"

#include <string.h>
#include <windows.h>

namespace dllbench {

int32_t RecordingStream::AddRef() { return 1; }
int32_t RecordingStream::Release() { return 1; }
void* RecordingStream::QueryInterface(const Guid*) { return nullptr; }

int32_t RecordingStream::Read(void* buffer, int32_t count) {
    counts.Append(&count, sizeof count);
    int32_t got = inner.Read(buffer, count);
    delivered += got;
    return got;
}

constexpr size_t FileBlock = 64 * 1024;

FileStream::FileStream(const char* path)
    : file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      buffer(static_cast<uint8_t*>(hostrt::Allocate(FileBlock))) {}

FileStream::~FileStream() {
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null; the block is freed either
    // way.
    if (IsOpen()) CloseHandle(file);
    hostrt::Free(buffer);
}

bool FileStream::IsOpen() const { return file != INVALID_HANDLE_VALUE; }
int32_t FileStream::AddRef() { return 1; }
int32_t FileStream::Release() { return 1; }
void* FileStream::QueryInterface(const Guid*) { return nullptr; }

int32_t FileStream::Read(void* out, int32_t count) {
    auto* to = static_cast<uint8_t*>(out);
    int32_t done = 0;
    // With 30 bytes left in the block, a count of 100 copies 30, refills, then copies 70.
    while (done < count) {
        if (used == filled) {
            DWORD got = 0;
            // A failed read counts as the end, and ended sticks: later calls return 0 without
            // asking the file again.
            if (ended || !ReadFile(file, buffer, FileBlock, &got, nullptr) || got == 0) {
                ended = true;
                break;
            }
            used = 0;
            filled = got;
        }
        size_t n = filled - used;
        if (static_cast<size_t>(count - done) < n) n = static_cast<size_t>(count - done);
        memcpy(to + done, buffer + used, n);
        used += n;
        done += static_cast<int32_t>(n);
    }
    return done;
}

}  // namespace dllbench
