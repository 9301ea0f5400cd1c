#include "tests/windows/msvc_host/canonical_dump.h"

namespace canonical {

namespace {

size_t Length(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

void Copy(char* to, const char* from, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

// ---------------------------------------------------------------------------
// Floats: shortest digits by exact integer arithmetic.
//
// With value = 4f * 2^(e-2), the numbers that read back as value are those
// strictly inside (value - low gap, value + high gap); the gaps are half the
// distance to the neighbouring floats. (The ends themselves are left out,
// even where round-to-even would read them back as value.) Everything is
// kept as integers R/S (value), Mp/S and Mm/S (the gaps), scaled by a power
// of ten so that the upper end lies in (0.1, 1], and digits are produced one
// by one until the digits so far, or the digits so far plus one unit in the
// last place, fall inside. The first length where either does is the
// shortest.
//
// When both fall inside, the JSON library that ruvhost prints with picks the
// one nearer to its own 64-bit approximation of value (Grisu2: value's
// significand times a cached power of ten, rounded to 64 bits), not to value
// itself, and the upper one when that approximation is exactly half way.
// Half way cases are common (2846088.75 between 2846088.7 and 2846088.8), and
// the approximation falls on either side of value, so the choice is made the
// same way here: the approximation is formed exactly as that library forms
// it and compared, in exact arithmetic, with the midpoint of the two.

// Unsigned integer of up to kLimbs 32-bit limbs, least significant first.
// 10 limbs hold every number the float formatter makes (under 2^200).
struct Big {
    static constexpr int kLimbs = 10;
    uint32_t limb[kLimbs] = {};
    int size = 0;  // limbs in use; the top one is not zero, or size is 0
};

constexpr void Set(Big& b, uint32_t v) {
    b.size = v ? 1 : 0;
    b.limb[0] = v;
}

constexpr void Trim(Big& b) {
    while (b.size > 0 && b.limb[b.size - 1] == 0) --b.size;
}

constexpr void MulSmall(Big& b, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < b.size; ++i) {
        uint64_t t = static_cast<uint64_t>(b.limb[i]) * m + carry;
        b.limb[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry && b.size < Big::kLimbs) b.limb[b.size++] = static_cast<uint32_t>(carry);
}

constexpr void MulPow10(Big& b, int n) {
    constexpr uint32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    for (; n >= 9; n -= 9) MulSmall(b, kPow10[9]);
    if (n > 0) MulSmall(b, kPow10[n]);
}

constexpr void ShiftLeft(Big& b, int bits) {
    if (b.size == 0 || bits <= 0) return;
    const int words = bits / 32, rest = bits % 32;
    int top = b.size + words + (rest ? 1 : 0);
    if (top > Big::kLimbs) top = Big::kLimbs;  // never reached by a float
    for (int i = top - 1; i >= 0; --i) {
        const int from = i - words;
        uint32_t v = 0;
        if (from >= 0 && from < b.size) v = rest ? b.limb[from] << rest : b.limb[from];
        if (rest && from - 1 >= 0 && from - 1 < b.size) v |= b.limb[from - 1] >> (32 - rest);
        b.limb[i] = v;
    }
    b.size = top;
    Trim(b);
}

constexpr int Compare(const Big& a, const Big& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i)
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

constexpr void Add(Big& out, const Big& a, const Big& b) {
    const int n = a.size > b.size ? a.size : b.size;
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t t = carry;
        if (i < a.size) t += a.limb[i];
        if (i < b.size) t += b.limb[i];
        out.limb[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    out.size = n;
    if (carry && n < Big::kLimbs) out.limb[out.size++] = 1;
}

// a -= b, with a >= b.
constexpr void Subtract(Big& a, const Big& b) {
    uint32_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        const uint32_t bi = i < b.size ? b.limb[i] : 0;
        const uint64_t sub = static_cast<uint64_t>(bi) + borrow;
        borrow = a.limb[i] < sub ? 1 : 0;
        a.limb[i] = static_cast<uint32_t>(a.limb[i] - sub);
    }
    Trim(a);
}

constexpr int BitLength(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// b /= d, returning the remainder. Only for constant evaluation: on 32-bit
// targets the 64-bit division would be a library call.
consteval uint32_t DivideSmall(Big& b, uint32_t d) {
    uint64_t rest = 0;
    for (int i = b.size - 1; i >= 0; --i) {
        const uint64_t t = (rest << 32) | b.limb[i];
        b.limb[i] = static_cast<uint32_t>(t / d);
        rest = t % d;
    }
    Trim(b);
    return static_cast<uint32_t>(rest);
}

constexpr int BitLength(const Big& b) { return b.size ? (b.size - 1) * 32 + BitLength(b.limb[b.size - 1]) : 0; }

// b >> bits.
constexpr void ShiftRight(Big& b, int bits) {
    const int words = bits / 32, rest = bits % 32;
    for (int i = 0; i < b.size; ++i) {
        const int from = i + words;
        uint32_t v = from < b.size ? b.limb[from] >> rest : 0;
        if (rest && from + 1 < b.size) v |= b.limb[from + 1] << (32 - rest);
        b.limb[i] = v;
    }
    Trim(b);
}

// 10^k as a 64-bit significand with its top bit set, rounded to nearest, and
// the power of two: 10^k ~ significand * 2^exponent.
struct CachedPower {
    uint64_t significand;
    int exponent;
    int k;
};

// From x * 2^exponent with 2^64 <= x < 2^65: one bit more than needed,
// which rounds (a tie cannot occur, as no power of ten is one).
constexpr CachedPower RoundedPower(const Big& x, int exponent, int k) {
    const uint64_t low64 = static_cast<uint64_t>(x.limb[0]) | static_cast<uint64_t>(x.limb[1]) << 32;
    uint64_t significand = (low64 >> 1) | (1ull << 63);
    ++exponent;
    if (low64 & 1) {
        ++significand;
        if (significand == 0) {
            significand = 1ull << 63;
            ++exponent;
        }
    }
    return {significand, exponent, k};
}

consteval CachedPower MakeCachedPower(int k) {
    Big x;
    if (k >= 0) {
        Set(x, 1);
        MulPow10(x, k);
        const int length = BitLength(x);
        if (length <= 64) {
            ShiftLeft(x, 64 - length);
            const uint64_t exact = static_cast<uint64_t>(x.limb[0]) | static_cast<uint64_t>(x.limb[1]) << 32;
            return {exact, length - 64, k};
        }
        ShiftRight(x, length - 65);
        return RoundedPower(x, length - 65, k);
    }
    // 10^k = 2^k / 5^-k, and floor(2^n / 5^-k) lies in [2^64, 2^65).
    Big five;
    Set(five, 1);
    for (int i = 0; i < -k; ++i) MulSmall(five, 5);
    const int n = 64 + BitLength(five);
    Set(x, 1);
    ShiftLeft(x, n);
    for (int i = 0; i < -k; ++i) DivideSmall(x, 5);
    return RoundedPower(x, k - n, k);
}

// The library's powers are 10^(-300 + 8i); floats reach those from 10^-36 to
// 10^52.
constexpr int kFirstCachedK = -36, kCachedStep = 8, kCachedCount = 12;

consteval auto MakeCachedPowers() {
    struct Table {
        CachedPower power[kCachedCount];
    } table{};
    for (int i = 0; i < kCachedCount; ++i) table.power[i] = MakeCachedPower(kFirstCachedK + kCachedStep * i);
    return table;
}

constexpr auto kCachedPowers = MakeCachedPowers();

// The power the library takes for a significand normalized to 64 bits with
// binary exponent e: the least 10^k of the table for which the scaled
// exponent e + exponent(10^k) + 64 is at least -60.
constexpr const CachedPower& PowerFor(int e) {
    int i = 0;
    while (i + 1 < kCachedCount && e + kCachedPowers.power[i].exponent + 64 < -60) ++i;
    return kCachedPowers.power[i];
}

// floor((a * b + 2^63) / 2^64): the product rounded to its upper 64 bits,
// with 32-bit pieces only.
constexpr uint64_t MultiplyRounded(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu) + (1u << 31);
    return p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// True when the library's approximation of f * 2^e lies below the midpoint
// (lower + 1/2) * 10^p of two candidates, lower * 10^p and (lower + 1) * 10^p.
bool ApproximationBelow(uint32_t f, int e, const Big& lower, int p) {
    const int length = BitLength(f);
    const uint64_t significand = static_cast<uint64_t>(f) << (64 - length);
    const int exponent = e - (64 - length);
    const CachedPower& power = PowerFor(exponent);
    const uint64_t w = MultiplyRounded(significand, power.significand);
    const int scaled = exponent + power.exponent + 64;  // w * 2^scaled ~ value * 10^k
    // w * 2^scaled * 10^-k < (2 lower + 1) * 10^p / 2
    //   <=> 2 w * 10^(-k-p) < (2 lower + 1) * 2^-scaled
    Big left, right = lower;
    Set(left, static_cast<uint32_t>(w >> 32));
    ShiftLeft(left, 32);
    Big low;
    Set(low, static_cast<uint32_t>(w));
    Add(left, left, low);
    ShiftLeft(left, 1);
    ShiftLeft(right, 1);
    Big one;
    Set(one, 1);
    Add(right, right, one);
    ShiftLeft(right, -scaled);
    const int tens = -power.k - p;
    if (tens >= 0)
        MulPow10(left, tens);
    else
        MulPow10(right, -tens);
    return Compare(left, right) < 0;
}

// Digits of a finite positive float: value ~ 0.d1d2... * 10^point.
// Returns the digit count.
int ShortestDigits(uint32_t bits, char* digits, int& point) {
    const uint32_t field = (bits >> 23) & 0xFFu;
    const uint32_t fraction = bits & 0x7FFFFFu;
    const uint32_t f = field ? fraction | 0x800000u : fraction;
    const int e = field ? static_cast<int>(field) - 150 : -149;
    // Below a power of two the lower neighbour is half as far away.
    const bool lowerCloser = fraction == 0 && field > 1;

    Big r, s, mp, mm;
    // value = 4f * 2^(e-2); high gap 2 units, low gap 2 or 1.
    Set(r, 4 * f);
    Set(mp, 2);
    Set(mm, lowerCloser ? 1 : 2);
    Set(s, 1);
    const int scale = e - 2;
    if (scale >= 0) {
        ShiftLeft(r, scale);
        ShiftLeft(mp, scale);
        ShiftLeft(mm, scale);
    } else {
        ShiftLeft(s, -scale);
    }

    // An estimate of the decimal exponent that is never too large:
    // floor((log2(upper end) rounded down) * log10(2)).
    const int log2 = BitLength(4 * f + 2) - 1 + scale;
    int k = (log2 * 78913) >> 18;
    if (k >= 0)
        MulPow10(s, k);
    else {
        MulPow10(r, -k);
        MulPow10(mp, -k);
        MulPow10(mm, -k);
    }
    Big t;
    for (;;) {
        Add(t, r, mp);
        if (Compare(t, s) <= 0) break;
        MulSmall(s, 10);
        ++k;
    }
    point = k;

    Big s2 = s, s4, s8;
    ShiftLeft(s2, 1);
    s4 = s2;
    ShiftLeft(s4, 1);
    s8 = s4;
    ShiftLeft(s8, 1);

    int count = 0;
    for (;;) {
        MulSmall(r, 10);
        MulSmall(mp, 10);
        MulSmall(mm, 10);
        int d = 0;
        if (Compare(r, s8) >= 0) {
            Subtract(r, s8);
            d += 8;
        }
        if (Compare(r, s4) >= 0) {
            Subtract(r, s4);
            d += 4;
        }
        if (Compare(r, s2) >= 0) {
            Subtract(r, s2);
            d += 2;
        }
        if (Compare(r, s) >= 0) {
            Subtract(r, s);
            d += 1;
        }
        const bool low = Compare(r, mm) < 0;  // the digits so far are inside
        Add(t, r, mp);
        const bool high = Compare(t, s) > 0;  // one more in the last digit is inside
        if (!low && !high && count < 16) {
            digits[count++] = static_cast<char>('0' + d);
            continue;
        }
        if (low && high) {
            Big lower;
            for (int i = 0; i < count; ++i) {
                MulSmall(lower, 10);
                Big digit;
                Set(digit, static_cast<uint32_t>(digits[i] - '0'));
                Add(lower, lower, digit);
            }
            MulSmall(lower, 10);
            Big digit;
            Set(digit, static_cast<uint32_t>(d));
            Add(lower, lower, digit);
            if (!ApproximationBelow(f, e, lower, k - count - 1)) ++d;
        } else if (high) {
            ++d;
        }
        digits[count++] = static_cast<char>('0' + d);
        return count;
    }
}

// ---------------------------------------------------------------------------
// Integers, without 64-bit division (a library call on 32-bit targets).

// x / 10 with the remainder, by 16-bit steps.
uint64_t DivideBy10(uint64_t x, uint32_t& remainder) {
    const uint32_t hi = static_cast<uint32_t>(x >> 32), lo = static_cast<uint32_t>(x);
    const uint32_t qHi = hi / 10;
    uint32_t t = ((hi % 10) << 16) | (lo >> 16);
    const uint32_t q1 = t / 10;
    t = ((t % 10) << 16) | (lo & 0xFFFFu);
    const uint32_t q2 = t / 10;
    remainder = t % 10;
    return (static_cast<uint64_t>(qHi) << 32) | (static_cast<uint64_t>(q1) << 16) | q2;
}

void PutUnsigned(Sink& out, uint64_t v) {
    char text[20];
    int n = 0;
    do {
        uint32_t digit;
        v = DivideBy10(v, digit);
        text[n++] = static_cast<char>('0' + digit);
    } while (v);
    while (n) out.Put(text[--n]);
}

void PutSigned(Sink& out, int64_t v) {
    if (v < 0) {
        out.Put('-');
        PutUnsigned(out, 0 - static_cast<uint64_t>(v));
    } else {
        PutUnsigned(out, static_cast<uint64_t>(v));
    }
}

void PutFloat(Sink& out, float v) {
    char text[16];
    out.Put(text, FormatFloat(v, text));
}

// ---------------------------------------------------------------------------
// Names.

// Length of the valid UTF-8 sequence at text[i], or 0: what ruvhost takes
// for UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
size_t Utf8SequenceLength(const unsigned char* text, size_t size, size_t i) {
    const unsigned char lead = text[i];
    size_t length;
    uint32_t code;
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
    if (i + length > size) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = text[i + k];
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// One byte of UTF-8 text inside a JSON string: the short escapes, \u00xx
// for the other control characters, everything else as it is.
void PutEscaped(Sink& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
    case '\b': out.Put("\\b", 2); return;
    case '\t': out.Put("\\t", 2); return;
    case '\n': out.Put("\\n", 2); return;
    case '\f': out.Put("\\f", 2); return;
    case '\r': out.Put("\\r", 2); return;
    case '"': out.Put("\\\"", 2); return;
    case '\\': out.Put("\\\\", 2); return;
    default: break;
    }
    if (c < 0x20) {
        out.Put("\\u00", 4);
        out.Put(kHex[c >> 4]);
        out.Put(kHex[c & 0xF]);
        return;
    }
    out.Put(static_cast<char>(c));
}

void PutString(Sink& out, const char* text) {
    out.Put('"');
    for (const char* p = text; *p; ++p) PutEscaped(out, static_cast<unsigned char>(*p));
    out.Put('"');
}

// ---------------------------------------------------------------------------
// Memory.

// One block that only grows, for the records of the mesh at hand.
struct Scratch {
    const Allocator& memory;
    void* block = nullptr;
    size_t capacity = 0;

    explicit Scratch(const Allocator& m) : memory(m) {}
    ~Scratch() { memory.release(memory.context, block); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // count records of size bytes each, or null.
    void* Reserve(size_t count, size_t size) {
        if (count > static_cast<size_t>(-1) / size) return nullptr;
        const size_t bytes = count * size;
        if (bytes <= capacity && block) return block;
        void* grown = memory.allocate(memory.context, bytes ? bytes : 1);
        if (!grown) return nullptr;
        memory.release(memory.context, block);
        block = grown;
        capacity = bytes;
        return block;
    }
};

uint32_t HashPointer(const void* p) {
    uint64_t v = reinterpret_cast<uintptr_t>(p);
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return static_cast<uint32_t>(v);
}

// Material object -> id, ids 0, 1, 2 ... in order of first sight.
class MaterialIds {
public:
    explicit MaterialIds(const Allocator& memory) : memory_(memory) {}
    ~MaterialIds() { memory_.release(memory_.context, slots_); }
    MaterialIds(const MaterialIds&) = delete;
    MaterialIds& operator=(const MaterialIds&) = delete;

    // -1 when memory ran out.
    int Id(HostMaterial* material) {
        if ((static_cast<size_t>(count_) + 1) * 2 > slotCount_ && !Grow()) return -1;
        size_t i = HashPointer(material) & (slotCount_ - 1);
        while (slots_[i].key) {
            if (slots_[i].key == material) return slots_[i].id;
            i = (i + 1) & (slotCount_ - 1);
        }
        slots_[i].key = material;
        slots_[i].id = count_;
        return count_++;
    }
    int Count() const { return count_; }

private:
    struct Slot {
        HostMaterial* key;
        int id;
    };

    bool Grow() {
        const size_t grown = slotCount_ ? slotCount_ * 2 : 16;
        if (grown > static_cast<size_t>(-1) / sizeof(Slot)) return false;
        auto* fresh = static_cast<Slot*>(memory_.allocate(memory_.context, grown * sizeof(Slot)));
        if (!fresh) return false;
        for (size_t i = 0; i < grown; ++i) fresh[i] = Slot{nullptr, 0};
        for (size_t k = 0; k < slotCount_; ++k) {
            if (!slots_[k].key) continue;
            size_t i = HashPointer(slots_[k].key) & (grown - 1);
            while (fresh[i].key) i = (i + 1) & (grown - 1);
            fresh[i] = slots_[k];
        }
        memory_.release(memory_.context, slots_);
        slots_ = fresh;
        slotCount_ = grown;
        return true;
    }

    const Allocator& memory_;
    Slot* slots_ = nullptr;
    size_t slotCount_ = 0;
    int count_ = 0;
};

uint32_t HashName(const char* name, size_t& length) {
    uint32_t h = 2166136261u;
    size_t n = 0;
    for (; name[n]; ++n) {
        h ^= static_cast<unsigned char>(name[n]);
        h *= 16777619u;
    }
    length = n;
    return h;
}

bool SameText(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// ---------------------------------------------------------------------------
// The layout of ruvhost's JSON: an object one key a line, indented two
// spaces a level; an array of scalars on one line, ", " between elements;
// any other array one element a line. A value at depth d that spans lines
// puts its members at (d + 1) * 2 spaces and its closing bracket at d * 2.

void Indent(Sink& out, int depth) {
    for (int i = 0; i < depth * 2; ++i) out.Put(' ');
}

// Starts the next member of an object at depth (after its "{").
void Key(Sink& out, int depth, bool& first, const char* key) {
    out.Put(first ? "\n" : ",\n");
    first = false;
    Indent(out, depth + 1);
    out.Put('"');
    out.Put(key);
    out.Put("\": ", 3);
}

void Close(Sink& out, int depth, char bracket) {
    out.Put('\n');
    Indent(out, depth);
    out.Put(bracket);
}

// Starts element i of an array at depth that spans lines (after its "[").
void Element(Sink& out, int depth, size_t i) {
    out.Put(i ? ",\n" : "\n");
    Indent(out, depth + 1);
}

void PutFloats(Sink& out, const float* v, int count) {
    out.Put('[');
    for (int i = 0; i < count; ++i) {
        if (i) out.Put(", ", 2);
        PutFloat(out, v[i]);
    }
    out.Put(']');
}

void PutTripleOrNull(Sink& out, bool present, const float* v) {
    if (present)
        PutFloats(out, v, 3);
    else
        out.Put("null", 4);
}

// What ruvhost reads of one material entry of a mesh.
struct MaterialRecord {
    bool present;
    int id;
    const char* name;
    bool hasAmbient, hasDiffuse, hasSpecular, hasShininess;
    float ambient[3], diffuse[3], specular[3];
    int32_t shininess;
    float transparency;
    int32_t texture;
};

void ReadMaterial(HostMesh* mesh, uint32_t index, MaterialRecord& m) {
    m = MaterialRecord{};
    m.id = -1;
    HostMaterial* material = mesh->GetMaterial(index);
    if (!material) return;
    m.present = true;
    m.name = material->GetName();
    m.hasAmbient = material->GetAmbient(m.ambient);
    m.hasDiffuse = material->GetDiffuse(m.diffuse);
    m.hasSpecular = material->GetSpecular(m.specular);
    m.hasShininess = material->GetShininess(&m.shininess);
    m.transparency = material->GetTransparency();
    m.texture = mesh->GetMaterialTexture(index);
}

void PutMaterial(Sink& out, int depth, const MaterialRecord& m, const TextureTable& textures) {
    if (!m.present) {
        out.Put("null", 4);
        return;
    }
    out.Put('{');
    bool first = true;
    Key(out, depth, first, "name");
    WriteName(out, m.name);
    Key(out, depth, first, "id");
    PutSigned(out, m.id);
    Key(out, depth, first, "ambient");
    PutTripleOrNull(out, m.hasAmbient, m.ambient);
    Key(out, depth, first, "diffuse");
    PutTripleOrNull(out, m.hasDiffuse, m.diffuse);
    Key(out, depth, first, "specular");
    PutTripleOrNull(out, m.hasSpecular, m.specular);
    Key(out, depth, first, "shininess");
    if (m.hasShininess)
        PutSigned(out, m.shininess);
    else
        out.Put("null", 4);
    Key(out, depth, first, "transparency");
    PutFloat(out, m.transparency);
    Key(out, depth, first, "texture");
    const char* texture = m.texture > 0 ? textures.Name(m.texture) : nullptr;
    if (texture && *texture)
        WriteName(out, texture);
    else
        out.Put("null", 4);
    Close(out, depth, '}');
}

// Everything ruvhost keeps of one mesh. Pointers are the mesh's own storage,
// faces and materials the caller's scratch memory.
struct MeshRecord {
    const char* name = "";
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    const Vertex* vertices = nullptr;
    size_t vertexCount = 0;
    const Face* faces = nullptr;
    size_t faceCount = 0;
    const MappingCoord* uvs = nullptr;
    size_t uvCount = 0;
    bool hasSmoothingGroups = false;
    const uint32_t* groups = nullptr;
    size_t groupCount = 0;
    const MaterialRecord* materials = nullptr;
    size_t materialCount = 0;
    const int32_t* faceMaterials = nullptr;
    size_t faceMaterialCount = 0;
};

// Reads mesh i with the calls ruvhost makes, in its order. False when memory
// ran out.
bool ReadMesh(HostMesh* mesh, MeshRecord& m, Scratch& faces, Scratch& materials, MaterialIds& ids) {
    m.name = mesh->GetName();
    mesh->GetBounds(m.bounds);

    const int32_t vertexCount = mesh->GetVertexCount();
    const Vertex* vertices = mesh->GetVertices();
    if (vertexCount > 0 && vertices) {
        m.vertices = vertices;
        m.vertexCount = static_cast<size_t>(vertexCount);
    }

    const int32_t faceCount = mesh->GetFaceCount();
    if (faceCount > 0) {
        auto* copy = static_cast<Face*>(faces.Reserve(static_cast<size_t>(faceCount), sizeof(Face)));
        if (!copy) return false;
        for (int32_t f = 0; f < faceCount; ++f) copy[f] = Face{0, 0, 0};
        mesh->CopyFaces(copy);
        m.faces = copy;
        m.faceCount = static_cast<size_t>(faceCount);
    }

    const int32_t uvCount = mesh->GetMappingCoordCount();
    const MappingCoord* uvs = mesh->GetMappingCoords();
    if (uvCount > 0 && uvs) {
        m.uvs = uvs;
        m.uvCount = static_cast<size_t>(uvCount);
    }

    // One smoothing group per face; face materials one per face only when
    // the mesh lists more than one material.
    m.hasSmoothingGroups = mesh->HasSmoothingGroups();
    const uint32_t* groups = mesh->GetSmoothingGroups();
    if (m.hasSmoothingGroups && groups && faceCount > 0) {
        m.groups = groups;
        m.groupCount = static_cast<size_t>(faceCount);
    }

    const int32_t materialCount = mesh->GetMaterialCount();
    if (materialCount > 0) {
        auto* records =
            static_cast<MaterialRecord*>(materials.Reserve(static_cast<size_t>(materialCount), sizeof(MaterialRecord)));
        if (!records) return false;
        for (int32_t k = 0; k < materialCount; ++k) {
            MaterialRecord& record = records[k];
            ReadMaterial(mesh, static_cast<uint32_t>(k), record);
            if (record.present) {
                record.id = ids.Id(mesh->GetMaterial(static_cast<uint32_t>(k)));
                if (record.id < 0) return false;
            }
        }
        m.materials = records;
        m.materialCount = static_cast<size_t>(materialCount);
    }
    const int32_t* faceMaterials = mesh->GetFaceMaterialIndices();
    if (materialCount > 1 && faceMaterials && faceCount > 0) {
        m.faceMaterials = faceMaterials;
        m.faceMaterialCount = static_cast<size_t>(faceCount);
    }
    return true;
}

void PutMesh(Sink& out, int depth, const MeshRecord& m, const TextureTable& textures, bool full) {
    out.Put('{');
    bool first = true;
    Key(out, depth, first, "name");
    WriteName(out, m.name);
    Key(out, depth, first, "vertexCount");
    PutUnsigned(out, m.vertexCount);
    Key(out, depth, first, "faceCount");
    PutUnsigned(out, m.faceCount);
    Key(out, depth, first, "mappingCoordCount");
    PutUnsigned(out, m.uvCount);
    Key(out, depth, first, "bounds");
    if (m.vertexCount == 0) {
        out.Put("null", 4);
    } else {
        out.Put('{');
        bool firstBound = true;
        Key(out, depth + 1, firstBound, "min");
        PutFloats(out, m.bounds, 3);
        Key(out, depth + 1, firstBound, "max");
        PutFloats(out, m.bounds + 3, 3);
        Close(out, depth + 1, '}');
    }
    Key(out, depth, first, "hasSmoothingGroups");
    out.Put(m.hasSmoothingGroups ? "true" : "false");

    Key(out, depth, first, "materials");
    bool anyPresent = false;
    for (size_t k = 0; k < m.materialCount; ++k) anyPresent = anyPresent || m.materials[k].present;
    if (m.materialCount == 0) {
        out.Put("[]", 2);
    } else if (!anyPresent) {
        out.Put('[');
        for (size_t k = 0; k < m.materialCount; ++k) out.Put(k ? ", null" : "null");
        out.Put(']');
    } else {
        out.Put('[');
        for (size_t k = 0; k < m.materialCount; ++k) {
            Element(out, depth + 1, k);
            PutMaterial(out, depth + 2, m.materials[k], textures);
        }
        Close(out, depth + 1, ']');
    }
    if (!full) {
        Close(out, depth, '}');
        return;
    }

    Key(out, depth, first, "vertices");
    if (m.vertexCount == 0) out.Put("[]", 2);
    for (size_t i = 0; i < m.vertexCount; ++i) {
        if (i == 0) out.Put('[');
        Element(out, depth + 1, i);
        const float v[3] = {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
        PutFloats(out, v, 3);
        if (i + 1 == m.vertexCount) Close(out, depth + 1, ']');
    }
    Key(out, depth, first, "faces");
    if (m.faceCount == 0) out.Put("[]", 2);
    for (size_t i = 0; i < m.faceCount; ++i) {
        if (i == 0) out.Put('[');
        Element(out, depth + 1, i);
        out.Put('[');
        PutSigned(out, m.faces[i].first);
        out.Put(", ", 2);
        PutSigned(out, m.faces[i].second);
        out.Put(", ", 2);
        PutSigned(out, m.faces[i].third);
        out.Put(']');
        if (i + 1 == m.faceCount) Close(out, depth + 1, ']');
    }
    Key(out, depth, first, "mappingCoords");
    if (m.uvCount == 0) out.Put("[]", 2);
    for (size_t i = 0; i < m.uvCount; ++i) {
        if (i == 0) out.Put('[');
        Element(out, depth + 1, i);
        const float uv[2] = {m.uvs[i].u, m.uvs[i].v};
        PutFloats(out, uv, 2);
        if (i + 1 == m.uvCount) Close(out, depth + 1, ']');
    }
    Key(out, depth, first, "smoothingGroups");
    out.Put('[');
    for (size_t i = 0; i < m.groupCount; ++i) {
        if (i) out.Put(", ", 2);
        PutUnsigned(out, m.groups[i]);
    }
    out.Put(']');
    Key(out, depth, first, "faceMaterials");
    out.Put('[');
    for (size_t i = 0; i < m.faceMaterialCount; ++i) {
        if (i) out.Put(", ", 2);
        PutSigned(out, m.faceMaterials[i]);
    }
    out.Put(']');
    Close(out, depth, '}');
}

const char* StatusName(Status status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::Failed: return "failed";
    case Status::Unreadable: return "unreadable";
    case Status::ModuleError: return "module error";
    }
    return "failed";
}

// Appends text to buffer at used, keeping room for the terminator.
void Append(char* buffer, size_t capacity, size_t& used, const char* text, size_t length) {
    for (size_t i = 0; i < length && used + 1 < capacity; ++i) buffer[used++] = text[i];
}

void AppendSigned(char* buffer, size_t capacity, size_t& used, int64_t v) {
    char text[21];
    int n = 0;
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        uint32_t digit;
        magnitude = DivideBy10(magnitude, digit);
        text[20 - n++] = static_cast<char>('0' + digit);
    } while (magnitude);
    if (v < 0) text[20 - n++] = '-';
    Append(buffer, capacity, used, text + 21 - n, static_cast<size_t>(n));
}

}  // namespace

// ---------------------------------------------------------------------------

void Sink::Put(const char* bytes, size_t count) {
    while (count) {
        if (used_ == sizeof buffer_) Flush();
        size_t n = sizeof buffer_ - used_;
        if (n > count) n = count;
        Copy(buffer_ + used_, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
    }
}

void Sink::Put(const char* text) { Put(text, Length(text)); }

bool Sink::Flush() {
    if (used_ && !failed_ && !write_(context_, buffer_, used_)) failed_ = true;
    used_ = 0;
    return !failed_;
}

TextureTable::~TextureTable() {
    memory_.release(memory_.context, text_);
    memory_.release(memory_.context, offsets_);
    memory_.release(memory_.context, hashes_);
    memory_.release(memory_.context, slots_);
}

bool TextureTable::Grow() {
    const int32_t capacity = capacity_ ? capacity_ * 2 : 8;
    const size_t slotCount = static_cast<size_t>(capacity) * 2;
    auto* offsets = static_cast<size_t*>(memory_.allocate(memory_.context, capacity * sizeof(size_t)));
    auto* hashes = static_cast<uint32_t*>(memory_.allocate(memory_.context, capacity * sizeof(uint32_t)));
    auto* slots = static_cast<int32_t*>(memory_.allocate(memory_.context, slotCount * sizeof(int32_t)));
    if (!offsets || !hashes || !slots) {
        memory_.release(memory_.context, offsets);
        memory_.release(memory_.context, hashes);
        memory_.release(memory_.context, slots);
        return false;
    }
    for (size_t i = 0; i < slotCount; ++i) slots[i] = 0;
    for (int32_t h = 0; h < count_; ++h) {
        offsets[h] = offsets_[h];
        hashes[h] = hashes_[h];
        size_t i = hashes[h] & (slotCount - 1);
        while (slots[i]) i = (i + 1) & (slotCount - 1);
        slots[i] = h + 1;
    }
    memory_.release(memory_.context, offsets_);
    memory_.release(memory_.context, hashes_);
    memory_.release(memory_.context, slots_);
    offsets_ = offsets;
    hashes_ = hashes;
    slots_ = slots;
    capacity_ = capacity;
    slotCount_ = slotCount;
    return true;
}

int32_t TextureTable::Handle(const char* name) {
    if (!name || !*name) return 0;
    size_t length;
    const uint32_t hash = HashName(name, length);
    if (slotCount_) {
        for (size_t i = hash & (slotCount_ - 1); slots_[i]; i = (i + 1) & (slotCount_ - 1)) {
            const int32_t h = slots_[i];
            if (hashes_[h - 1] == hash && SameText(text_ + offsets_[h - 1], name)) return h;
        }
    }
    if (count_ == capacity_ && (capacity_ > 0x3FFFFFFF || !Grow())) {
        failed_ = true;
        return 0;
    }
    if (length + 1 > textCapacity_ - textUsed_) {
        size_t grown = textCapacity_ ? textCapacity_ : 256;
        while (grown - textUsed_ < length + 1) {
            if (grown > static_cast<size_t>(-1) / 2) {
                failed_ = true;
                return 0;
            }
            grown *= 2;
        }
        auto* text = static_cast<char*>(memory_.allocate(memory_.context, grown));
        if (!text) {
            failed_ = true;
            return 0;
        }
        Copy(text, text_, textUsed_);
        memory_.release(memory_.context, text_);
        text_ = text;
        textCapacity_ = grown;
    }
    Copy(text_ + textUsed_, name, length + 1);
    offsets_[count_] = textUsed_;
    hashes_[count_] = hash;
    textUsed_ += length + 1;
    const int32_t handle = ++count_;
    size_t i = hash & (slotCount_ - 1);
    while (slots_[i]) i = (i + 1) & (slotCount_ - 1);
    slots_[i] = handle;
    return handle;
}

const char* TextureTable::Name(int32_t handle) const {
    if (handle <= 0 || handle > count_) return nullptr;
    return text_ + offsets_[handle - 1];
}

size_t FormatFloat(float value, char* buffer) {
    const uint32_t bits = __builtin_bit_cast(uint32_t, value);
    if (((bits >> 23) & 0xFFu) == 0xFFu) {
        Copy(buffer, "null", 4);
        return 4;
    }
    char* p = buffer;
    if (bits >> 31) *p++ = '-';
    if ((bits & 0x7FFFFFFFu) == 0) {
        Copy(p, "0.0", 3);
        return static_cast<size_t>(p - buffer) + 3;
    }
    char digits[17];
    int point;
    const int count = ShortestDigits(bits, digits, point);

    // Plain notation from 10^-4 up to below 10^6, exponent form elsewhere.
    constexpr int kMinPoint = -4, kMaxPoint = 6;
    if (count <= point && point <= kMaxPoint) {
        for (int i = 0; i < count; ++i) *p++ = digits[i];
        for (int i = count; i < point; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
    } else if (0 < point && point <= kMaxPoint) {
        for (int i = 0; i < count; ++i) {
            if (i == point) *p++ = '.';
            *p++ = digits[i];
        }
    } else if (kMinPoint < point && point <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = point; i < 0; ++i) *p++ = '0';
        for (int i = 0; i < count; ++i) *p++ = digits[i];
    } else {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = '.';
            for (int i = 1; i < count; ++i) *p++ = digits[i];
        }
        *p++ = 'e';
        int exponent = point - 1;
        *p++ = exponent < 0 ? '-' : '+';
        if (exponent < 0) exponent = -exponent;
        if (exponent >= 100) *p++ = static_cast<char>('0' + exponent / 100);
        *p++ = static_cast<char>('0' + exponent / 10 % 10);
        *p++ = static_cast<char>('0' + exponent % 10);
    }
    return static_cast<size_t>(p - buffer);
}

void WriteName(Sink& out, const char* name) {
    const auto* text = reinterpret_cast<const unsigned char*>(name);
    const size_t size = Length(name);
    bool valid = true;
    for (size_t i = 0; i < size && valid;) {
        const size_t n = Utf8SequenceLength(text, size, i);
        valid = n != 0;
        i += n;
    }
    out.Put('"');
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (valid || c < 0x80) {
            PutEscaped(out, c);
        } else {
            out.Put(static_cast<char>(0xC0 | (c >> 6)));
            out.Put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    out.Put('"');
}

// A file's label as ruvhost writes it: valid UTF-8 as it is; otherwise
// U+FFFD for each byte outside valid UTF-8, and then the key "fileBytes"
// with every byte in lower-case hexadecimal.
static void WriteFileLabel(Sink& out, int depth, bool& firstKey, const char* label) {
    const auto* text = reinterpret_cast<const unsigned char*>(label);
    const size_t size = Length(label);
    bool valid = true;
    out.Put('"');
    for (size_t i = 0; i < size;) {
        const size_t n = Utf8SequenceLength(text, size, i);
        if (n == 0) {
            valid = false;
            out.Put("\xEF\xBF\xBD", 3);
            ++i;
            continue;
        }
        if (n == 1)
            PutEscaped(out, text[i]);
        else
            out.Put(label + i, n);
        i += n;
    }
    out.Put('"');
    if (valid) return;
    Key(out, depth, firstKey, "fileBytes");
    static const char digits[] = "0123456789abcdef";
    out.Put('"');
    for (size_t i = 0; i < size; ++i) {
        out.Put(digits[text[i] >> 4]);
        out.Put(digits[text[i] & 0xF]);
    }
    out.Put('"');
}

size_t FormatImportFailed(char* buffer, size_t capacity, int64_t bytesRead, int64_t fileSize) {
    if (capacity == 0) return 0;
    static const char kStart[] = "import failed: the module stopped reading at byte ";
    size_t used = 0;
    Append(buffer, capacity, used, kStart, sizeof kStart - 1);
    AppendSigned(buffer, capacity, used, bytesRead);
    Append(buffer, capacity, used, " of ", 4);
    AppendSigned(buffer, capacity, used, fileSize);
    buffer[used] = 0;
    return used;
}

// ruvhost's statement of the coordinates' frame opens the document.
void BeginDocument(Sink& out) {
    out.Put("{\n  \"coordinates\": \"y up, the file's (x, y, z) as (x, z, -y)\",\n  \"files\": [");
}

void EndDocument(Sink& out, bool anyFile) {
    if (anyFile)
        Close(out, 1, ']');
    else
        out.Put(']');
    out.Put("\n}\n", 3);
}

bool DumpFile(Sink& out, const Allocator& memory, const char* fileLabel, const FileOutcome& outcome, HostScene* scene,
              const TextureTable& textures, bool first, bool last, bool full) {
    static_cast<void>(last);
    constexpr int depth = 2;  // document, "files", the file's object
    Element(out, depth - 1, first ? 0 : 1);
    out.Put('{');
    bool firstKey = true;
    Key(out, depth, firstKey, "file");
    WriteFileLabel(out, depth, firstKey, fileLabel ? fileLabel : "");
    Key(out, depth, firstKey, "status");
    PutString(out, StatusName(outcome.status));
    if (outcome.status != Status::Ok) {
        Key(out, depth, firstKey, "error");
        if (outcome.message) {
            WriteName(out, outcome.message);
        } else {
            char message[96];
            FormatImportFailed(message, sizeof message, outcome.bytesRead, outcome.fileSize);
            WriteName(out, message);
        }
    }
    if (outcome.status == Status::Ok || outcome.status == Status::Failed) {
        Key(out, depth, firstKey, "bytesRead");
        PutSigned(out, outcome.bytesRead);
        Key(out, depth, firstKey, "fileSize");
        PutSigned(out, outcome.fileSize);
    }
    if (outcome.status != Status::Ok) {
        Close(out, depth, '}');
        return true;
    }

    Scratch faces(memory), materials(memory);
    MaterialIds ids(memory);
    uint64_t meshes = 0, vertices = 0, faceTotal = 0, uvs = 0;
    Key(out, depth, firstKey, "meshes");
    const int32_t meshCount = scene ? scene->GetMeshCount() : 0;
    if (meshCount <= 0) out.Put("[]", 2);
    for (int32_t i = 0; i < meshCount; ++i) {
        if (i == 0) out.Put('[');
        MeshRecord record;
        HostMesh* mesh = scene->GetMesh(i);
        if (mesh && !ReadMesh(mesh, record, faces, materials, ids)) return false;
        Element(out, depth + 1, static_cast<size_t>(i));
        PutMesh(out, depth + 2, record, textures, full);
        ++meshes;
        vertices += record.vertexCount;
        faceTotal += record.faceCount;
        uvs += record.uvCount;
        if (i + 1 == meshCount) Close(out, depth + 1, ']');
    }
    Key(out, depth, firstKey, "totals");
    out.Put('{');
    bool firstTotal = true;
    Key(out, depth + 1, firstTotal, "meshes");
    PutUnsigned(out, meshes);
    Key(out, depth + 1, firstTotal, "vertices");
    PutUnsigned(out, vertices);
    Key(out, depth + 1, firstTotal, "faces");
    PutUnsigned(out, faceTotal);
    Key(out, depth + 1, firstTotal, "mappingCoords");
    PutUnsigned(out, uvs);
    Key(out, depth + 1, firstTotal, "materials");
    PutUnsigned(out, static_cast<uint64_t>(ids.Count()));
    Close(out, depth + 1, '}');
    Close(out, depth, '}');
    return true;
}

}  // namespace canonical
