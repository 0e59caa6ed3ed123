// Failures inside the library travel as an Error carrying the result code.
#pragma once

#include "profsmith.h"

namespace profsmith {

struct Error {
    int code;
    explicit Error(int c) : code(c) {}
};

}  // namespace profsmith
