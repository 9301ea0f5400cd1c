// Writes the fuzz seeds (host/kit/rich_files.h) into a directory.
// Usage: import3ds_fuzz_seeds DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "host/kit/rich_files.h"

// Stores each seed as its own .3ds file in an existing directory, replacing files of the same
// name; the first failure ends the run and leaves earlier files in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    for (const auto& [name, bytes] : fixture::Seeds()) {
        std::string path = std::string(argv[1]) + "/" + name + ".3ds";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream in a failed state, so this one test covers it too.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
