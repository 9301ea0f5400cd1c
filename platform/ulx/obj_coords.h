// The core library's vertex list with its cached bounds. Its users read and
// write the members directly.
#pragma once

#include <cstdint>

#include "platform/host/records.h"

namespace ulx {

class ObjCoords {
public:
    ObjCoords() noexcept = default;
    ~ObjCoords();
    ObjCoords(const ObjCoords&) = delete;
    ObjCoords& operator=(const ObjCoords&) = delete;

    float boundsMin[3] = {0, 0, 0};
    float boundsMax[3] = {0, 0, 0};
    uint8_t boundsValid = 0;
    // Same three-word record as every growable array: items, count, capacity.
    // Owned unless items is set while capacity is 0.
    struct {
        Vertex* items = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
    } vertices;
};

}  // namespace ulx
