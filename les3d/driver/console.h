// Free-format console lines of the 3-D solver.
#pragma once

#include <initializer_list>

#include "text_format.h"

namespace les3d {

// Writes one free-format line (leading blank, values separated by blanks) to standard
// output and flushes it, so that the host sees progress while the run goes on.
void print_line(std::initializer_list<textfmt::Value> values);

}  // namespace les3d
