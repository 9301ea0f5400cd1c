// The shared corpus of real 3DS files beside the source tree, read whole,
// for the tests that import every file of it. The build names the folder
// (IMPORT3DS_CORPUS_DIR); the environment variable of that name overrides
// it at run time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef IMPORT3DS_CORPUS_DIR
#error "IMPORT3DS_CORPUS_DIR must name the corpus folder"
#endif

namespace corpus {

inline std::string Dir() {
    if (const char* dir = std::getenv("IMPORT3DS_CORPUS_DIR")) return dir;
    return IMPORT3DS_CORPUS_DIR;
}

struct File {
    std::string name;  // path inside the folder
    std::vector<uint8_t> bytes;
};

// Every file of the folder but its .tsv lists, sorted by name; none when
// there is no folder.
inline std::vector<File> Load() {
    namespace fs = std::filesystem;
    std::vector<File> files;
    std::error_code error;
    if (!fs::is_directory(Dir(), error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(Dir(), error)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".tsv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.push_back({fs::relative(entry.path(), Dir()).string(), std::move(bytes)});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
    return files;
}

}  // namespace corpus
