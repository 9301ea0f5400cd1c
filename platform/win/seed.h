// Bits that a file cannot know in advance, for keying the hash of names that
// come from files: not cryptographic, but different from process to process
// and from call to call. Every material library draws its key here as it is
// built, on whichever thread creates the importer: the count of calls,
// which all importers share, is a lock-free atomic.
#pragma once

#include <cstdint>

namespace win {

uint64_t UnpredictableBits() noexcept;

}  // namespace win
