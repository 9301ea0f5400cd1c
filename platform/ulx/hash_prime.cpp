/*
 * Picks bucket counts by scanning a fixed ascending table for the first entry that meets the test.
 */
#include "platform/ulx/hash_prime.h"

#include <iterator>

namespace ulx {
namespace {
// Each roughly twice the one before.
constexpr int32_t Primes[] = {7,        17,       37,       79,        163,       331,       673,
                              1361,     2729,     5471,     10949,     21911,     43853,     87719,
                              175447,   350899,   701819,   1403641,   2807303,   5614657,   11229331,
                              22458671, 44917381, 89834777, 179669557, 359339171, 718678369, 1437356741};
}  // namespace

int32_t FindHashPrime(int32_t n) {
    for (int32_t p : Primes)
        if (p >= n) return p;
    // Past the table's end the result is its last entry, which is smaller than n.
    return Primes[std::size(Primes) - 1];
}

int32_t FindNextHashPrime(int32_t n) {
    // Strictly above: 17 gives 37 here, but 17 in FindHashPrime.
    for (int32_t p : Primes)
        if (p > n) return p;
    return n;
}

}  // namespace ulx
