// 16-byte interface identifiers in the usual layout: one 32-bit field, two
// 16-bit fields (all little-endian in memory on every target we build), then
// eight bytes in order.
#pragma once

#include <cstdint>
#include <cstring>

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// All 16 bytes must match; field-wise comparison would also do, but the
// contract is stated in bytes.
inline bool SameGuid(const Guid* a, const Guid& b) { return std::memcmp(a, &b, sizeof(Guid)) == 0; }

// {26CD4280-C7A2-11D3-AC62-00104B98EC2B}
inline constexpr Guid IID_ImporterFactory = {
    0x26CD4280, 0xC7A2, 0x11D3, {0xAC, 0x62, 0x00, 0x10, 0x4B, 0x98, 0xEC, 0x2B}};

// {9E7598CA-2F42-433E-98F2-D890A3E2401F}
inline constexpr Guid IID_ImporterInfo = {0x9E7598CA, 0x2F42, 0x433E, {0x98, 0xF2, 0xD8, 0x90, 0xA3, 0xE2, 0x40, 0x1F}};
