// quarn_libs.utils.prep_kernels: array kernels, value-kind inference, the
// column and dataset checks (FCplus) and the dataset wrapper (DatasetS).
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "utils/prep_kernels/dataset_s.hpp"
#include "utils/prep_kernels/register_fcplus.hpp"
#include "utils/prep_kernels/kernels.hpp"

// Each ql::def call below binds a native function under a Python name, with its parameter names in
// order; a parameter given as {name, value} is optional and takes that value when the caller omits
// it.
QL_MODULE(prep_kernels, m) {
  using namespace ql::prep_kernels;
  // Default values created once and shared by every binding that names them as a default.
  const py::object none = py::none();
  const py::object yes = py::bool_(true);
  const py::object no = py::bool_(false);

  // The imported modules are stored as attributes of this module, so Python code can reach them as
  // module.np, module.pd and so on.
  m.attr("datetime") = py::module_::import("datetime");
  m.attr("FC") = py::module_::import("quarn_libs.utils.col_checks");
  m.attr("numbers") = py::module_::import("numbers");
  m.attr("time") = py::module_::import("time");
  m.attr("traceback") = py::module_::import("traceback");
  m.attr("Counter") = py::module_::import("collections").attr("Counter");
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("six") = py::module_::import("six");
  m.attr("logging") = py::module_::import("logging");
  m.attr("hashlib") = py::module_::import("hashlib");
  // This must run after np is set above, since it reads np.nan. The result is a tuple, so callers
  // cannot change it in place.
  m.attr("global_missing_values_reference_list") =
      py::make_tuple(py::str("?"), py::str(""), py::str("-"), m.attr("np").attr("nan"));
  // getLogger() with no name returns the root logger of the logging package.
  m.attr("logger") = m.attr("logging").attr("getLogger")();
  // Used below to annotate parameter X of numpy_whatis and parameter y of get_unique_values.
  const py::object ndarray = m.attr("np").attr("ndarray");
  // Used below as the declared return type of isint and isfloat.
  const py::object boolean = py::module_::import("builtins").attr("bool");

  using ql::Param;
  using ql::returns;

  ql::def(m, "numpy_select_columns", numpy_select_columns, {"X", "columns_indices_list"});
  ql::def(m, "numpy_flatten_column", numpy_flatten_column, {"X", {"remove_second_dim", yes}},
          "Returns flattened numpy array (doesnt work with Pandas objects).");
  // Returns X unchanged when reference_values_list is empty. If its first element is a list,
  // element j is used as the references for column j. With invert_flag, the entries that do not
  // match are replaced instead.
  ql::def(m, "numpy_replace_values", numpy_replace_values,
          {"X", "filling_value", "reference_values_list", {"invert_flag", no}});
  ql::def(m, "numpy_permute_array", numpy_permute_array, {"X", {"permutation_indices", none}, {"axis", none}});
  ql::def(m, "numpy_floatstr2float", numpy_floatstr2float, {"X", {"missing_values_reference_list", none}});
  ql::def(m, "setValueOrDefault", setValueOrDefault, {"variable", "def_value"});
  ql::def(m, "numpy_boolean2float", numpy_boolean2float, {"X", {"missing_values_reference_list", none}});
  ql::def(m, "compress_string", compress_string, {"s", {"compress_type", py::str("string")}},
          "Compresses a string to either a string without spaces or a int hash\n"
          ":param s: input string\n"
          ":param compress_type: 'string' or 'hash'\n"
          ":return: compressed string or int hash");
  ql::def(m, "compress_str_column", compress_str_column, {"X", "misslist", {"compress_type", py::str("string")}},
          "Compresses a column of strings to a column of strings without whitespaces or a column of int hashes\n"
          ":param Xcol:\n"
          ":param compress_type: 'string' or 'hash'\n"
          ":return: Compressed column");
  ql::def(m, "convert_float32", convert_float32, {"X", {"force_flag", no}});
  ql::def(m, "numpy_whatis", numpy_whatis,
          {Param("X").annotated(ndarray), {"missing_values_reference_list", none},
           {"stop_at_one_missing_value_flag", no}, {"debug", no}, {"use_dtype_str1_flag", yes},
           {"return_stats_flag", no}});
  ql::def(m, "numpy_get_categories", numpy_get_categories,
          {"X", "cat_indices", "missing_values_list", {"categories_list2", none}});
  ql::def(m, "numpy_remove_second_dim", numpy_remove_second_dim, {"X"});
  ql::def(m, "isint", isint, {"value", returns(boolean)});
  ql::def(m, "numpy_is_column_monotonic_increasing", numpy_is_column_monotonic_increasing, {"column"});
  ql::def(m, "numpy_is_column_monotonic_decreasing", numpy_is_column_monotonic_decreasing, {"column"});
  ql::def(m, "numpy_isintstr", numpy_isintstr, {"X", {"missing_values_reference_list", none}});
  // Returns a 3-tuple: the OR of the masks of the markers found, those masks, and the markers
  // themselves. With the flag set, only the first marker found is kept. When no marker is found,
  // the result is a zero mask of X's row count with two empty lists.
  ql::def(m, "numpy_compute_missing_indicator", numpy_compute_missing_indicator,
          {"X", "missing_values_list", {"stop_at_one_missing_value_flag", no}, {"debug", no}});
  // With debug set, prints the head of X (at most 50 rows) before the search and the elapsed time
  // after it.
  ql::def(m, "numpy_isin", numpy_isin, {"X", "values_reference_list", {"debug", no}},
          "Returns a boolean mask indicating where X values match the values of the reference list\n"
          ":param X:\n"
          ":param values_reference_list:\n"
          ":return:");
  // reference_set must be exactly a set or None. The mask keeps l's shape, and a None set raises
  // TypeError only once there is at least one entry to test.
  ql::def(m, "indicator_mask", indicator_mask, {"reference_set", "l"});
  ql::def(m, "get_unique_values", get_unique_values,
          {Param("y").annotated(ndarray), {"exclusion_list", none}, {"return_index", no}, {"return_inverse", no},
           {"return_counts", no}, {"fast_str_conversion_flag", yes}});
  ql::def(m, "isfloat", isfloat, {"value", returns(boolean)});
  ql::def(m, "numpy_column_float2str", numpy_column_float2str, {"X", {"fast_conversion_flag", yes}});
  ql::def(m, "TRV_raise_exception", TRV_raise_exception,
          {{"error_message", none}, {"exception_type", py::str("Exception")}, {"exception_obj", none},
           {"exception_trace_flag", no}, {"logger_error_flag", yes}});
  // A two-step fallback: astype(object), then NumPy's putmask. numpy_replace_values uses it when
  // the one-pass writer refuses a column.
  ql::def(m, "numpy_putmask", numpy_putmask, {"X", "replace_values_mask", "filling_value"});
  register_fcplus(m);
  ql::def(m, "numpy_is_column_datetime", numpy_is_column_datetime, {"column"});

  ql::Class(m, "DatasetS")
      .init(&DatasetS::init, {"dataframe"})
      .method("AddNewColumns", &DatasetS::AddNewColumns, {"fun"})
      .static_method("GetTargetType", &DatasetS::GetTargetType, {"y"})
      .finish();

  ql::def(m, "get_constant_column_indices_missingvalues", get_constant_column_indices_missingvalues,
          {"X", {"missing_values_reference_list", none}, {"reverse_flag", no}});
  ql::def(m, "transform_row", transform_row, {"transformer", "row"});
}
