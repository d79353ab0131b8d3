// class DatasetS: keeps one data frame, widens it with a derived column per
// column, and names the learning task a target calls for.
#include "utils/prep_kernels/dataset_s.hpp"

#include "common/pyinterop.hpp"
#include "utils/prep_kernels/fcplus_values.hpp"

namespace ql::prep_kernels {

namespace {

py::object log_name(const py::object& name) {
  PyObject* joined = PyNumber_Add(py::str("log").ptr(), name.ptr());
  if (!joined) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(joined);
}

// Adds "log" + name = fun(column) for every column the frame had when called.
// A frame offering withColumn (which returns the widened frame) is widened
// through it; a pandas frame, which has no such method, gets each column by
// assignment on a copy, so the caller's frame stays as it was. Either way
// `df` holds the frame of the last completed column.
void add_new_columns(const py::object& self, const py::object& fun) {
  // A new list even when the frame's columns are a list: `fun` and the
  // frame's own methods may change that list while the names are read.
  const py::list names = list_copy(self.attr("df").attr("columns"));
  if (py::len(names) == 0) return;
  py::object frame = self.attr("df");
  const bool pandas_way = !py::hasattr(frame, "withColumn") &&
                          py::isinstance(frame, py::module_::import("pandas").attr("DataFrame"));
  if (pandas_way) {
    py::object widened = frame.attr("copy")();
    for (py::handle name : names) {
      py::object column = py::reinterpret_borrow<py::object>(name);
      py::object new_name = log_name(column);
      py::object values = fun(widened[column]);
      widened[new_name] = values;
      py::setattr(self, "df", widened);
    }
    return;
  }
  for (py::handle name : names) {
    py::object column = py::reinterpret_borrow<py::object>(name);
    py::object with_column = self.attr("df").attr("withColumn");
    py::object new_name = log_name(column);
    py::object values = fun(self.attr("df")[column]);
    py::setattr(self, "df", with_column(new_name, values));
  }
}

}  // namespace

void DatasetS::init(const py::object& self, const py::object& dataframe) { py::setattr(self, "df", dataframe); }

void DatasetS::AddNewColumns(const py::object& self, const py::object& fun) { add_new_columns(self, fun); }

py::str DatasetS::GetTargetType(const py::object& y) {
  const bool regression = truth(fcplus_interop::fc().attr("is_not_categorical")(y));
  return py::str(regression ? "regression" : "classification");
}

}  // namespace ql::prep_kernels
