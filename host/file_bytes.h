// Writing a whole file in one go, for the exports and the file generators.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>

// Writes size bytes at data to path, replacing the file; false when it
// cannot be opened, written or closed.
inline bool WriteFileBytes(const std::filesystem::path& path, const void* data, size_t size) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}
