// The core library's one exception type. Thrown by value, caught by reference.
#pragma once

#include "platform/ulx/cstring.h"

namespace ulx {

class ErrorX {
public:
    explicit ErrorX(const cstring& message) : text(message) {}
    cstring text;
};

}  // namespace ulx
