#include "platform/ulx/obj_coords.h"

#include "platform/ulx/memory.h"

namespace ulx {

ObjCoords::~ObjCoords() {
    // Storage set while the capacity is 0 belongs to someone else.
    // Owned storage was asked for at exactly its capacity.
    if (vertices.capacity != 0 || !vertices.items)
        free_sized_chk(vertices.items, static_cast<size_t>(vertices.capacity) * sizeof(Vertex));
}

}  // namespace ulx
