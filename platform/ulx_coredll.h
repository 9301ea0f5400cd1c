// Everything the module takes from the core library.
#pragma once

#include "platform/ulx/cstring.h"
#include "platform/ulx/error.h"
#include "platform/ulx/hash_prime.h"
#include "platform/ulx/mem_mgr.h"
#include "platform/ulx/memory.h"
#include "platform/ulx/obj_coords.h"
