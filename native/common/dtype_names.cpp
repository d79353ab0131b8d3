/*
 * Serves the date-type lists and names shared by the frame tools: each list call builds a fresh
 * list from the two fixed tables below. A category is expanded by calling the given tools object's
 * own list methods. A new column name is found by growing the proposed name until the container's
 * membership test no longer finds it.
 */
#include "common/dtype_names.hpp"

#include "common/pyinterop.hpp"

#include <pybind11/numpy.h>

#include <cstddef>

namespace ql {

namespace {

// numeric_dtype_names appends this table first and kFloatNames after it, so integer names always
// lead.
constexpr const char* kIntNames[] = {"intc",  "intp",  "int_",  "uint8", "uint16", "uint32", "uint64",
                                     "int8",  "int16", "int32", "int64", "short",  "long",   "longlong"};
constexpr const char* kFloatNames[] = {"float16", "float32", "float64"};

template <std::size_t N>
void append_all(py::list& out, const char* const (&names)[N]) {
  for (const char* name : names) out.append(py::str(name));
}

bool contains(const py::handle& container, const py::handle& item) {
  // The interpreter's `in`: containers without __contains__ are searched by iteration.
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

}  // namespace

py::list int_dtype_names() {
  py::list out;
  append_all(out, kIntNames);
  return out;
}

py::list float_dtype_names() {
  py::list out;
  append_all(out, kFloatNames);
  return out;
}

py::list numeric_dtype_names() {
  py::list out;
  append_all(out, kIntNames);
  append_all(out, kFloatNames);
  return out;
}

py::object expand_dtype_category(const py::object& tools, const py::object& cat) {
  if (cat.equal(py::str("numeric"))) return tools.attr("NumericDataTypes")();
  if (cat.equal(py::str("float"))) return tools.attr("FloatDataTypes")();
  if (cat.equal(py::str("int")) || cat.equal(py::str("integer"))) return tools.attr("IntDataTypes")();
  py::list out;
  out.append(cat);
  return out;
}

bool in_numeric_dtype_names(const py::object& tools, py::object dtype) {
  return contains(tools.attr("NumericDataTypes")(), native_dtype(dtype));
}

py::object unique_column_name(const py::object& proposed_name, const py::object& existing_name_list) {
  py::object name = proposed_name;
  // Each retry extends the current name rather than the proposal: "col" taken gives, say, "col-4";
  // if that is taken too, "col-4-7" follows, and so on.
  while (contains(existing_name_list, name)) {
    // The dash goes on first, so a name that cannot take a text suffix fails
    // before the generator is advanced.
    py::object stem = name + py::str("-");
    // randint(0, 9) includes both ends, so the digit is one of ten texts "0" to "9".
    py::object digit = py::str(py_random().attr("randint")(0, 9));
    name = stem + digit;
  }
  return name;
}

}  // namespace ql
