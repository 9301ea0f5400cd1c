// Everything the module takes from the core library.
#pragma once

#include "ulx/cstring.h"
#include "ulx/error.h"
#include "ulx/hash_prime.h"
#include "ulx/mem_mgr.h"
#include "ulx/memory.h"
#include "ulx/obj_coords.h"
