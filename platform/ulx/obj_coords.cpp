#include "platform/ulx/obj_coords.h"

#include "platform/ulx/memory.h"

namespace ulx {

ObjCoords::~ObjCoords() {
    // Storage set while the capacity is 0 belongs to someone else.
    if (vertices.capacity != 0 || !vertices.items) free_chk(vertices.items);
}

}  // namespace ulx
