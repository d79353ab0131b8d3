// NumpyReplaceMissingValues, NumpyReplaceUnknownValues, CompressStrings,
// FloatStr2Float, float32_transform and boolean2float: each hands its array
// work to a kernel of prep_kernels, looked up in the module namespace.
#include <string>

#include <pybind11/numpy.h>

#include "transformers/exportable/array_index.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

#include "common/pyinterop.hpp"

namespace ql::exportable {

using namespace pybind11::literals;

namespace {

// Only None falls back. A fresh py::list() fallback is built at each init, so it belongs to one
// instance alone.
py::object or_default(const py::object& value, const py::object& fallback) {
  return value.is_none() ? fallback : value;
}

// Read from the module's numpy on each call.
py::object nan() { return globals("np").attr("nan"); }

// Uses Python equality, so a str subclass or a numpy string equal to the text also matches; an
// error from the comparison or from its truth test is rethrown as a C++ exception.
bool equals_text(const py::handle& value, const char* text) {
  int eq = PyObject_RichCompareBool(value.ptr(), py::str(text).ptr(), Py_EQ);
  if (eq < 0) throw py::error_already_set();
  return eq != 0;
}

}  // namespace

// NumpyReplaceMissingValues -------------------------------------------------

void NumpyReplaceMissingValues::init(const py::object& self, const py::object& missing_values,
                                     const py::object& filling_values) {
  self.attr("missing_values") = or_default(missing_values, py::list());
  // An explicit None also yields np.nan here.
  self.attr("filling_values") = or_default(filling_values, nan());
}

py::object NumpyReplaceMissingValues::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"NumpyReplaceMissingValues"};
  f.lines = false;
  return fit_frame(self, X, f, [] {});
}

py::object NumpyReplaceMissingValues::transform(const py::object& self, const py::object& X) {
  Frame f{"NumpyReplaceMissingValues"};
  f.dim_assertion = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    // The same kernel as in NumpyReplaceUnknownValues, with invert_flag false: here the reference
    // list names the values that filling_values replaces.
    return globals("numpy_replace_values")(X, "filling_value"_a = self.attr("filling_values"),
                                           "reference_values_list"_a = self.attr("missing_values"),
                                           "invert_flag"_a = false);
  });
}

// NumpyReplaceUnknownValues -------------------------------------------------

void NumpyReplaceUnknownValues::init(const py::object& self, const py::object& known_values_list,
                                     const py::object& filling_values,
                                     const py::object& missing_values_reference_list,
                                     const py::object& filling_values_list) {
  self.attr("known_values_list") = or_default(known_values_list, py::list());
  self.attr("filling_values") = or_default(filling_values, nan());
  // The fallback is the global reference list object itself, so every instance built without a
  // list shares that one object.
  self.attr("missing_values_reference_list") = or_default(missing_values_reference_list, globals("global_missing_values_reference_list"));
  self.attr("filling_values_list") = or_default(filling_values_list, py::list());
}

py::object NumpyReplaceUnknownValues::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"NumpyReplaceUnknownValues"};
  f.lines = false;
  return fit_frame(self, X, f, [&] {
    py::object known = self.attr("known_values_list");
    // Learns once: only an empty plain list is filled, in place, so a list
    // the caller handed in is the one that grows.
    if (!PyList_CheckExact(known.ptr()) || PyList_GET_SIZE(known.ptr()) != 0) return;
    // numpy_get_categories is imported from prep_kernels at fit time; it is not among the names
    // the module imports.
    py::object get_categories = ql::from_import("quarn_libs.utils.prep_kernels", "numpy_get_categories");
    // One index per column of X, so X needs a two-dimensional shape; for three columns the indices
    // are 0, 1 and 2.
    py::object cat_indices = py::module_::import("builtins").attr("range")(X.attr("shape")[py::int_(1)]);
    // The return value is discarded; the learned categories arrive only through the list passed as
    // categories_list2.
    get_categories(X, cat_indices, self.attr("missing_values_reference_list"), "categories_list2"_a = known);
  });
}

py::object NumpyReplaceUnknownValues::transform(const py::object& self, const py::object& X) {
  Frame f{"NumpyReplaceUnknownValues"};
  f.dim_assertion = true;
  f.ending_blank_line = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    // invert_flag true reverses the reference list's role: per the class docstring, values missing
    // from the known values of their column are replaced.
    return globals("numpy_replace_values")(X, "filling_value"_a = self.attr("filling_values"),
                                           "reference_values_list"_a = self.attr("known_values_list"),
                                           "invert_flag"_a = true);
  });
}

// CompressStrings -----------------------------------------------------------

void CompressStrings::init(const py::object& self, const py::object& compress_type,
                           const py::object& dtypes_list, const py::object& misslist_list,
                           const py::object& missing_values_reference_list, const py::object& activate_flag) {
  // compress_type is kept as passed, with no None check; transform compares it against 'string'.
  self.attr("compress_type") = compress_type;
  self.attr("dtypes_list") = or_default(dtypes_list, py::list());
  self.attr("misslist_list") = or_default(misslist_list, py::list());
  self.attr("activate_flag") = activate_flag;
  self.attr("missing_values_reference_list") = or_default(missing_values_reference_list, globals("global_missing_values_reference_list"));
}

py::object CompressStrings::fit(const py::object& self, const py::object& X, const py::object&) {
  return fit_frame(self, X, Frame{"CompressStrings"}, [] {});
}

py::object CompressStrings::transform(const py::object& self, const py::object& X) {
  Frame f{"CompressStrings"};
  f.dim_assertion = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    // When inactive, X itself is returned, without a copy.
    if (!truth(self.attr("activate_flag"))) return X;
    py::object compress_type = self.attr("compress_type");
    py::object Y;
    // Digests are integers of up to 39 digits: a fixed-width text copy would
    // cut them to its width, so the hash mode holds them in an object array.
    // Only a fixed-width text array is widened; anything else (a frame, a
    // sparse matrix) is copied as it is, whatever the mode.
    const bool fixed_width_hash = !equals_text(compress_type, "string") && [&] {
      // Input without a dtype attribute, or with one that is not a numpy dtype, reads as None here
      // and never takes the widening path.
      py::object dtype = py::getattr(X, "dtype", py::none());
      if (!py::isinstance<py::dtype>(dtype)) return false;
      const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
      // 'U' is numpy's unicode kind and 'S' its bytes kind.
      return kind == 'U' || kind == 'S';
    }();
    // Both branches produce a new array, so writing columns into Y never touches X.
    if (fixed_width_hash)
      Y = X.attr("astype")(py::module_::import("builtins").attr("object"));
    else
      Y = X.attr("copy")();
    py::object dtypes_list = self.attr("dtypes_list");
    py::object misslist_list = self.attr("misslist_list");
    py::object kernel = globals("compress_str_column");
    // The column count comes from X, so dtypes_list and misslist_list need at least that many
    // entries; extra entries are never read.
    const Py_ssize_t n = X.attr("shape")[py::int_(1)].cast<Py_ssize_t>();
    for (Py_ssize_t j = 0; j < n; ++j) {
      py::int_ col(j);
      py::object tag = dtypes_list[col];
      py::object misslist = misslist_list[col];
      // Only columns tagged 'char_str' reach the kernel, with that column's missing list and the
      // mode; the rest stay as copied. With tags ['char_str', 'float_str'], column 0 is compressed
      // and column 1 is left alone.
      if (equals_text(tag, "char_str")) set_column(Y, col, kernel(columns_of(Y, col), misslist, compress_type));
    }
    return Y;
  });
}

// FloatStr2Float ------------------------------------------------------------

void FloatStr2Float::init(const py::object& self, const py::object& dtypes_list,
                          const py::object& missing_values_reference_list, const py::object& activate_flag) {
  self.attr("dtypes_list") = dtypes_list;
  // Unlike the other inits, defaulting here is done by the setValueOrDefault kernel against the
  // global missing-values list.
  self.attr("missing_values_reference_list") = globals("setValueOrDefault")(missing_values_reference_list, globals("global_missing_values_reference_list"));
  self.attr("activate_flag") = activate_flag;
}

py::object FloatStr2Float::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"FloatStr2Float"};
  f.dim_assertion = true;
  return fit_frame(self, X, f, [] {});
}

py::object FloatStr2Float::transform(const py::object& self, const py::object& X) {
  return transform_frame(self, X, Frame{"FloatStr2Float"}, [&]() -> py::object {
    if (!truth(self.attr("activate_flag"))) return X;
    py::object np = globals("np");
    py::object shape = X.attr("shape");
    py::object num_rows = shape[py::int_(0)];
    const Py_ssize_t num_columns = shape[py::int_(1)].cast<Py_ssize_t>();
    // An object array of X's shape holds converted and copied columns side by side, whatever their
    // types.
    py::object Y = np.attr("empty")(py::make_tuple(num_rows, num_columns), "dtype"_a = py::module_::import("builtins").attr("object"));
    py::object markers = self.attr("missing_values_reference_list");
    py::object kernel = globals("numpy_floatstr2float");
    Py_ssize_t j = 0;
    // Tags are matched to columns by position. For example, with tags ['float_str', 'char_str']
    // and four columns, column 0 goes through the kernel, column 1 is copied, and the loop below
    // fills columns 2 and 3.
    for (py::handle tag : self.attr("dtypes_list")) {
      py::int_ col(j);
      py::object column = columns_of(X, col);
      if (equals_text(tag, "float_str"))
        set_column(Y, col, kernel(column, markers));
      else
        set_column(Y, col, column.attr("copy")());
      ++j;
    }
    // Columns the kind list does not reach are carried over as they are,
    // never left empty.
    for (; j < num_columns; ++j) {
      py::int_ col(j);
      set_column(Y, col, columns_of(X, col));
    }
    return Y;
  });
}

// float32_transform and boolean2float ---------------------------------------

namespace {

// Shared by float32_transform and boolean2float; fit learns nothing.
py::object conversion_fit(const py::object& self, const py::object& X, const char* cls) {
  return fit_frame(self, X, Frame{cls}, [] {});
}

template <class Kernel>
py::object conversion_transform(const py::object& self, const py::object& X, const char* cls, Kernel kernel) {
  Frame f{cls};
  f.dim_assertion = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    // kernel() returns the prep_kernels callable, so the lookup happens only on an active
    // transform; that callable then converts X.
    if (truth(self.attr("activate_flag"))) return kernel()(X);
    return X;
  });
}

}  // namespace

void float32_transform::init(const py::object& self, const py::object& activate_flag) {
  self.attr("activate_flag") = activate_flag;
}
py::object float32_transform::fit(const py::object& self, const py::object& X, const py::object&) {
  return conversion_fit(self, X, "float32_transform");
}
py::object float32_transform::transform(const py::object& self, const py::object& X) {
  // The lambda fetches convert_float32 by name only when it is called.
  return conversion_transform(self, X, "float32_transform", [] { return globals("convert_float32"); });
}

void boolean2float::init(const py::object& self, const py::object& activate_flag) {
  self.attr("activate_flag") = activate_flag;
}
py::object boolean2float::fit(const py::object& self, const py::object& X, const py::object&) {
  return conversion_fit(self, X, "boolean2float");
}
py::object boolean2float::transform(const py::object& self, const py::object& X) {
  // The same pattern, fetching numpy_boolean2float by name.
  return conversion_transform(self, X, "boolean2float", [] { return globals("numpy_boolean2float"); });
}

}  // namespace ql::exportable
