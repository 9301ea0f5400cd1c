/*
 * Appends, assigns and formats text in a growable block that holds a length, a capacity and the
 * characters. AddSlow and Set get their room from Reserve, the one place where blocks are
 * obtained, and write the terminator after the new text. The number operators build their digits
 * in a local buffer and hand them to Add. A length that is too large or a failed allocation leaves
 * as ErrorX before the string's own text is changed.
 */
#include "platform/ulx/cstring.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/ulx/error.h"
#include "platform/ulx/memory.h"
#include "platform/messages.h"

namespace ulx {

// Capacity 0 sends the first character through Reserve to a block of the string's own, so this
// shared holder is not written.
cstring::Rep cstring::s_empty_string = {0, 0, {0}};

cstring::cstring(const char* text) : cstring() {
    size_t n = std::strlen(text);
    if (n > INT32_MAX) throw ErrorX(cstring());
    Add(text, static_cast<int32_t>(n));
}

cstring::cstring(const cstring& other) : cstring() { Add(other.chars, other.length()); }

cstring::cstring(strptr text) : cstring() { Add(text.chars, text.length); }

cstring::~cstring() {
    Rep* r = rep();
    // The size must match what Reserve asked for; sizeof(Rep) already includes room for the
    // terminator.
    if (r != &s_empty_string) free_sized_chk(r, sizeof(Rep) + static_cast<size_t>(r->capacity));
}

cstring& cstring::operator=(const cstring& other) {
    if (this != &other) Set(other.chars, other.length());
    return *this;
}

void cstring::Reserve(int32_t total) {
    Rep* r = rep();
    if (total <= r->capacity) return;
    // Capacity goes 0, 16, 32, 64; a request for 40 from 16 gets 40, as doubling gives only 32.
    // The 64-bit type keeps the doubling from overflowing.
    int64_t wanted = r->capacity < 16 ? 16 : int64_t{r->capacity} * 2;
    if (wanted < total) wanted = total;
    if (wanted > INT32_MAX - int64_t{sizeof(Rep)}) wanted = INT32_MAX - int64_t{sizeof(Rep)};
    if (wanted < total) throw ErrorX(import3ds::messages::AllocationError);
    void* old = r == &s_empty_string ? nullptr : r;
    auto* grown = static_cast<Rep*>(realloc_sized_chk(old, old ? sizeof(Rep) + static_cast<size_t>(r->capacity) : 0,
                                                      sizeof(Rep) + static_cast<size_t>(wanted)));
    if (!old) {
        grown->length = 0;
        grown->chars[0] = 0;
    }
    grown->capacity = static_cast<int32_t>(wanted);
    chars = grown->chars;
}

void cstring::AddSlow(const char* text, int32_t n) {
    if (n <= 0) return;
    int32_t len = length();
    if (n > INT32_MAX - len) throw ErrorX(import3ds::messages::AllocationError);
    Reserve(len + n);
    // Read only after Reserve, which may have moved the block.
    Rep* r = rep();
    std::memmove(r->chars + len, text, static_cast<size_t>(n));
    r->length = len + n;
    r->chars[r->length] = 0;
}

void cstring::Set(const char* text, int32_t n) {
    if (n <= 0) {
        // Emptying keeps the block and its capacity for later text.
        Rep* r = rep();
        if (r != &s_empty_string) {
            r->length = 0;
            r->chars[0] = 0;
        }
        return;
    }
    Reserve(n);
    Rep* r = rep();
    std::memmove(r->chars, text, static_cast<size_t>(n));
    r->length = n;
    r->chars[n] = 0;
}

cstring& cstring::operator<<(const char* text) {
    size_t n = std::strlen(text);
    if (n > INT32_MAX) throw ErrorX(import3ds::messages::AllocationError);
    Add(text, static_cast<int32_t>(n));
    return *this;
}

namespace {

// Writes value's digits in base (10 or 16) backwards from end; returns the
// first character written.
char* Digits(char* end, unsigned long value, unsigned base, bool upper, int minDigits) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // Runs at least once, so 0 still gives a digit; 0x2F in base 16 with minDigits 4 gives 002F.
    do {
        *--p = alphabet[value % base];
        value /= base;
        --minDigits;
    } while (value != 0 || minDigits > 0);
    return p;
}

}  // namespace

cstring& cstring::operator<<(int value) {
    char text[16];
    char* end = text + sizeof text;
    // Negated as unsigned, since the lowest int has no positive counterpart: -2147483648 gives
    // 2147483648.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char* p = Digits(end, magnitude, 10, false, 1);
    if (value < 0) *--p = '-';
    Add(p, static_cast<int32_t>(end - p));
    return *this;
}

cstring& cstring::operator<<(float value) {
    char text[32];
#ifdef _MSC_VER
    // The Microsoft runtime's formatter; it does not terminate a full buffer.
    int n = _snprintf(text, sizeof text - 1, "%g", static_cast<double>(value));
#else
    int n = std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
#endif
    // Failed or truncated output appends nothing.
    if (n < 0 || n >= static_cast<int>(sizeof text)) n = 0;
    Add(text, n);
    return *this;
}

cstring& cstring::operator<<(const PrintHex& hex) {
    char text[40];
    char* end = text + sizeof text;
    // At most 16 digits and the two prefix characters are written, which fits the 40 bytes.
    int width = hex.width < 0 ? 0 : hex.width > 16 ? 16 : hex.width;
    char* p = Digits(end, static_cast<unsigned long>(hex.value), 16, hex.upper, width);
    if (hex.prefix) {
        *--p = 'x';
        *--p = '0';
    }
    Add(p, static_cast<int32_t>(end - p));
    return *this;
}

}  // namespace ulx
