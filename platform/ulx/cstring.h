// The core library's string: one pointer wide, pointing at zero-terminated
// characters; the length lives in a header just before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ulx {

// Characters and length, without ownership.
struct strptr {
    const char* chars;
    int32_t length;
};

// Renders a number in hexadecimal through cstring's operator<<.
// prefix: "0x" first; width: minimum digit count (0: as many as needed);
// upper: capital letters.
struct PrintHex {
    PrintHex(long number, bool withPrefix, int minDigits, bool capitals)
        : value(number), prefix(withPrefix), width(minDigits), upper(capitals) {}
    long value;
    bool prefix;
    int width;
    bool upper;
};

class cstring {
public:
    // Storage header; the characters follow it.
    struct Rep {
        int32_t length;
        int32_t capacity;  // characters the block has room for, terminator excluded
        char chars[1];
    };
    // Shared holder of the empty text: every empty string points at it.
    static Rep s_empty_string;

    cstring() noexcept : chars(s_empty_string.chars) {}
    cstring(const char* text);
    cstring(const cstring& other);
    explicit cstring(strptr text);
    ~cstring();
    cstring& operator=(const cstring& other);

    // One character into room already there stays inline: strings are read
    // from the stream a byte at a time.
    void Add(const char* text, int32_t n) {
        Rep* r = rep();
        if (n == 1 && r->length < r->capacity) {
            r->chars[r->length] = *text;
            r->chars[++r->length] = 0;
            return;
        }
        AddSlow(text, n);
    }
    void Set(const char* text, int32_t n);

    const char* c_str() const noexcept { return chars; }
    int32_t length() const noexcept { return rep()->length; }
    strptr ptr() const noexcept { return {chars, length()}; }

    cstring& operator<<(const char* text);
    cstring& operator<<(int value);
    cstring& operator<<(float value);
    cstring& operator<<(const PrintHex& hex);

private:
    Rep* rep() const noexcept { return reinterpret_cast<Rep*>(chars - offsetof(Rep, chars)); }
    void AddSlow(const char* text, int32_t n);
    void Reserve(int32_t total);
    char* chars;
};

// Same length and bytes. Names are a few characters: a plain loop beats a
// call to memcmp.
inline bool operator==(const cstring& a, strptr b) noexcept {
    if (a.length() != b.length) return false;
    const char* k = a.c_str();
    for (int32_t i = 0; i < b.length; ++i)
        if (k[i] != b.chars[i]) return false;
    return true;
}

}  // namespace ulx
