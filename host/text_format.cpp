/*
 * Turns numbers, names and raw bytes into text without consulting the locale. The UTF-8 functions
 * all rest on one decoder, which measures the sequence at a position and gives 0 where none is
 * valid; the callers differ only in what they then do with that byte: reject the text, escape it
 * or replace it. Each function works on its arguments alone and keeps no state between calls.
 */
#include "host/text_format.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <system_error>

// The comparison below is true for -0 as well, so the assignment drops the sign; NaN compares
// unequal and goes through as it is.
std::string FormatFloat(float value) {
    // -0 is written 0: the sign of a zero (the host's axis swap makes many)
    // says nothing to a reader.
    if (value == 0) value = 0;
    char buffer[64];
    // Without a format or precision, to_chars picks the shortest digits that read back as the same
    // float, and it writes no terminating zero, so the string is built from the end pointer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "?";
    return std::string(buffer, end);
}

// Bytes from 0x80 up are left alone, so UTF-8 sequences survive, but an accented capital does not
// match its small letter.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string FormatTriple(const float* values) {
    return "(" + FormatFloat(values[0]) + ", " + FormatFloat(values[1]) + ", " + FormatFloat(values[2]) + ")";
}

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length;
    uint32_t code;
    // The lead byte fixes the length and the first bits of the code. 0xC0 and 0xC1 could only
    // start overlong forms and 0xF5 and up only values past U+10FFFF, so they fall to the last
    // branch, as do stray continuation bytes.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for C3 A9, 3 shifted by 6 is 0xC0, and with 0x29
        // gives 0xE9.
        code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The backslash is escaped too, so a name that really holds the characters \x41 stays distinct
// from an escaped byte.
std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        size_t n = Utf8SequenceLength(name, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            i += 1;
        } else if (n > 1) {
            out.append(name.substr(i, n));
            i += n;
        } else if (n == 1 && c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            i += 1;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            i += 1;
        }
    }
    out += '"';
    return out;
}

std::string ValidUtf8OrReplaced(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // kept; a cut-off E2 82 gives two replacement characters.
            i += 1;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string HexBytes(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside the table
        // without this cast.
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string EscapeControlBytes(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

// The choice is made for the whole name: one invalid byte makes every byte from 0x80 up count as
// Latin-1, even those that form valid sequences. Such a byte needs exactly two in UTF-8: E9
// becomes C3 A9.
std::string NameToUtf8(std::string_view name) {
    if (IsValidUtf8(name)) return std::string(name);
    std::string out;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
