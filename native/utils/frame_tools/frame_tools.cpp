/*
 * Static helpers of FrameTools: NumPy type-name lists and small per-column and per-frame
 * operations. Each one hands off to shared dtype and naming helpers or to NumPy and pandas calls
 * on the objects it is given.
 */
#include "utils/frame_tools/frame_tools.hpp"

#include <pybind11/numpy.h>

#include "common/dtype_names.hpp"
#include "common/pyinterop.hpp"

namespace ql::frame_tools {

namespace {

// The lists are looked up through the module's own class at each call, as a
// caller may rebind them.
py::object frame_tools_class() { return globals("FrameTools"); }

}  // namespace

py::list FrameTools::IntDataTypes() { return int_dtype_names(); }
py::list FrameTools::FloatDataTypes() { return float_dtype_names(); }
py::list FrameTools::NumericDataTypes() { return numeric_dtype_names(); }

py::object FrameTools::get_basic_types(const py::object& cat) {
  return expand_dtype_category(frame_tools_class(), cat);
}

py::object FrameTools::replace_nan_and_inf(const py::object& col) {
  py::module_ np = py::module_::import("numpy");
  py::object inf = np.attr("inf");
  py::object result = col;
  auto replace = [&](const py::object& value) { result = result.attr("replace")(value, 0); };
  // With NaN present, NaN, inf and -inf are each replaced by 0 in turn; for example [1, nan, inf]
  // gives [1, 0, 0]. With infinities only, just those two are replaced. With neither, the same
  // object comes back unchanged.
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
      // The first non-numeric dtype returns false at once; a frame with no columns returns true.
      if (!in_numeric_dtype_names(tools, df[label].attr("dtype"))) return false;
    } catch (py::error_already_set& e) {
      // On an ordinary failure, the labels and the failing column are printed before the same
      // error is re-raised.
      if (!e.matches(PyExc_Exception)) throw;
      ql::print(df.attr("columns"));
      ql::print(df[label]);
      throw;
    }
  }
  return true;
}

py::object FrameTools::get_unique_column_name(const py::object& proposed_name, const py::object& existing_name_list) {
  return unique_column_name(proposed_name, existing_name_list);
}

}  // namespace ql::frame_tools
