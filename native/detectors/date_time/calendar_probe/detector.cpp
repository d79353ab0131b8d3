#include "detectors/date_time/calendar_probe/detector.hpp"

#include <pybind11/numpy.h>

#include <optional>
#include <string>
#include <vector>

#include "common/dates/date_column.hpp"
#include "common/pyinterop.hpp"
#include "common/text_rules.hpp"
#include "kernels/column_view.hpp"
#include "kernels/smallest_distinct.hpp"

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
    PyObject* e = kernels::load<PyObject*>(base + i * stride);
    if (!((none_too && e == Py_None) || PyFloat_CheckExact(e) || PyLong_CheckExact(e))) return false;
  }
  return true;
}

// Whether the module's `numpy_whatis` is the kernels' own, whose statistics
// the quick answers below reproduce.
bool own_whatis() {
  py::object own = py::module_::import("quarn_libs.utils.prep_kernels").attr("numpy_whatis");
  return globals("numpy_whatis").is(own);
}

// Whether the value-kind inference would flag no date in the column and leave
// no trace: a non-empty object column of floats and integers only has a number
// kind, raises nothing, logs nothing and adds no marker to the list. Asked only
// while the module's `numpy_whatis` is the kernels' own.
bool whatis_flags_no_date(const py::object& column) {
  if (!own_whatis()) return false;
  if (!py::isinstance<py::array>(column) || py::reinterpret_borrow<py::array>(column).size() == 0) return false;
  return plain_numbers_only(column, false);
}

// The texts among the markers: the only markers a text can equal. None when
// a marker is of a type whose comparison with a text may run code of its own.
std::optional<std::vector<PyObject*>> text_markers(const py::object& markers) {
  if (!plain_markers(markers)) return std::nullopt;
  std::vector<PyObject*> texts;
  for (py::handle m : markers) {
    if (!PyUnicode_CheckExact(m.ptr())) continue;
    if (compat::text_ready(m.ptr()) < 0) throw py::error_already_set();
    texts.push_back(m.ptr());
  }
  return texts;
}

// How many distinct values the value-kind inference reads as dates.
constexpr std::size_t kDateProbeValues = 50;

// The statistics' date flag of a column of texts, without the statistics.
// The value-kind inference sorts the distinct values that are not missing,
// gives a column of texts none of which is a number written as text the kind
// "char_str" (a text can end its scan early only after a number), and then
// flags the column when its first 50 distinct values read as dates. So a
// selection of those 50 is all the flag needs: one pass over the column, where
// the statistics sort every distinct value. Undecided where the column is not of
// that shape (a value other than a text, a number text, a text the native
// number grammar leaves undecided, a marker whose comparison may run code):
// the inference then decides as before.
enum class DateFlag { Undecided, Unflagged, Flagged };

DateFlag date_flag_of_texts(const py::object& column, const py::object& markers) {
  if (!py::isinstance<py::array>(column)) return DateFlag::Undecided;
  py::array a = py::reinterpret_borrow<py::array>(column);
  // A matrix of one column is read as its column, as the inference flattens it.
  const bool one_column = a.ndim() == 1 || (a.ndim() == 2 && a.shape(1) == 1);
  if (!one_column || a.dtype().kind() != 'O' || a.shape(0) == 0) return DateFlag::Undecided;
  const std::optional<std::vector<PyObject*>> missing = text_markers(markers);
  if (!missing) return DateFlag::Undecided;
  const Py_ssize_t n = a.shape(0);
  const Py_ssize_t stride = a.strides(0);
  const char* base = static_cast<const char*>(a.data());
  using kernels::text::Verdict;
  kernels::SmallestDistinct<PyObject*, bool (*)(PyObject*, PyObject*)> first(kDateProbeValues, &text_less);
  constexpr Py_ssize_t kAhead = 16;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(kernels::load<PyObject*>(base + (i + kAhead) * stride));
    PyObject* e = kernels::load<PyObject*>(base + i * stride);
    if (!PyUnicode_CheckExact(e)) return DateFlag::Undecided;
    if (compat::text_ready(e) < 0) throw py::error_already_set();
    bool is_missing = false;
    for (PyObject* m : *missing) is_missing = is_missing || same_text(e, m);
    if (is_missing) continue;
    const Verdict number = has_dot_of(e) ? float_text_of(e) : int_text_of(e);
    if (number != Verdict::No) return DateFlag::Undecided;
    first.offer(e);
  }
  const std::vector<PyObject*>& head = first.result();
  if (head.empty()) return DateFlag::Unflagged;  // every entry missing: the kind is "missing"
  // The texts are held before any Python code runs (making the array may).
  std::vector<py::object> held;
  for (PyObject* t : head) held.push_back(py::reinterpret_borrow<py::object>(t));
  py::array probe = py::module_::import("numpy").attr("empty")(held.size(), py::arg("dtype") = py::dtype("O"));
  PyObject** slots = static_cast<PyObject**>(probe.mutable_data());
  for (std::size_t k = 0; k < held.size(); ++k) Py_XSETREF(slots[k], held[k].inc_ref().ptr());
  py::object fc = module_attr("quarn_libs.utils.prep_kernels", "FCplus");
  return truth(fc.attr("is_column_string_in_datetime_format")(probe)) ? DateFlag::Flagged : DateFlag::Unflagged;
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
    py::object stats;
    const DateFlag quick = own_whatis() ? date_flag_of_texts(column, markers) : DateFlag::Undecided;
    if (quick == DateFlag::Undecided) {
      py::object found = globals("numpy_whatis")(column, markers, py::arg("return_stats_flag") = true);
      const py::tuple results(found);  // unpacked into exactly three, as the interpreter unpacks
      if (results.size() != 3)
        raise(PyExc_ValueError, results.size() > 3 ? std::string("too many values to unpack (expected 3)")
                                                   : "not enough values to unpack (expected 3, got " +
                                                         std::to_string(results.size()) + ")");
      stats = results[2];
    }
    auto flagged = [&] {
      if (quick == DateFlag::Undecided) return truth(stats[py::str("datetime_column_flag")]);
      return quick == DateFlag::Flagged;
    };
    py::object series = pd.attr("DataFrame")(native_byte_order(column))[py::int_(0)];
    // An unflagged column of numbers is no date column whatever pandas makes of it.
    if (plain_numbers_only(column, true) && !flagged()) continue;
    if (converts_to_dates(series, markers) && flagged()) {
      self.attr("flag") = true;
      self.attr("date_columns_indices").attr("append")(j);
    }
  }
  log_debug(py::str("DateDatasetDetector: Ending detection of columns with date values"));
  return self.attr("flag");
}

}  // namespace ql::calendar_probe
