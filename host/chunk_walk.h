// The chunk tree of a 3DS file, from a header walk of this tool's own: every
// chunk with its offset, id, label and length, what the import module skips,
// and the first header that is bad.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChunkWalk {
    std::string text;              // one line per chunk, then a summary line
    int chunks = 0;                // headers read
    int skipped = 0;               // chunks the module does not read (outermost ones)
    int64_t firstBad = -1;         // offset of the first bad header, or -1
    bool importWouldFail = false;  // a bad header or a missing main chunk where the module reads
};

ChunkWalk WalkChunks(const std::vector<uint8_t>& data);
