#include "transformers/date_time/calendar_stage/date_transformer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/dates/date_expand.hpp"
#include "common/exact_arg.hpp"
#include "common/pyinterop.hpp"

namespace ql::calendar_stage {

namespace {

// The expansion with the transformer's settings; its missing-value markers
// are read as missing dates, so a "?" in a date column is a missing date.
dates::Expansion expand(const py::object& self, const py::object& X, bool constancy_only = false) {
  return dates::expand_dates(X, self.attr("date_column_indices"), self.attr("options"),
                             self.attr("delete_source_columns"), self.attr("column_headers_list"),
                             py::bool_(true), self.attr("float32_processing_flag"),
                             self.attr("missing_values_reference_list"), constancy_only);
}

// Markers under which the kernels' constant-column test reads a column of
// plain numbers as the expansion knows it: missing dates (NaN) are missing,
// and no number is a marker. Only texts and the null markers, one at least.
bool null_and_text_markers(const py::object& markers) {
  if (!PyList_CheckExact(markers.ptr()) && !PyTuple_CheckExact(markers.ptr())) return false;
  bool null = false;
  for (py::handle m : markers) {
    PyObject* p = m.ptr();
    const bool nan = PyFloat_CheckExact(p) && std::isnan(PyFloat_AS_DOUBLE(p));
    if (!(nan || p == Py_None || PyUnicode_CheckExact(p))) return false;
    null = null || nan || p == Py_None;
  }
  return null;
}

// Whether fitting may take the generated columns' constancy from the
// expansion instead of testing the expanded array: the module's test is the
// kernels' own, the markers are as above, and the header list names X's
// columns one to one (so the generated columns are exactly the new names).
bool constancy_from_expansion(const py::object& self, const py::object& X) {
  py::object own = module_attr("quarn_libs.utils.prep_kernels", "get_constant_column_indices_missingvalues");
  if (!globals("get_constant_column_indices_missingvalues").is(own)) return false;
  if (!null_and_text_markers(self.attr("missing_values_reference_list"))) return false;
  py::object headers = self.attr("column_headers_list");
  if (!PyList_CheckExact(headers.ptr())) return false;
  return py::len(headers) == py::cast<size_t>(X.attr("shape")[py::int_(1)]);
}

py::ssize_t column_count(const py::object& Y) {
  if (py::object(Y.attr("ndim")).equal(py::int_(1))) return 1;
  return py::cast<py::ssize_t>(Y.attr("shape")[py::int_(1)]);
}

// Header names go with the columns only when the caller named X's columns;
// the selection then also prunes generated columns that were constant at fit.
bool selecting(const py::object& self, const dates::Expansion& e) {
  return e.generated > 0 && truth(self.attr("column_headers_list"));
}

}  // namespace

void DateTransformer::init(py::object self, py::object options, py::object delete_source_columns,
                           py::object column_headers_list, py::object missing_values_reference_list,
                           py::object activate_flag, py::object float32_processing_flag) {
  self.attr("float32_processing_flag") = float32_processing_flag;
  self.attr("missing_values_reference_list") = missing_values_reference_list.is_none()
                                                   ? globals("global_missing_values_reference_list")
                                                   : missing_values_reference_list;
  self.attr("column_headers_list") = column_headers_list.is_none() ? py::list() : column_headers_list;
  self.attr("columns_added_flag") = false;
  if (options.is_none()) {
    py::list all;
    all.append("all");
    options = all;
  }
  self.attr("options") = options;
  self.attr("delete_source_columns") = delete_source_columns;
  self.attr("activate_flag") = activate_flag;
  self.attr("date_column_indices") = py::list();
  self.attr("new_column_headers_list") = py::list();
}

py::object DateTransformer::fit(py::object self, py::object X, py::object y, py::object column_headers_list,
                                py::object missing_values_reference_list) {
  require_exact_or_none(column_headers_list, &PyList_Type, "column_headers_list");
  require_exact_or_none(missing_values_reference_list, &PyList_Type, "missing_values_reference_list");
  if (!column_headers_list.is_none()) self.attr("column_headers_list") = column_headers_list;
  if (!missing_values_reference_list.is_none())
    self.attr("missing_values_reference_list") = missing_values_reference_list;
  py::object shape = X.attr("shape");
  self.attr("num_rows") = shape[py::int_(0)];
  self.attr("num_columns") = shape[py::int_(1)];
  if (!truth(self.attr("activate_flag"))) return self;

  py::object detector = globals("DateDatasetDetector")(
      X, y, py::arg("missing_values_reference_list") = self.attr("missing_values_reference_list"));
  detector.attr("detect")();
  self.attr("date_column_indices") = detector.attr("get_date_columns_indices")();

  dates::Expansion e = expand(self, X, constancy_from_expansion(self, X));
  if (!selecting(self, e)) return self;

  // The source columns that stay come first and are always kept. A generated
  // column is one whose name is not among X's headers: one named like a column
  // of X is taken for that column and, lying past the kept ones, is dropped.
  py::object Y = e.array;
  py::object stored = self.attr("column_headers_list");
  const py::ssize_t ncols_y = Y.is_none() ? e.width : column_count(Y);
  const py::ssize_t first_new = ncols_y - static_cast<py::ssize_t>(e.generated);
  py::list new_index_list;
  py::ssize_t position = 0;
  for (py::handle h : e.headers) {
    const int r = PySequence_Contains(stored.ptr(), h.ptr());
    if (r < 0) throw py::error_already_set();
    if (r == 0) new_index_list.append(position);
    ++position;
  }
  std::vector<bool> keep(static_cast<size_t>(ncols_y), false);
  for (py::ssize_t p = 0; p < first_new; ++p) keep[static_cast<size_t>(p)] = true;
  if (!e.not_constant.empty()) {
    for (py::handle h : new_index_list) {
      const size_t p = py::cast<size_t>(h);
      keep.at(p) = e.not_constant.at(p - static_cast<size_t>(first_new)) != 0;
    }
  } else {
    // Usually every appended column is generated: a view of them then serves the constant test.
    const bool all_appended = py::len(new_index_list) == e.generated &&
                              (e.generated == 0 || py::cast<py::ssize_t>(new_index_list[0]) == first_new);
    py::object XY_diff =
        all_appended ? Y[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                        py::slice(py::int_(first_new), py::none(), py::none()))]
                     : Y[py::make_tuple(py::slice(py::none(), py::none(), py::none()), new_index_list)];
    py::object non_const = globals("get_constant_column_indices_missingvalues")(
        py::arg("X") = XY_diff, py::arg("missing_values_reference_list") = self.attr("missing_values_reference_list"),
        py::arg("reverse_flag") = true);
    for (py::handle k : non_const) keep[py::cast<size_t>(new_index_list[k])] = true;
  }
  py::list final_indices;
  for (py::ssize_t p = 0; p < ncols_y; ++p)
    if (keep[static_cast<size_t>(p)]) final_indices.append(p);
  self.attr("column_selector") = globals("ColumnSelector")(py::arg("columns_indices_list") = final_indices);
  return self;
}

py::object DateTransformer::transform(py::object self, py::object X) {
  py::object ndim = X.attr("ndim");
  if (!ndim.equal(py::int_(2))) {
    const std::string msg = "X should be 2 dimentional but given: " + std::string(py::str(ndim)) + " dimentions.";
    py_assert(false, msg.c_str());
  }
  if (!truth(self.attr("activate_flag"))) return X;

  dates::Expansion e = expand(self, X);
  py::object Y = e.array;
  py::object headers = e.headers;
  if (selecting(self, e)) {
    py::object selector = self.attr("column_selector");
    Y = selector.attr("fit_transform")(Y);
    headers = py::list(globals("transform_row")(selector, headers));
  }
  // The recorded names are always those of the returned columns.
  py::object stored = self.attr("column_headers_list");
  const bool same_length = py::len(headers) == py::len(stored);
  self.attr("new_column_headers_list") = (same_length && truth(rich_compare(headers, py::list(stored), Py_EQ)))
                                             ? stored
                                             : headers;
  self.attr("columns_added_flag") = !same_length;
  return Y;
}

}  // namespace ql::calendar_stage
