// Number and name formatting shared by the text outputs. Every format is
// fixed and locale-free, so the output is byte-identical on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shortest text that reads back as the same float ("0.2", "-3", "1e+20",
// "nan", "inf"); -0 is written "0".
std::string FormatFloat(float value);

// Three floats as "(a, b, c)".
std::string FormatTriple(const float* values);

// The name in double quotes; quotes, backslashes, control bytes and bytes
// that are not part of valid UTF-8 are written as \" \\ \xNN.
std::string QuoteName(std::string_view name);

// Valid UTF-8 is kept as it is; anything else is taken as Latin-1, one
// character per byte, as the old DOS tools wrote names.
std::string NameToUtf8(std::string_view name);

// Valid UTF-8 is kept as it is; each byte outside valid UTF-8 becomes
// U+FFFD, so that a name that is not UTF-8 is not taken for another name.
std::string ValidUtf8OrReplaced(std::string_view text);

// Every byte as two lower-case hexadecimal digits ("caf\xE9" is "636166e9").
std::string HexBytes(std::string_view bytes);

// The text with its control bytes (0 to 1F, 7F) written as \xNN, so that it
// stays on one line; every other byte is kept.
std::string EscapeControlBytes(std::string_view text);

// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view text);

// s with the ASCII letters in lower case (locale-free).
std::string AsciiLower(std::string s);

// "1 face", "3 faces": n and the word for one or for many.
std::string Count(uint64_t n, const char* one, const char* many);
