// Sizes that the host's side of the contract fixes. The host is a 32-bit
// Windows program: it reads records in place, takes pointer results and
// nulls as 32-bit values and reads each exported data symbol as 4 bytes.
// Every check here either holds at compile time or stops the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "interfaces.h"

namespace layout {

// The target the host runs on: 32-bit Windows (i686). Other targets build
// the module for testing and keep their own pointer size.
#if defined(_WIN32) && !defined(_WIN64)
inline constexpr bool hostTarget = true;
#else
inline constexpr bool hostTarget = false;
#endif

// What a data export must occupy on the host target: 4 bytes.
template <class T>
constexpr bool IsHostExportSized(const T&) {
    return !hostTarget || sizeof(T) == 4;
}

}  // namespace layout

// Records read in place, on every target.
static_assert(sizeof(Vertex) == 12 && alignof(Vertex) == 4);
static_assert(sizeof(Face) == 12 && alignof(Face) == 4);
static_assert(sizeof(MappingCoord) == 8 && alignof(MappingCoord) == 4);
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(sizeof(bool) == 1, "a boolean result is one byte");
static_assert(sizeof(Guid) == 16);

#if defined(_WIN32) && !defined(_WIN64)
// Pointer-sized results and null are 32 bits on the host target.
static_assert(sizeof(void*) == 4 && sizeof(std::nullptr_t) == 4);
static_assert(sizeof(std::uintptr_t) == 4 && sizeof(std::size_t) == 4 && sizeof(std::ptrdiff_t) == 4);
static_assert(sizeof(HostScene*) == 4 && sizeof(HostMesh*) == 4 && sizeof(HostMaterial*) == 4);
static_assert(sizeof(HostImporter*) == 4 && sizeof(ImporterFactory*) == 4 && sizeof(ImporterInfo*) == 4);
static_assert(sizeof(const char*) == 4 && sizeof(const Vertex*) == 4 && sizeof(const MappingCoord*) == 4);
// A table of operations is reached through one 32-bit pointer at offset 0.
static_assert(sizeof(HostScene) == 4 && sizeof(HostMesh) == 4 && sizeof(ImporterFactory) == 4);
#endif
