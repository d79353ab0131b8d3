// quarn_libs.mixins.optimization: the interface through which a tunable stage
// describes the hyper-parameters an optimiser may tune.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "mixins/optimization/optimization.hpp"

QL_MODULE(optimization, m) {
  using namespace ql::optimization;
  using Mixin = OptimizationParametersMixin;

  // Brings typing's Iterable and Tuple into the module so the return annotations below can
  // subscript them through m.attr.
  ql::import_names(m, "typing", {"Iterable", "Tuple"});
  // Imports the range and distribution helpers into the module, where get_param_ranges and
  // get_param_dist call them by name.
  ql::import_names(m, "quarn_libs.utils.hyper_space",
                   {"get_param_dist_from_objects", "get_param_ranges_from_objects"});

  // Borrowed references to the built-in dict and str types, used here only as annotations.
  py::object dict_type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type));
  py::object str_type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
  // Registers the five methods, with finish called last; get_param_ranges is annotated as
  // returning a pair of dicts.
  ql::Class(m, "OptimizationParametersMixin",
            "Detailed description of the hyperparameters that are available to optimize, and the ability to set them")
      .method("get_param_objects", &Mixin::get_param_objects, {ql::returns(dict_type)})
      .method("get_param_ranges", &Mixin::get_param_ranges,
              {ql::returns(m.attr("Tuple")[py::make_tuple(dict_type, dict_type)])})
      .method("get_param_dist", &Mixin::get_param_dist, {ql::returns(dict_type)})
      .method("set_params", &Mixin::set_params, {ql::Param("params").annotated(dict_type), ql::returns(py::none())})
      .method("get_tags", &Mixin::get_tags, {ql::returns(m.attr("Iterable")[str_type])})
      .finish();
}
