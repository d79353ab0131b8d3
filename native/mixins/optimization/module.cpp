// quarn_libs.mixins.optimization: the interface through which a tunable stage
// describes the hyper-parameters an optimiser may tune.
#include "common/module_entry.hpp"
#include "common/annotate.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "mixins/optimization/optimization.hpp"

QL_MODULE(optimization, m) {
  using namespace ql::optimization;
  using Mixin = OptimizationParametersMixin;
  globals.bind(m);

  ql::import_names(m, "typing", {"Iterable", "Tuple"});
  ql::import_names(m, "quarn_libs.utils.hyper_space",
                   {"get_param_dist_from_objects", "get_param_ranges_from_objects"});

  py::object dict_type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type));
  py::object str_type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
  py::object cls =
      ql::Class(m, "OptimizationParametersMixin",
                "Detailed description of the hyperparameters that are available to optimize, and the ability to set them")
          .method("get_param_objects", &Mixin::get_param_objects, {})
          .method("get_param_ranges", &Mixin::get_param_ranges, {})
          .method("get_param_dist", &Mixin::get_param_dist, {})
          .method("set_params", &Mixin::set_params, {"params"})
          .method("get_tags", &Mixin::get_tags, {})
          .finish();
  ql::annotate_member(cls, "get_param_objects", {{"return", dict_type}});
  ql::annotate_member(cls, "get_param_ranges", {{"return", m.attr("Tuple")[py::make_tuple(dict_type, dict_type)]}});
  ql::annotate_member(cls, "get_param_dist", {{"return", dict_type}});
  ql::annotate_member(cls, "set_params", {{"params", dict_type}, {"return", py::none()}});
  ql::annotate_member(cls, "get_tags", {{"return", m.attr("Iterable")[str_type]}});
}
