// Single-precision arithmetic that gives the same bits whatever floating-point
// state the caller left: the rounding mode, x87 precision control, or
// whether the compiler keeps excess precision. Hosts change that state (a
// graphics runtime may set 24-bit x87 precision, a host may set rounding
// toward zero), and the values a material stores must not follow it. Every
// operation rounds to nearest, ties to even, as IEEE 754's default does, and
// works on the bits in integer arithmetic. Every value the material readers
// compute is worked out here: byte colours (times the float nearest to
// 1/255), shininess (percent times 1.27, rounded to an integer) and
// transparency (percent times 0.01).
#pragma once

#include <bit>
#include <cstdint>

namespace import3ds {

namespace single_precision {

namespace detail {

inline constexpr uint32_t SignBit = 0x80000000u;
inline constexpr uint32_t ExponentBits = 0x7F800000u;
inline constexpr uint32_t FractionBits = 0x007FFFFFu;
inline constexpr uint32_t QuietBit = 0x00400000u;
inline constexpr int32_t LowestExponent = -149;  // of the last bit of a subnormal

// A finite magnitude as significand * 2^exponent.
struct Finite {
    uint64_t significand;
    int32_t exponent;
};

constexpr Finite Decode(uint32_t bits) {
    uint32_t biased = (bits & ExponentBits) >> 23;
    uint32_t fraction = bits & FractionBits;
    if (biased == 0) return {fraction, LowestExponent};
    return {fraction | 0x00800000u, static_cast<int32_t>(biased) - 150};
}

// significand >> shift with the discarded bits rounded to nearest, ties to
// even; shift >= 1.
constexpr uint64_t ShiftRounded(uint64_t significand, int32_t shift) {
    if (shift >= 64) return 0;  // what is left is below half of one unit
    uint64_t kept = significand >> shift;
    uint64_t rest = significand & ((uint64_t{1} << shift) - 1);
    uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    return kept;
}

constexpr int32_t HighestBit(uint64_t value) { return 63 - std::countl_zero(value); }

// The float nearest to sign * significand * 2^exponent, significand > 0.
constexpr uint32_t Encode(uint32_t sign, uint64_t significand, int32_t exponent) {
    int32_t shift = HighestBit(significand) - 23;
    if (exponent + shift < LowestExponent) shift = LowestExponent - exponent;
    uint64_t kept = shift > 0 ? ShiftRounded(significand, shift) : significand << -shift;
    int32_t lastBit = exponent + shift;
    if (kept == (uint64_t{1} << 24)) {  // rounding carried into a new bit
        kept >>= 1;
        ++lastBit;
    }
    if (kept < 0x00800000u) return sign | static_cast<uint32_t>(kept);  // subnormal or zero
    int32_t biased = lastBit + 150;
    if (biased >= 255) return sign | ExponentBits;  // overflow: infinity
    return sign | static_cast<uint32_t>(biased) << 23 | (static_cast<uint32_t>(kept) & FractionBits);
}

constexpr bool IsNan(uint32_t bits) { return (bits & ~SignBit) > ExponentBits; }
constexpr bool IsInfinite(uint32_t bits) { return (bits & ~SignBit) == ExponentBits; }
constexpr bool IsZero(uint32_t bits) { return (bits & ~SignBit) == 0; }

}  // namespace detail

// a * b rounded to nearest, ties to even. A NaN operand gives that NaN,
// quieted (the first one when both are); infinity times zero gives the
// default NaN, as SSE arithmetic does.
constexpr float Multiply(float a, float b) {
    using namespace detail;
    const uint32_t x = std::bit_cast<uint32_t>(a);
    const uint32_t y = std::bit_cast<uint32_t>(b);
    if (IsNan(x)) return std::bit_cast<float>(x | QuietBit);
    if (IsNan(y)) return std::bit_cast<float>(y | QuietBit);
    const uint32_t sign = (x ^ y) & SignBit;
    if (IsInfinite(x) || IsInfinite(y)) {
        if (IsZero(x) || IsZero(y)) return std::bit_cast<float>(0xFFC00000u);
        return std::bit_cast<float>(sign | ExponentBits);
    }
    if (IsZero(x) || IsZero(y)) return std::bit_cast<float>(sign);
    const Finite p = Decode(x);
    const Finite q = Decode(y);
    // Two 24-bit significands: the product is exact in 48 bits.
    return std::bit_cast<float>(Encode(sign, p.significand * q.significand, p.exponent + q.exponent));
}

// value rounded to the nearest integer, ties to even, when that integer is
// a signed 32-bit value; otherwise (NaN, infinities, out of range) false.
constexpr bool RoundToInt32(float value, int32_t& out) {
    using namespace detail;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (IsNan(bits) || IsInfinite(bits)) return false;
    const Finite f = Decode(bits);
    uint64_t magnitude;
    if (f.exponent >= 0) {
        if (f.exponent > 8) return false;  // at least 2^32
        magnitude = f.significand << f.exponent;
    } else {
        magnitude = ShiftRounded(f.significand, -f.exponent);
    }
    const bool negative = (bits & SignBit) != 0;
    if (magnitude > (negative ? uint64_t{0x80000000u} : uint64_t{0x7FFFFFFFu})) return false;
    out = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

}  // namespace single_precision

}  // namespace import3ds
