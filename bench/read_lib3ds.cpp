/*
 * Times lib3ds on a 3DS file, from memory or by path, and sums up its mesh list. For memory,
 * lib3ds gets a stack-held MemoryIo as the self of the Io callbacks, which seek and copy within
 * the caller's buffer.
 */
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/mesh.h>

#include <cstring>

#include "bench/readers.h"

namespace bench {
namespace {

struct MemoryIo {
    const uint8_t* data;
    size_t size;
    long position;
};

Lib3dsBool IoError(void*) { return LIB3DS_FALSE; }

long IoSeek(void* self, long offset, Lib3dsIoSeek origin) {
    auto* io = static_cast<MemoryIo*>(self);
    long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? io->position : static_cast<long>(io->size);
    long to = base + offset;
    // A refused seek leaves position alone: with size 100 and position 90, 20 further gives 110
    // and returns -1. Keeping position within 0 to size is what stops the subtraction in IoRead
    // from wrapping.
    if (to < 0 || to > static_cast<long>(io->size)) return -1;
    io->position = to;
    return 0;
}

long IoTell(void* self) { return static_cast<MemoryIo*>(self)->position; }

size_t IoRead(void* self, void* buffer, size_t size) {
    auto* io = static_cast<MemoryIo*>(self);
    size_t left = io->size - static_cast<size_t>(io->position);
    // With 4 bytes left and 8 asked, 4 are copied and returned.
    size_t n = size < left ? size : left;
    std::memcpy(buffer, io->data + io->position, n);
    io->position += static_cast<long>(n);
    return n;
}

size_t IoWrite(void*, const void*, size_t) { return 0; }

ReadResult Summarise(Lib3dsFile* file) {
    ReadResult result;
    result.ok = true;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        ++result.meshes;
        result.vertices += mesh->points;
        result.faces += mesh->faces;
    }
    return result;
}

}  // namespace

ReadResult Lib3dsFromMemory(const uint8_t* data, size_t size, Stopwatch& watch) {
    MemoryIo memory{data, size, 0};
    // Creating both objects is timed too, as lib3ds_file_load does the same work inside its call.
    watch.Start();
    Lib3dsFile* file = lib3ds_file_new();
    Lib3dsIo* io = lib3ds_io_new(&memory, IoError, IoSeek, IoTell, IoRead, IoWrite);
    bool ok = file && io && lib3ds_file_read(file, io);
    watch.Stop();
    ReadResult result = ok ? Summarise(file) : ReadResult{};
    if (io) lib3ds_io_free(io);
    if (file) lib3ds_file_free(file);
    return result;
}

ReadResult Lib3dsFromFile(const std::string& path, Stopwatch& watch) {
    watch.Start();
    Lib3dsFile* file = lib3ds_file_load(path.c_str());
    watch.Stop();
    if (!file) return {};
    ReadResult result = Summarise(file);
    lib3ds_file_free(file);
    return result;
}

}  // namespace bench
