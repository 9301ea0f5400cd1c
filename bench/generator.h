// Deterministic 3DS files for the benchmarks, written straight to disk so
// that a file of any size needs only a small buffer.
//
// Profiles:
//   typical  many small objects, a dozen textured materials, a camera,
//            lights and a keyframer section
//   large    objects of 65535 vertices and faces with mapping coordinates,
//            smoothing groups and two face-material blocks
//   chunks   a face-material block per face and unknown chunks at every
//            level of the tree
#pragma once

#include <cstdint>
#include <string>

namespace bench {

enum class Profile { Typical, Large, Chunks };

// What a generated file holds, for checking that a reader took all of it.
struct FileSummary {
    uint64_t bytes = 0;
    int64_t objects = 0;      // named objects (0x4000), cameras and lights included
    int64_t meshObjects = 0;  // objects with a triangle mesh
    int64_t vertices = 0;
    int64_t faces = 0;
    int64_t materials = 0;
};

bool ParseProfile(const std::string& name, Profile& out);
const char* ProfileName(Profile profile);

// Writes a file of about targetBytes (never less) to path. Same arguments,
// same bytes. Throws std::runtime_error when the file cannot be written.
FileSummary GenerateFile(Profile profile, uint64_t targetBytes, const std::string& path);

// The summary sidecar: path + ".summary", one "key value" per line.
void WriteSummary(const FileSummary& summary, const std::string& path);
bool ReadSummary(const std::string& path, FileSummary& out);

}  // namespace bench
