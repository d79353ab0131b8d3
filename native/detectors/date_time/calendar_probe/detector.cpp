#include "detectors/date_time/calendar_probe/detector.hpp"

#include <pybind11/numpy.h>

#include <string>

#include "common/dates/date_column.hpp"
#include "common/pyinterop.hpp"

namespace ql::calendar_probe {

namespace {

py::object shape_entry(const py::object& X, int i) { return X.attr("shape")[py::int_(i)]; }

bool is_one_dimensional(const py::object& X) { return py::object(X.attr("ndim")).equal(py::int_(1)); }

// Whether pandas converts the column to dates once the missing-value markers
// are read as missing dates: a column with a "?" here and there is still a
// date column. Texts in the common layouts are judged without pandas.
bool converts_to_dates(const py::object& series, const py::object& markers) {
  const std::string type = py::str(series.attr("dtype"));
  if (type != "object" && type != "datetime64[ns]") return false;
  try {
    dates::read_date_column(series.attr("to_numpy")(), markers);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    return false;
  }
  return true;
}

// A one-dimensional object column of plain numbers (and None where
// `none_too`): pandas reads such a column as instants without a word, so its
// conversion can only matter where the statistics flag the column.
bool plain_numbers_only(const py::object& column, bool none_too) {
  if (!py::isinstance<py::array>(column)) return false;
  py::array a = py::reinterpret_borrow<py::array>(column);
  if (a.ndim() != 1 || a.dtype().kind() != 'O') return false;
  const Py_ssize_t n = a.shape(0);
  const Py_ssize_t stride = a.strides(0);
  const char* base = static_cast<const char*>(a.data());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* e = *reinterpret_cast<PyObject* const*>(base + i * stride);
    if (!((none_too && e == Py_None) || PyFloat_CheckExact(e) || PyLong_CheckExact(e))) return false;
  }
  return true;
}

// Whether the value-kind inference would flag no date in the column and leave
// no trace: a non-empty object column of floats and integers only has a number
// kind, raises nothing, logs nothing and adds no marker to the list. Asked only
// while the module's `numpy_whatis` is the kernels' own.
bool whatis_flags_no_date(const py::object& column) {
  py::object own = py::module_::import("quarn_libs.utils.prep_kernels").attr("numpy_whatis");
  if (!globals("numpy_whatis").is(own)) return false;
  if (!py::isinstance<py::array>(column) || py::reinterpret_borrow<py::array>(column).size() == 0) return false;
  return plain_numbers_only(column, false);
}

}  // namespace

void DateDatasetDetector::init(py::object self, py::object X, py::object y, py::object column_headers_list,
                               py::object missing_values_reference_list) {
  self.attr("missing_values_reference_list") = globals("setValueOrDefault")(
      missing_values_reference_list, globals("global_missing_values_reference_list"));
  if (column_headers_list.is_none()) {
    py::list headers;
    const py::object n = shape_entry(X, 1);
    for (py::handle i : py::module_::import("builtins").attr("range")(n)) headers.append(i);
    self.attr("column_headers_list") = headers;
  } else {
    self.attr("column_headers_list") = column_headers_list;
  }
  self.attr("X") = X;
  self.attr("y") = y;
  self.attr("flag") = false;
  self.attr("date_columns_indices") = py::list();
  self.attr("num_columns") = is_one_dimensional(X) ? py::object(py::int_(1)) : shape_entry(X, 1);
  self.attr("num_rows") = shape_entry(X, 0);
}

py::object DateDatasetDetector::get_date_columns_indices(py::object self) { return self.attr("date_columns_indices"); }

py::object DateDatasetDetector::get_date_columns(py::object self) {
  py::object X = self.attr("X");
  py::object indices = self.attr("date_columns_indices");
  if (is_one_dimensional(X)) return truth(indices) ? X : py::none();
  return X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), indices)];
}

py::object DateDatasetDetector::detect(py::object self) {
  log_debug(py::str("DateDatasetDetector: Starting detection of columns with date values"));
  py::object X = self.attr("X");
  const py::object num_columns = self.attr("num_columns");
  const bool single = num_columns.equal(py::int_(1));
  py::module_ pd = py::module_::import("pandas");
  for (py::handle j : py::module_::import("builtins").attr("range")(num_columns)) {
    py::object column = single ? X : py::object(X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), j)]);
    py::object markers = self.attr("missing_values_reference_list");
    if (whatis_flags_no_date(column)) continue;
    py::object found = globals("numpy_whatis")(column, markers, py::arg("return_stats_flag") = true);
    const py::tuple results(found);  // unpacked into exactly three, as the interpreter unpacks
    if (results.size() != 3)
      raise(PyExc_ValueError, results.size() > 3 ? std::string("too many values to unpack (expected 3)")
                                                 : "not enough values to unpack (expected 3, got " +
                                                       std::to_string(results.size()) + ")");
    py::object stats = results[2];
    py::object series = pd.attr("DataFrame")(column)[py::int_(0)];
    // An unflagged column of numbers is no date column whatever pandas makes of it.
    if (plain_numbers_only(column, true) && !truth(stats[py::str("datetime_column_flag")])) continue;
    if (converts_to_dates(series, markers) && truth(stats[py::str("datetime_column_flag")])) {
      self.attr("flag") = true;
      self.attr("date_columns_indices").attr("append")(j);
    }
  }
  log_debug(py::str("DateDatasetDetector: Ending detection of columns with date values"));
  return self.attr("flag");
}

}  // namespace ql::calendar_probe
