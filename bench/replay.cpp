// The replays of an import's Read calls: the floor every import is
// measured against. In a file of their own, which does not see any stream's
// definition: where the compiler sees that BufferStream is the one final
// stream of the file, it tests the vtable entry and inlines its Read (gcc's
// speculative devirtualization), so the replay would make no virtual call
// at all, while the module always calls Read through the host's table. Here
// every Read is the virtual call a host's stream takes from the module.
#include <cstring>

#include "bench/buffer_stream.h"

namespace bench {

int64_t ReplayReads(ByteStream& stream, const int32_t* counts, size_t n, void* scratch) {
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += stream.Read(scratch, counts[i]);
    return total;
}

int64_t ReplayAndLoad(ByteStream& stream, const int32_t* counts, size_t n, void* scratch) {
    const auto* b = static_cast<const uint8_t*>(scratch);
    int64_t total = 0;
    uint32_t values = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t count = counts[i];
        total += stream.Read(scratch, count);
        if (count == 2) {
            // Two byte loads, as the module makes them: memcpy writes two
            // bytes as a 16-bit and a byte store, which a 16-bit load
            // cannot be forwarded from.
            uint8_t low = b[0];
            asm("" : "+r"(low));
            values += static_cast<uint32_t>(low | b[1] << 8);
        } else if (count >= 4) {
            uint32_t v;
            std::memcpy(&v, b, 4);
            values += v;
        } else {
            values += b[0];
        }
    }
    return total + values;
}

}  // namespace bench
