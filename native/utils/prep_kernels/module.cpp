// quarn_libs.utils.prep_kernels: array kernels, value-kind inference, the
// column and dataset checks (FCplus) and the dataset wrapper (DatasetS).
#include "common/annotate.hpp"
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "utils/prep_kernels/fcplus.hpp"
#include "utils/prep_kernels/kernels.hpp"

QL_MODULE(prep_kernels, m) {
  using namespace ql::prep_kernels;
  using ql::Args;
  const py::object none = py::none();
  const py::object yes = py::bool_(true);
  const py::object no = py::bool_(false);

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
  m.attr("global_missing_values_reference_list") =
      py::make_tuple(py::str("?"), py::str(""), py::str("-"), m.attr("np").attr("nan"));
  m.attr("logger") = m.attr("logging").attr("getLogger")();
  const py::object ndarray = m.attr("np").attr("ndarray");
  const py::object boolean = py::module_::import("builtins").attr("bool");

  ql::def(m, "numpy_select_columns", {"X", "columns_indices_list"},
          [](const Args& a) { return numpy_select_columns(a[0], a[1]); });
  ql::def(m, "numpy_flatten_column", {"X", {"remove_second_dim", yes}},
          [](const Args& a) { return numpy_flatten_column(a[0], a[1]); },
          "Returns flattened numpy array (doesnt work with Pandas objects).");
  ql::def(m, "numpy_replace_values", {"X", "filling_value", "reference_values_list", {"invert_flag", no}},
          [](const Args& a) { return numpy_replace_values(a[0], a[1], a[2], a[3]); });
  ql::def(m, "numpy_permute_array", {"X", {"permutation_indices", none}, {"axis", none}},
          [](const Args& a) { return numpy_permute_array(a[0], a[1], a[2]); });
  ql::def(m, "numpy_floatstr2float", {"X", {"missing_values_reference_list", none}},
          [](const Args& a) { return numpy_floatstr2float(a[0], a[1]); });
  ql::def(m, "setValueOrDefault", {"variable", "def_value"},
          [](const Args& a) { return setValueOrDefault(a[0], a[1]); });
  ql::def(m, "numpy_boolean2float", {"X", {"missing_values_reference_list", none}},
          [](const Args& a) { return numpy_boolean2float(a[0], a[1]); });
  ql::def(m, "compress_string", {"s", {"compress_type", py::str("string")}},
          [](const Args& a) { return compress_string(a[0], a[1]); },
          "Compresses a string to either a string without spaces or a int hash\n"
          ":param s: input string\n"
          ":param compress_type: 'string' or 'hash'\n"
          ":return: compressed string or int hash");
  ql::def(m, "compress_str_column", {"X", "misslist", {"compress_type", py::str("string")}},
          [](const Args& a) { return compress_str_column(a[0], a[1], a[2]); },
          "Compresses a column of strings to a column of strings without whitespaces or a column of int hashes\n"
          ":param Xcol:\n"
          ":param compress_type: 'string' or 'hash'\n"
          ":return: Compressed column");
  ql::def(m, "convert_float32", {"X", {"force_flag", no}}, [](const Args& a) { return convert_float32(a[0], a[1]); });
  py::object whatis = ql::def(
      m, "numpy_whatis",
      {"X", {"missing_values_reference_list", none}, {"stop_at_one_missing_value_flag", no}, {"debug", no},
       {"use_dtype_str1_flag", yes}, {"return_stats_flag", no}},
      [](const Args& a) { return numpy_whatis(a[0], a[1], a[2], a[3], a[4], a[5]); });
  ql::annotate(whatis, {{"X", ndarray}});
  ql::def(m, "numpy_get_categories", {"X", "cat_indices", "missing_values_list", {"categories_list2", none}},
          [](const Args& a) { return numpy_get_categories(a[0], a[1], a[2], a[3]); });
  ql::def(m, "numpy_remove_second_dim", {"X"}, [](const Args& a) { return numpy_remove_second_dim(a[0]); });
  ql::annotate(ql::def(m, "isint", {"value"}, [](const Args& a) { return isint(a[0]); }), {{"return", boolean}});
  ql::def(m, "numpy_is_column_monotonic_increasing", {"column"},
          [](const Args& a) { return numpy_is_column_monotonic_increasing(a[0]); });
  ql::def(m, "numpy_is_column_monotonic_decreasing", {"column"},
          [](const Args& a) { return numpy_is_column_monotonic_decreasing(a[0]); });
  ql::def(m, "numpy_isintstr", {"X", {"missing_values_reference_list", none}},
          [](const Args& a) { return numpy_isintstr(a[0], a[1]); });
  ql::def(m, "numpy_compute_missing_indicator",
          {"X", "missing_values_list", {"stop_at_one_missing_value_flag", no}, {"debug", no}},
          [](const Args& a) { return numpy_compute_missing_indicator(a[0], a[1], a[2], a[3]); });
  ql::def(m, "numpy_isin", {"X", "values_reference_list", {"debug", no}},
          [](const Args& a) { return numpy_isin(a[0], a[1], a[2]); },
          "Returns a boolean mask indicating where X values match the values of the reference list\n"
          ":param X:\n"
          ":param values_reference_list:\n"
          ":return:");
  ql::def(m, "indicator_mask", {"reference_set", "l"}, [](const Args& a) { return indicator_mask(a[0], a[1]); });
  py::object unique = ql::def(
      m, "get_unique_values",
      {"y", {"exclusion_list", none}, {"return_index", no}, {"return_inverse", no}, {"return_counts", no},
       {"fast_str_conversion_flag", yes}},
      [](const Args& a) { return get_unique_values(a[0], a[1], a[2], a[3], a[4], a[5]); });
  ql::annotate(unique, {{"y", ndarray}});
  ql::annotate(ql::def(m, "isfloat", {"value"}, [](const Args& a) { return isfloat(a[0]); }), {{"return", boolean}});
  ql::def(m, "numpy_column_float2str", {"X", {"fast_conversion_flag", yes}},
          [](const Args& a) { return numpy_column_float2str(a[0], a[1]); });
  ql::def(m, "TRV_raise_exception",
          {{"error_message", none}, {"exception_type", py::str("Exception")}, {"exception_obj", none},
           {"exception_trace_flag", no}, {"logger_error_flag", yes}},
          [](const Args& a) { TRV_raise_exception(a[0], a[1], a[2], a[3], a[4]); });
  ql::def(m, "numpy_putmask", {"X", "replace_values_mask", "filling_value"},
          [](const Args& a) { return numpy_putmask(a[0], a[1], a[2]); });
  define_FCplus(m);
  ql::def(m, "numpy_is_column_datetime", {"column"}, [](const Args& a) { return numpy_is_column_datetime(a[0]); });
  define_DatasetS(m);
  ql::def(m, "get_constant_column_indices_missingvalues",
          {"X", {"missing_values_reference_list", none}, {"reverse_flag", no}},
          [](const Args& a) { return get_constant_column_indices_missingvalues(a[0], a[1], a[2]); });
  ql::def(m, "transform_row", {"transformer", "row"}, [](const Args& a) { return transform_row(a[0], a[1]); });
}
