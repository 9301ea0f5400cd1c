// The fixed texts of the errors an import raises, each carried by a
// ulx::ErrorX and read by nobody. The core library's stand-in raises the
// allocation message too.
#pragma once

namespace import3ds::messages {

inline constexpr char AllocationError[] = "Allocation error.";
inline constexpr char BadChunkSize[] = "bad chunk size";
inline constexpr char MainChunkNotFound[] = "main chunk not found";
inline constexpr char ShortIntegerMissing[] = "Couldn't read short integer.";
inline constexpr char LongIntegerMissing[] = "Couldn't read long integer.";
inline constexpr char CharMissing[] = "Couldn't read char.";
inline constexpr char FloatMissing[] = "Couldn't read float.";
// "Bad chunk ", the id in hexadecimal, then ".".
inline constexpr char BadChunkPrefix[] = "Bad chunk ";
inline constexpr char BadChunkSuffix[] = ".";

}  // namespace import3ds::messages
