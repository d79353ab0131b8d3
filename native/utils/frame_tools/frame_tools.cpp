#include "utils/frame_tools/frame_tools.hpp"

#include <pybind11/numpy.h>

#include "common/pyinterop.hpp"

namespace ql::frame_tools {

namespace {

constexpr const char* kIntNames[] = {"intc",  "intp",  "int_",  "uint8", "uint16", "uint32", "uint64",
                                     "int8",  "int16", "int32", "int64", "short",  "long",   "longlong"};
constexpr const char* kFloatNames[] = {"float16", "float32", "float64"};

template <size_t N>
void append_all(py::list& out, const char* const (&names)[N]) {
  for (const char* name : names) out.append(py::str(name));
}

// The lists are looked up through the module's own class at each call, as a
// caller may rebind them.
py::object frame_tools_class() { return module_attr("quarn_libs.utils.frame_tools", "FrameTools"); }

}  // namespace

py::list FrameTools::IntDataTypes() {
  py::list out;
  append_all(out, kIntNames);
  return out;
}

py::list FrameTools::FloatDataTypes() {
  py::list out;
  append_all(out, kFloatNames);
  return out;
}

py::list FrameTools::NumericDataTypes() {
  py::list out;
  append_all(out, kIntNames);
  append_all(out, kFloatNames);
  return out;
}

py::object FrameTools::get_basic_types(const py::object& cat) {
  py::object tools = frame_tools_class();
  if (cat.equal(py::str("numeric"))) return tools.attr("NumericDataTypes")();
  if (cat.equal(py::str("float"))) return tools.attr("FloatDataTypes")();
  if (cat.equal(py::str("int")) || cat.equal(py::str("integer"))) return tools.attr("IntDataTypes")();
  py::list out;
  out.append(cat);
  return out;
}

py::object FrameTools::replace_nan_and_inf(const py::object& col) {
  py::module_ np = py::module_::import("numpy");
  py::object inf = np.attr("inf");
  py::object result = col;
  auto replace = [&](const py::object& value) { result = result.attr("replace")(value, 0); };
  if (truth(np.attr("isnan")(col).attr("any")())) {
    replace(np.attr("NaN"));
    replace(inf);
    replace(-inf);
  } else if (truth(np.attr("isinf")(col).attr("any")())) {
    replace(inf);
    replace(-inf);
  }
  return result;
}

bool FrameTools::all_feats_numeric(const py::object& df) {
  py::object columns = df.attr("columns");
  py::object tools = frame_tools_class();
  for (py::handle label : columns) {
    try {
      py::object dtype = df[label].attr("dtype");
      // A byte-swapped column is as numeric as its native-order twin.
      if (py::isinstance<py::dtype>(dtype) && !py::reinterpret_borrow<py::dtype>(dtype).attr("isnative").cast<bool>())
        dtype = dtype.attr("newbyteorder")("=");
      bool matched = false;
      for (py::handle name : tools.attr("NumericDataTypes")()) {
        if (dtype.equal(name)) {
          matched = true;
          break;
        }
      }
      if (!matched) return false;
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      ql::print(df.attr("columns"));
      ql::print(df[label]);
      throw;
    }
  }
  return true;
}

py::object FrameTools::get_unique_column_name(const py::object& proposed_name, const py::object& existing_name_list) {
  py::object name = proposed_name;
  // The interpreter's `in`: containers without __contains__ are searched by iteration.
  auto taken = [&] {
    const int found = PySequence_Contains(existing_name_list.ptr(), name.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
  };
  while (taken()) {
    // The dash goes on first, so a name that cannot take a text suffix fails
    // before the generator is advanced.
    py::object stem = name + py::str("-");
    py::object digit = py::str(py_random().attr("randint")(0, 9));
    name = stem + digit;
  }
  return name;
}

}  // namespace ql::frame_tools
