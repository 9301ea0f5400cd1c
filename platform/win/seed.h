// Bits that a file cannot know in advance, for keying the hash of names that
// come from files: not cryptographic, but different from process to process
// and from call to call.
#pragma once

#include <cstdint>

namespace win {

uint64_t UnpredictableBits() noexcept;

}  // namespace win
