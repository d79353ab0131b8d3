// The number-text grammars, for this module's code: the kernels under a short
// name, and their wrappers over the interpreter's text objects.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/text_rules.hpp"
#include "kernels/number_text.hpp"

// The plain kernels, under the names this module uses for them.
namespace ql::prep_kernels {
namespace text = ql::kernels::text;
}  // namespace ql::prep_kernels
