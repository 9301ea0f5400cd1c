// Bucket counts for hash tables: a fixed ascending sequence of primes.
#pragma once

#include <cstdint>

namespace ulx {

// The smallest count of the sequence that is at least n.
int32_t FindHashPrime(int32_t n);
// The smallest count of the sequence above n, or n when there is none.
int32_t FindNextHashPrime(int32_t n);

}  // namespace ulx
