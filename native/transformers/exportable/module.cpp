// quarn_libs.transformers.exportable: the preprocessing steps the engine
// chains into the pipeline it exports with every model.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

QL_MODULE(exportable, m) {
  using namespace ql::exportable;
  // The None and True objects made here are shared as default values by the parameter lists below.
  py::object None = py::none();
  py::object True = py::bool_(true);

  // Each name imported here becomes a module attribute, and the step files fetch such names by
  // name through globals(...), so a name removed from these lists breaks the steps that look it
  // up.
  ql::import_names(m, "time", {"time"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("sklearn") = py::module_::import("sklearn");
  m.attr("warnings") = py::module_::import("warnings");
  ql::import_names(m, "sklearn.base", {"BaseEstimator", "TransformerMixin"});
  ql::import_names(m, "sklearn.preprocessing", {"StandardScaler"});
  ql::import_names(m, "sklearn.impute", {"SimpleImputer"});
  // Must follow the sklearn.impute import on the line above, since it reads SimpleImputer back
  // from the module attribute that import has just set.
  NumImputer::remember_own_imputer(m.attr("SimpleImputer"));
  ql::import_names(m, "sklearn.utils.validation", {"check_array"});
  // Same order rule: check_array has to be a module attribute before it is handed over here.
  remember_own_validation(m.attr("check_array"));
  // These kernels do the array work of the steps and are fetched by name at call time;
  // numpy_get_categories is not among them, because NumpyReplaceUnknownValues::fit imports it
  // itself when it learns categories.
  ql::import_names(m, "quarn_libs.utils.prep_kernels",
               {"numpy_replace_values", "numpy_permute_array", "numpy_floatstr2float", "setValueOrDefault",
                "numpy_boolean2float", "convert_float32", "numpy_whatis", "numpy_select_columns",
                "compress_str_column", "global_missing_values_reference_list"});

  // The scikit-learn version family: "1" for every 1.x release, otherwise
  // the second field of the version text.
  py::list sklearn_version_list = m.attr("sklearn").attr("__version__").attr("split")(".");
  // The whole split list stays public as sklearn_version_list, next to the family chosen below.
  m.attr("sklearn_version_list") = sklearn_version_list;
  // Worked example: version 0.24.2 splits into ['0', '24', '2'], so the family is '24'; version
  // 1.3.0 gives ['1', '3', '0'], and the test below switches the family to '1'. A version text
  // without a dot has no second field, so indexing it raises while the module loads.
  m.attr("global_sklearn_version_family") = sklearn_version_list[1];
  // This is Python equality on the first field, so only an exact '1' selects the major number.
  if (py::object(sklearn_version_list[0]).equal(py::str("1")))
    m.attr("global_sklearn_version_family") = sklearn_version_list[0];

  // Debug switches, all off when the module loads; they are plain module attributes, so Python
  // code can change them afterwards.
  m.attr("debug_transform_return") = false;
  m.attr("debug") = false;
  m.attr("debug_timings") = false;
  m.attr("debug_catnum") = false;
  m.attr("debug_date_transformer") = false;

  py::object BaseEstimator = m.attr("BaseEstimator");
  py::object TransformerMixin = m.attr("TransformerMixin");
  // Shared fit signature fit(X, y=None): y is accepted so the steps fit scikit-learn pipelines,
  // and the selection and value steps leave it unnamed and unused.
  const ql::Params fit_params = {"X", {"y", None}};

  // Every step takes BaseEstimator as a base, whose get_params reads the constructor's parameter
  // names back as attributes of the instance; so each init stores its arguments under these same
  // names, and a rename has to change both places.
  ql::Class(m, "ColumnSelector",
            "Selects a subset of columns for a given numpy array or subset of elements of a list")
      .bases({BaseEstimator, TransformerMixin})
      .init(&ColumnSelector::init, {"columns_indices_list", {"activate_flag", True}},
            ":param columns_indices_list: list of indices to select numpy columns or list elements\n"
            ":param activate_flag: determines whether transformer is active or not")
      .method("fit", &ColumnSelector::fit, fit_params)
      .method("transform", &ColumnSelector::transform, {"X"})
      .finish();

  ql::Class(m, "NumpyColumnSelector", "Selects a subset of columns of a numpy array")
      .bases({BaseEstimator, TransformerMixin})
      .init(&NumpyColumnSelector::init, {{"columns", None}})
      .method("fit", &NumpyColumnSelector::fit, fit_params)
      .method("transform", &NumpyColumnSelector::transform, {"X"})
      .finish();

  // The constructor gathers extra positional arguments into args and extra keywords into kwargs;
  // scikit-learn's own repr cannot handle such a constructor, so this class is bound with a
  // __repr__ of its own.
  ql::Class(m, "NumpyApplyAlongAxis",
            "Transformer that applies a function to 1-D slices along the given axis on a subset of rows or columns")
      .bases({BaseEstimator, TransformerMixin})
      .init(&NumpyApplyAlongAxis::init,
            {"func1d", {"axis", None}, {"index_list", None}, ql::varargs("args"), ql::varkw("kwargs")})
      .method("fit", &NumpyApplyAlongAxis::fit, fit_params)
      .method("transform", &NumpyApplyAlongAxis::transform, {"X"})
      .method("__repr__", &NumpyApplyAlongAxis::repr, {})
      .finish();

  // The default filling value is np.nan, read from the module's numpy once, when the class is
  // built.
  ql::Class(m, "NumpyReplaceMissingValues",
            "Given a numpy array and a reference list of missing values for it,\n"
            "replaces missing values with a special value (typically a special missing value such as np.nan).")
      .bases({BaseEstimator, TransformerMixin})
      .init(&NumpyReplaceMissingValues::init, {"missing_values", {"filling_values", m.attr("np").attr("nan")}})
      .method("fit", &NumpyReplaceMissingValues::fit, fit_params)
      .method("transform", &NumpyReplaceMissingValues::transform, {"X"})
      .finish();

  // All four parameters default to None, and init swaps each None for its own fallback, so omitted
  // arguments never reach fit or transform as None.
  ql::Class(m, "NumpyReplaceUnknownValues",
            "Given a numpy array and a reference list of known values for each column,\n"
            "replaces values that are not part of a reference list with a special value\n"
            "(typically np.nan). This is typically used to remove labels for columns in a test dataset\n"
            "that have not been seen in the corresponding columns of the training dataset.")
      .bases({BaseEstimator, TransformerMixin})
      .init(&NumpyReplaceUnknownValues::init, {{"known_values_list", None},
                                               {"filling_values", None},
                                               {"missing_values_reference_list", None},
                                               {"filling_values_list", None}})
      .method("fit", &NumpyReplaceUnknownValues::fit, fit_params)
      .method("transform", &NumpyReplaceUnknownValues::transform, {"X"})
      .finish();

  // An omitted axis becomes 0 through the init; per the docstring, 0 permutes columns and 1
  // permutes rows.
  ql::Class(m, "NumpyPermuteArray", "Rearranges columns or rows of a numpy array based on a list of indices")
      .bases({BaseEstimator, TransformerMixin})
      .init(&NumpyPermuteArray::init, {{"permutation_indices", None}, {"axis", None}},
            ":param permutation_indices: list of indexes based on which columns will be rearranged\n"
            ":param axis: 0 permute along columns, 1, permute along rows")
      .method("fit", &NumpyPermuteArray::fit, fit_params)
      .method("transform", &NumpyPermuteArray::transform, {"X"})
      .finish();

  // Extra keywords land in kwargs beside use_scaler_flag, which defaults to True.
  ql::Class(m, "OptStandardScaler",
            "This transformer implements an optional StandardScaler.\n"
            "It acts as a StandardScaler() if use_scaler_flag is True.\n"
            "Otherwise it returns the input numpy array unchanged")
      .bases({BaseEstimator, TransformerMixin})
      .init(&OptStandardScaler::init, {{"use_scaler_flag", True}, ql::varkw("kwargs")})
      .method("fit", &OptStandardScaler::fit, fit_params)
      .method("transform", &OptStandardScaler::transform, {"X"})
      .finish();

  // The version-family default is the object computed above, bound once here; setting
  // global_sklearn_version_family on the module later does not change this default.
  ql::Class(m, "CatImputer", "This is a wrapper for categorical imputer")
      .bases({BaseEstimator, TransformerMixin})
      .init(&CatImputer::init, {"strategy",
                                "missing_values",
                                {"sklearn_version_family", m.attr("global_sklearn_version_family")},
                                {"activate_flag", True}})
      .method("fit", &CatImputer::fit, fit_params)
      .method("transform", &CatImputer::transform, {"X"})
      .finish();

  // The version-family default is bound once here in the same way as for CatImputer.
  ql::Class(m, "CatEncoder", "This is a template for classes")
      .bases({BaseEstimator, TransformerMixin})
      .init(&CatEncoder::init, {"encoding", "categories", "dtype", "handle_unknown",
                                {"sklearn_version_family", m.attr("global_sklearn_version_family")},
                                {"activate_flag", True}})
      .method("fit", &CatEncoder::fit, fit_params)
      .method("transform", &CatEncoder::transform, {"X"})
      .finish();

  // Exposed as a plain module function; both x and bad_vals are required.
  ql::def(m, "is_all_missing", is_all_missing, {"x", "bad_vals"});

  // remember_own_imputer was already called with the imported SimpleImputer before this class is
  // bound.
  ql::Class(m, "NumImputer", "This is a wrapper for numerical imputer")
      .bases({BaseEstimator, TransformerMixin})
      .init(&NumImputer::init, {"strategy", "missing_values", {"activate_flag", True}})
      .method("fit", &NumImputer::fit, fit_params)
      .method("transform", &NumImputer::transform, {"X"})
      .finish();

  // No docstring and no constructor arguments; the instance stores nothing.
  ql::Class(m, "AllPassPreprocessingTransformer")
      .bases({BaseEstimator, TransformerMixin})
      .init(&AllPassPreprocessingTransformer::init, {})
      .method("fit", &AllPassPreprocessingTransformer::fit, fit_params)
      .method("transform", &AllPassPreprocessingTransformer::transform, {"X"})
      .finish();

  // compress_type defaults to the text 'string'; any other value puts transform on the path that
  // turns fixed-width text input into an object array before compressing.
  ql::Class(m, "CompressStrings", "Removes spaces and special characters from string columns of a numpy array")
      .bases({BaseEstimator, TransformerMixin})
      .init(&CompressStrings::init, {{"compress_type", py::str("string")},
                                     {"dtypes_list", None},
                                     {"misslist_list", None},
                                     {"missing_values_reference_list", None},
                                     {"activate_flag", True}})
      .method("fit", &CompressStrings::fit, fit_params)
      .method("transform", &CompressStrings::transform, {"X"})
      .finish();

  // dtypes_list has no default and must be passed; each entry tags the column at the same
  // position, and 'float_str' marks the columns to convert.
  ql::Class(m, "FloatStr2Float")
      .bases({BaseEstimator, TransformerMixin})
      .init(&FloatStr2Float::init, {"dtypes_list", {"missing_values_reference_list", None}, {"activate_flag", True}})
      .method("fit", &FloatStr2Float::fit, fit_params)
      .method("transform", &FloatStr2Float::transform, {"X"})
      .finish();

  // Both conversion steps take only activate_flag, True by default; when it is false, transform
  // returns X itself.
  ql::Class(m, "float32_transform", "Transforms a float64 numpy array to float32")
      .bases({BaseEstimator, TransformerMixin})
      .init(&float32_transform::init, {{"activate_flag", True}})
      .method("fit", &float32_transform::fit, fit_params)
      .method("transform", &float32_transform::transform, {"X"})
      .finish();

  // Same constructor as float32_transform; transform applies numpy_boolean2float instead.
  ql::Class(m, "boolean2float", "Transforms a boolean numpy array to a float64 array of 0.0 and 1.0")
      .bases({BaseEstimator, TransformerMixin})
      .init(&boolean2float::init, {{"activate_flag", True}})
      .method("fit", &boolean2float::fit, fit_params)
      .method("transform", &boolean2float::transform, {"X"})
      .finish();
}
