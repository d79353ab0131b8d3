// The exportable steps, one struct per class holding its constructor, fit and
// transform as the binding file attaches them; `self` comes first.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::exportable {

namespace py = pybind11;

// Selection and pass-through steps (selection_steps.cpp).

struct ColumnSelector {
  // Every function is static and keeps its state as attributes of the Python object self, so no
  // step holds C++ member state; init writes each argument as an attribute, and fit and transform
  // read it back.
  static void init(const py::object& self, const py::object& columns_indices_list,
                   const py::object& activate_flag);
  // y is taken for the scikit-learn signature and left unused in the definition.
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  // Returns the selected columns, or X unchanged when activate_flag is false, and records
  // columns_selected_flag either way.
  static py::object transform(const py::object& self, const py::object& X);
};

struct NumpyColumnSelector {
  // A None columns argument becomes a fresh empty list, which makes transform a pass-through.
  static void init(const py::object& self, const py::object& columns);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct NumpyApplyAlongAxis {
  // func1d, axis and index_list are stored together with the extra positional args and keyword
  // kwargs, which transform forwards to numpy's apply_along_axis.
  static void init(const py::object& self, const py::object& func1d, const py::object& axis,
                   const py::object& index_list, const py::object& args, const py::object& kwargs);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
  // Builds the repr by hand from the five stored fields, without going through get_params.
  static py::str repr(const py::object& self);
};

struct NumpyPermuteArray {
  // Both arguments fall back when None: to an empty index list and to axis 0.
  static void init(const py::object& self, const py::object& permutation_indices, const py::object& axis);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct AllPassPreprocessingTransformer {
  // Takes no arguments and stores nothing; transform returns its input as it is.
  static void init(const py::object& self);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

// Value replacement and conversion steps (value_steps.cpp).

struct NumpyReplaceMissingValues {
  // missing_values falls back to an empty list and filling_values to np.nan.
  static void init(const py::object& self, const py::object& missing_values,
                   const py::object& filling_values);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct NumpyReplaceUnknownValues {
  // fit fills an empty known_values_list in place from the training array; transform then replaces
  // values outside it.
  static void init(const py::object& self, const py::object& known_values_list,
                   const py::object& filling_values, const py::object& missing_values_reference_list,
                   const py::object& filling_values_list);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct CompressStrings {
  // compress_type is stored as passed; a None dtypes_list or misslist_list becomes an empty list.
  static void init(const py::object& self, const py::object& compress_type, const py::object& dtypes_list,
                   const py::object& misslist_list, const py::object& missing_values_reference_list,
                   const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct FloatStr2Float {
  // dtypes_list is required; its tags choose which columns are converted from text to float.
  static void init(const py::object& self, const py::object& dtypes_list,
                   const py::object& missing_values_reference_list, const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct float32_transform {
  // Only an activate_flag; transform applies convert_float32 when it is true.
  static void init(const py::object& self, const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct boolean2float {
  // Same layout as float32_transform, but transform applies numpy_boolean2float.
  static void init(const py::object& self, const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

// Steps around a scikit-learn estimator (wrapped_steps.cpp).

struct OptStandardScaler {
  // Bound with use_scaler_flag defaulting to True and extra keywords gathered into kwargs.
  static void init(const py::object& self, const py::object& use_scaler_flag, const py::object& kwargs);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct CatImputer {
  // sklearn_version_family gets the module's version family as its default.
  static void init(const py::object& self, const py::object& strategy, const py::object& missing_values,
                   const py::object& sklearn_version_family, const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct CatEncoder {
  // encoding, categories, dtype and handle_unknown are required, followed by the version family
  // and activate_flag.
  static void init(const py::object& self, const py::object& encoding, const py::object& categories,
                   const py::object& dtype, const py::object& handle_unknown,
                   const py::object& sklearn_version_family, const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

struct NumImputer {
  // Keeps scikit-learn's SimpleImputer as the module finds it when it loads.
  static void remember_own_imputer(const py::object& simple_imputer);
  // strategy and missing_values are required; activate_flag defaults to True.
  static void init(const py::object& self, const py::object& strategy, const py::object& missing_values,
                   const py::object& activate_flag);
  static py::object fit(const py::object& self, const py::object& X, const py::object& y);
  static py::object transform(const py::object& self, const py::object& X);
};

// The all-missing test of a column (all_missing.cpp).
py::object is_all_missing(const py::object& x, const py::object& bad_vals);

}  // namespace ql::exportable
