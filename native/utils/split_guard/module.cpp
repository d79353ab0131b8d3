// quarn_libs.utils.split_guard: the hold-out split and the separation of rows
// whose target is missing or takes listed values.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "utils/split_guard/split_guard.hpp"

// Builds the split_guard module: it fills the globals with numpy, pandas, typing names and
// prep_kernels' missing-value helpers, then binds the native functions with their parameters,
// defaults and annotations. The functions in target_rows.cpp look one another and prep_kernels up
// through these globals at call time, so rebinding one of these names changes what the others
// call. The annotations read `array` back from the module, so it is imported before they are
// built.
QL_MODULE(split_guard, m) {
  using namespace ql::split_guard;
  const py::object none = py::none();
  const py::object no = py::bool_(false);

  // A star import gets only these two names. The indicator helpers remain module attributes that
  // the native functions look up by name.
  m.attr("__all__") = py::list(py::make_tuple("make_holdout_split", "numpy_remove_missing_target_rows"));
  ql::import_names(m, "typing", {"Dict", "Tuple", "Union", "List", "Optional"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");
  ql::import_names(m, "numpy", {"array"});
  ql::import_names(m, "sklearn.model_selection", {"train_test_split"});
  // missing_values_indicator reads both names back as globals. The list supplies the default
  // markers when none are passed, and the function's first result is the missing mask.
  ql::import_names(m, "quarn_libs.utils.prep_kernels",
                   {"numpy_compute_missing_indicator", "global_missing_values_reference_list"});

  const py::object typing = py::module_::import("typing");
  const py::object builtins = py::module_::import("builtins");
  const py::object array = m.attr("array");
  const py::object str = builtins.attr("str");
  const py::object three = typing.attr("Tuple")[py::make_tuple(array, array, array)];
  const py::object six = typing.attr("Tuple")[py::make_tuple(array, array, array, array, array, array)];

  // Declared types: stored, never enforced.
  const py::object Union = typing.attr("Union"), Optional = typing.attr("Optional");
  const py::object frame_or_array = Union[py::make_tuple(m.attr("pd").attr("DataFrame"), array)];
  const py::object texts = Optional[typing.attr("List")[str]];
  const py::object values = Union[py::make_tuple(builtins.attr("list"), builtins.attr("set"))];
  const py::object flag = builtins.attr("bool");
  using ql::Param;
  using ql::kwonly;

  // Every parameter is keyword-only. x, y, learning_type and test_size have no default.
  ql::def(m, "make_holdout_split", make_holdout_split,
          {kwonly("x").annotated(array), kwonly("y").annotated(array), kwonly("learning_type").annotated(str),
           kwonly("test_size").annotated(builtins.attr("float")),
           kwonly("random_state", py::int_(33)).annotated(builtins.attr("int")),
           kwonly("fairness_info", none).annotated(typing.attr("Dict")[py::make_tuple(str, builtins.attr("list"))]),
           kwonly("return_only_holdout", py::bool_(true)).annotated(flag),
           ql::returns(Union[py::make_tuple(three, six)])});
  // When ref_values is None or empty, it returns X unchanged, or y when X is None. Otherwise it
  // returns a tuple of the reference rows and the other rows, and adds their positions when
  // return_indices is true.
  ql::def(m, "numpy_split_on_target_values", numpy_split_on_target_values,
          {Param("y").annotated(frame_or_array), Param("X", none).annotated(frame_or_array),
           Param("ref_values", none).annotated(values), Param("return_indices", no).annotated(flag)});
  ql::def(m, "ref_values_indicator", ref_values_indicator,
          {Param("y").annotated(frame_or_array), Param("ref_values", none).annotated(values),
           Param("output_non_reference_indicator_flag", no).annotated(flag),
           Param("output_type", py::str("list")).annotated(str), ql::returns(array)});
  ql::def(m, "filter_list", filter_list,
          {Param("full_list").annotated(builtins.attr("list")), Param("exclude_list").annotated(builtins.attr("list")),
           ql::returns(builtins.attr("list"))});
  ql::def(m, "missing_values_indicator", missing_values_indicator,
          {Param("y").annotated(frame_or_array), Param("missing_values_reference_list", none).annotated(texts),
           Param("output_non_missing_indicator_flag", no).annotated(Optional[flag]),
           Param("output_type", py::str("list")).annotated(Optional[str]), ql::returns(array)});
  // It returns (y_kept, kept_rows, y_missing, missing_rows), and with X it adds the feature rows
  // before each y part. The missing parts are None when no row is missing.
  ql::def(m, "numpy_remove_missing_target_rows", numpy_remove_missing_target_rows,
          {Param("y").annotated(frame_or_array), Param("X", none).annotated(frame_or_array),
           Param("missing_values_reference_list", none).annotated(texts)});
}
