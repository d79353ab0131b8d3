// quarn_libs.utils.split_guard: the hold-out split and the separation of rows
// whose target is missing or takes listed values.
#include "common/module_entry.hpp"
#include "common/annotate.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "utils/split_guard/split_guard.hpp"

QL_MODULE(split_guard, m) {
  using namespace ql::split_guard;
  const py::object none = py::none();
  const py::object no = py::bool_(false);

  m.attr("__all__") = py::list(py::make_tuple("make_holdout_split", "numpy_remove_missing_target_rows"));
  ql::import_names(m, "typing", {"Dict", "Tuple", "Union", "List", "Optional"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");
  ql::import_names(m, "numpy", {"array"});
  ql::import_names(m, "sklearn.model_selection", {"train_test_split"});
  ql::import_names(m, "quarn_libs.utils.prep_kernels",
                   {"numpy_compute_missing_indicator", "global_missing_values_reference_list"});

  const py::object typing = py::module_::import("typing");
  const py::object builtins = py::module_::import("builtins");
  const py::object array = m.attr("array");
  const py::object str = builtins.attr("str");
  const py::object three = typing.attr("Tuple")[py::make_tuple(array, array, array)];
  const py::object six = typing.attr("Tuple")[py::make_tuple(array, array, array, array, array, array)];

  py::object holdout = ql::def(m, "make_holdout_split", make_holdout_split,
                               {ql::kwonly("x"), ql::kwonly("y"), ql::kwonly("learning_type"), ql::kwonly("test_size"),
                                ql::kwonly("random_state", py::int_(33)), ql::kwonly("fairness_info", none),
                                ql::kwonly("return_only_holdout", py::bool_(true))});
  ql::annotate(holdout, {{"x", array},
                         {"y", array},
                         {"learning_type", str},
                         {"test_size", builtins.attr("float")},
                         {"random_state", builtins.attr("int")},
                         {"fairness_info", typing.attr("Dict")[py::make_tuple(str, builtins.attr("list"))]},
                         {"return_only_holdout", builtins.attr("bool")},
                         {"return", typing.attr("Union")[py::make_tuple(three, six)]}});
  // Declared types of the target-row functions: stored, never enforced.
  const py::object Union = typing.attr("Union"), Optional = typing.attr("Optional");
  const py::object frame_or_array = Union[py::make_tuple(m.attr("pd").attr("DataFrame"), array)];
  const py::object texts = Optional[typing.attr("List")[str]];
  const py::object values = Union[py::make_tuple(builtins.attr("list"), builtins.attr("set"))];
  const py::object flag = builtins.attr("bool");
  ql::annotate(ql::def(m, "numpy_split_on_target_values", numpy_split_on_target_values,
                       {"y", {"X", none}, {"ref_values", none}, {"return_indices", no}}),
               {{"y", frame_or_array}, {"X", frame_or_array}, {"ref_values", values}, {"return_indices", flag}});
  ql::annotate(ql::def(m, "ref_values_indicator", ref_values_indicator,
                       {"y", {"ref_values", none}, {"output_non_reference_indicator_flag", no},
                        {"output_type", py::str("list")}}),
               {{"y", frame_or_array},
                {"ref_values", values},
                {"output_non_reference_indicator_flag", flag},
                {"output_type", str},
                {"return", array}});
  ql::annotate(ql::def(m, "filter_list", filter_list, {"full_list", "exclude_list"}),
               {{"full_list", builtins.attr("list")},
                {"exclude_list", builtins.attr("list")},
                {"return", builtins.attr("list")}});
  ql::annotate(ql::def(m, "missing_values_indicator", missing_values_indicator,
                       {"y", {"missing_values_reference_list", none}, {"output_non_missing_indicator_flag", no},
                        {"output_type", py::str("list")}}),
               {{"y", frame_or_array},
                {"missing_values_reference_list", texts},
                {"output_non_missing_indicator_flag", Optional[flag]},
                {"output_type", Optional[str]},
                {"return", array}});
  ql::annotate(ql::def(m, "numpy_remove_missing_target_rows", numpy_remove_missing_target_rows,
                       {"y", {"X", none}, {"missing_values_reference_list", none}}),
               {{"y", frame_or_array}, {"X", frame_or_array}, {"missing_values_reference_list", texts}});
}
