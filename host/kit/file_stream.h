// A forward-only ByteStream over a file or standard input, counting every
// byte it hands out, and the opening of such an input. Part of the host kit
// (host/kit/): ruvhost, the benchmarks and the Windows dump driver read
// files through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/host/interfaces.h"

// Opens path for reading bytes: "-" is standard input (switched to binary
// mode on Windows). Null when the file cannot be opened.
inline std::FILE* OpenInput(const std::string& path) {
    if (path != "-") return std::fopen(path.c_str(), "rb");
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
}

// Closes what OpenInput opened; standard input stays open.
inline void CloseInput(std::FILE* file) {
    if (file && file != stdin) std::fclose(file);
}

class FileStream : public ByteStream {
public:
    // path "-" reads standard input (switched to binary mode on Windows).
    explicit FileStream(const std::string& path) : file(OpenInput(path)) {}
    ~FileStream() { CloseInput(file); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool IsOpen() const { return file != nullptr; }
    // True when a read failed for a reason other than the end of the data.
    bool HadError() const { return file && std::ferror(file) != 0; }
    // Bytes handed out by Read so far.
    int64_t Delivered() const { return delivered; }

    // Reads and drops whatever is left; returns how many bytes that was.
    int64_t Drain() {
        if (!file) return 0;
        char buffer[65536];
        int64_t rest = 0;
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) rest += static_cast<int64_t>(n);
        return rest;
    }

    // The stream is owned by whoever made it; reference counting is a no-op.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* QueryInterface(const Guid*) override { return nullptr; }

    int32_t Read(void* buffer, int32_t count) override {
        if (!file || count <= 0) return 0;
        // fread may return less than asked on a pipe before the end; keep
        // reading until count bytes are in or the data ends.
        size_t total = 0;
        auto* out = static_cast<unsigned char*>(buffer);
        const size_t want = static_cast<size_t>(count);
        while (total < want) {
            size_t n = std::fread(out + total, 1, want - total, file);
            if (n == 0) break;
            total += n;
        }
        delivered += static_cast<int64_t>(total);
        return static_cast<int32_t>(total);
    }

private:
    std::FILE* file = nullptr;
    int64_t delivered = 0;
};
