// ColumnSelector, NumpyColumnSelector, NumpyApplyAlongAxis, NumpyPermuteArray
// and the pass-through step.
#include "transformers/exportable/array_index.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

#include "common/pyinterop.hpp"

namespace ql::exportable {

using namespace pybind11::literals;

namespace {

// A stored default in place of an identity-tested None.
py::object or_default(const py::object& value, const py::object& fallback) {
  return value.is_none() ? fallback : value;
}

}  // namespace

// ColumnSelector ------------------------------------------------------------

void column_selector_init(const Args& a) {
  a[0].attr("activate_flag") = a[2];
  a[0].attr("columns_indices_list") = a[1];
  a[0].attr("columns_selected_flag") = py::bool_(false);
}

py::object column_selector_fit(const Args& a) {
  Frame f{"ColumnSelector"};
  f.dim_assertion = true;
  f.list_form = true;
  return fit_frame(a[0], a[1], f, [&] { (void)truthy(a[0].attr("activate_flag")); });
}

py::object column_selector_transform(const Args& a) {
  const py::object& self = a[0];
  const py::object& X = a[1];
  Frame f{"ColumnSelector"};
  f.list_form = true;
  f.switched_count = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    if (!truthy(self.attr("activate_flag"))) {
      self.attr("columns_selected_flag") = py::bool_(false);
      return X;
    }
    py::object pair = ns("numpy_select_columns")(X, "columns_indices_list"_a = self.attr("columns_indices_list"));
    // Unpacked as a pair, with the interpreter's errors for anything else.
    py::tuple items = py::tuple(pair);
    if (items.size() != 2)
      ql::raise(PyExc_ValueError, items.size() > 2 ? "too many values to unpack (expected 2)"
                                                   : "not enough values to unpack (expected 2, got " +
                                                         std::to_string(items.size()) + ")");
    self.attr("columns_selected_flag") = items[1];
    return items[0];
  });
}

// NumpyColumnSelector -------------------------------------------------------

void numpy_column_selector_init(const Args& a) { a[0].attr("columns") = or_default(a[1], py::list()); }

py::object numpy_column_selector_fit(const Args& a) {
  Frame f{"NumpyColumnSelector"};
  f.lines = false;
  return fit_frame(a[0], a[1], f, [] {});
}

py::object numpy_column_selector_transform(const Args& a) {
  const py::object& self = a[0];
  const py::object& X = a[1];
  Frame f{"NumpyColumnSelector"};
  f.dim_assertion = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    py::object columns = self.attr("columns");
    if (truthy(columns)) return columns_of(X, columns);
    return X;
  });
}

// NumpyApplyAlongAxis -------------------------------------------------------

void apply_along_axis_init(const Args& a) {
  const py::object& self = a[0];
  self.attr("func1d") = a[1];
  self.attr("axis") = or_default(a[2], py::int_(0));
  self.attr("index_list") = or_default(a[3], py::list());
  self.attr("args") = a[4];
  self.attr("kwargs") = py::dict(a[5]);
}

py::object apply_along_axis_fit(const Args& a) {
  Frame f{"NumpyApplyAlongAxis"};
  f.lines = false;
  return fit_frame(a[0], a[1], f, [] {});
}

py::object apply_along_axis_transform(const Args& a) {
  const py::object& self = a[0];
  const py::object& X = a[1];
  Frame f{"NumpyApplyAlongAxis"};
  f.dim_assertion = true;
  f.timing = false;
  return transform_frame(self, X, f, [&]() -> py::object {
    py::object index_list = self.attr("index_list");
    if (!truthy(index_list)) return X;
    py::object axis = self.attr("axis");
    py::object selection;
    int along;
    if (axis.equal(py::int_(0))) {
      selection = columns_of(X, index_list);
      along = 0;
    } else if (axis.equal(py::int_(1))) {
      selection = rows_of(X, index_list);
      along = 1;
    } else {
      // Only 0 and 1 have a meaning; anything else would leave no result.
      ql::raise(PyExc_ValueError, "NumpyApplyAlongAxis: axis must be 0 or 1, got " +
                                      std::string(py::repr(axis)));
    }
    py::tuple call_args = py::make_tuple(self.attr("func1d"), along, selection) + py::tuple(self.attr("args"));
    py::dict call_kwargs(self.attr("kwargs"));
    return ns("np").attr("apply_along_axis")(*call_args, **call_kwargs);
  });
}

// NumpyPermuteArray ---------------------------------------------------------

void permute_array_init(const Args& a) {
  a[0].attr("permutation_indices") = or_default(a[1], py::list());
  a[0].attr("axis") = or_default(a[2], py::int_(0));
}

py::object permute_array_fit(const Args& a) {
  Frame f{"NumpyPermuteArray"};
  f.lines = false;
  return fit_frame(a[0], a[1], f, [] {});
}

py::object permute_array_transform(const Args& a) {
  const py::object& self = a[0];
  const py::object& X = a[1];
  Frame f{"NumpyPermuteArray"};
  f.dim_assertion = true;
  f.ending_blank_line = true;
  f.ending_shows_x = true;
  return transform_frame(
      self, X, f,
      [&]() -> py::object {
        return ns("numpy_permute_array")(X, self.attr("permutation_indices"), self.attr("axis"));
      },
      [](py::object Y) -> py::object { return Y.attr("reshape")(Y.attr("shape")[py::int_(0)], -1); });
}

// AllPassPreprocessingTransformer -------------------------------------------

py::object all_pass_fit(const Args& a) {
  return fit_frame(a[0], a[1], Frame{"AllPassPreprocessingTransformer"}, [] {});
}

py::object all_pass_transform(const Args& a) {
  const py::object& X = a[1];
  Frame f{"AllPassPreprocessingTransformer"};
  f.dim_assertion = true;
  return transform_frame(a[0], X, f, [&]() -> py::object { return X; });
}

}  // namespace ql::exportable
