// The chunk tree of a 3DS file, from a header walk of this tool's own: every
// chunk with its offset, id, label and length, what the import module skips,
// and the first header that is bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An object placement of the keyframer: a node of an object (B002).
struct KeyframeNode {
    std::string object;    // the object it places (its node header's name)
    std::string instance;  // its instance name, empty without one
    int parent = -1;       // index of the parent node in the keyframer, -1 for none
};

// What the module reads of an object: its name and, in file order, the
// names of its face-material chunks (one mesh material entry each).
struct WalkedObject {
    std::string name;
    std::vector<std::string> faceMaterials;
    bool triangleMesh = false;  // it holds a triangle mesh (4100) the module reads
    bool light = false;         // it holds a light (4600), which the module skips
    bool camera = false;        // it holds a camera (4700), which the module skips
};

// A material block the module reads (AFFF in the editor block).
struct WalkedMaterial {
    size_t offset = 0;   // of its header
    std::string name;    // its last name chunk's, which the module gives it
    bool named = false;  // it has a name chunk: the module binds it to each name
    bool used = false;   // a face-material chunk the module reads found it by name
};

struct ChunkWalk {
    std::string text;              // one line per chunk, then a summary line
    int chunks = 0;                // headers read
    int skipped = 0;               // chunks the module does not read (outermost ones)
    int64_t firstBad = -1;         // offset of the first bad header, or -1
    bool importWouldFail = false;  // a bad header or a missing main chunk where the module reads
    // Why the import fails, in one line, when importWouldFail ("empty file",
    // "truncated: the file ends at byte 5000, inside chunk 4120 (faces) that
    // declares 21254 bytes" ...). Offsets never lie past the file's end.
    std::string failure;
    std::vector<WalkedObject> objects;        // the objects the module reads, in file order
    std::vector<WalkedMaterial> materials;    // the material blocks the module reads, in file order
    std::vector<KeyframeNode> keyframeNodes;  // object nodes of the keyframer, in file order
};

// The deepest chunks walked (the main chunk is at depth 0). Only chunks the
// module skips nest deeper than a few levels; inside a chunk at this depth
// the walk lists nothing, and notes so.
inline constexpr int ChunkWalkMaxDepth = 64;

ChunkWalk WalkChunks(const std::vector<uint8_t>& data);
