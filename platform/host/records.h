// Records that the host reads in place from a mesh's storage.
#pragma once

#include <cstdint>
#include <type_traits>

struct Vertex {
    float x, y, z;
};

// Three corners in file order, widened to 32 bits without sign.
struct Face {
    int32_t first, second, third;
};

struct MappingCoord {
    float u, v;
};

// Returned by value from one of the mesh's constant slots.
struct MappingTransform {
    float values[8];
};

static_assert(sizeof(Vertex) == 12 && std::is_standard_layout_v<Vertex>);
static_assert(sizeof(Face) == 12 && std::is_standard_layout_v<Face>);
static_assert(sizeof(MappingCoord) == 8 && std::is_standard_layout_v<MappingCoord>);
static_assert(sizeof(MappingTransform) == 32);
