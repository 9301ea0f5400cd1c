// Colour and percentage sub-chunks in all their encodings.
#include <bit>

#include "parse/readers.h"
#include "parse/chunk_kinds.h"
#include "parse/single_precision.h"

namespace import3ds {

namespace {
// The float nearest to 1/255: bytes are multiplied by it, not divided by 255.
const float ByteScale = std::bit_cast<float>(0x3B808081u);
}  // namespace

// A sub-chunk too short for its value is skipped unread, as an unknown one
// is, and leaves the value as it was.
void ChunkReaders::ReadColour(ChunkCursor& cursor, float colour[3]) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
        switch (child.id) {
        case ChunkColourFloat:
        case ChunkColourFloatGamma:
            if (!child.Holds(12)) break;
            child.ReadFloat(colour[0]);
            child.ReadFloat(colour[1]);
            child.ReadFloat(colour[2]);
            break;
        case ChunkColourBytes:
        case ChunkColourBytesGamma: {
            if (!child.Holds(3)) break;
            uint8_t rgb[3];
            child.ReadChar(rgb[0]);
            child.ReadChar(rgb[1]);
            child.ReadChar(rgb[2]);
            for (int i = 0; i < 3; ++i) colour[i] = single_precision::Multiply(static_cast<float>(rgb[i]), ByteScale);
            break;
        }
        default: break;
        }
    });
}

void ChunkReaders::ReadPercentage(ChunkCursor& cursor, float& value) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
        if (child.id == ChunkPercentInt && child.Holds(2)) {
            uint16_t percent;
            child.ReadShort(percent);
            value = static_cast<float>(percent);
        } else if (child.id == ChunkPercentFloat && child.Holds(4)) {
            child.ReadFloat(value);
        }
    });
}

}  // namespace import3ds
