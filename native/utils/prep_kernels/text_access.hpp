// The number-text grammars applied to the interpreter's text objects, in
// whatever width the text is stored.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/text_rules.hpp"
#include "kernels/number_text.hpp"

// The plain kernels, under the names this module uses for them.
namespace ql::prep_kernels {
namespace text = ql::kernels::text;
}  // namespace ql::prep_kernels

namespace ql::prep_kernels {

inline text::Verdict int_text_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return text::int_text(p, n); });
}
inline text::Verdict float_text_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return text::float_text(p, n); });
}
inline double float_value_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return text::float_value(p, n); });
}
inline bool has_dot_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return text::has_dot(p, n); });
}

}  // namespace ql::prep_kernels
