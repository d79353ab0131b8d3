/*
 * Gives the mixin's default behaviour: ranges and distributions derive from whatever
 * get_param_objects returns, or are empty dicts when it returns None. get_param_objects and
 * set_params raise NotImplementedError unless overridden.
 */
#include "mixins/optimization/optimization.hpp"

#include "common/exact_arg.hpp"
#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"

namespace ql::optimization {

py::object OptimizationParametersMixin::get_param_objects(py::object) { raise(PyExc_NotImplementedError); }

py::object OptimizationParametersMixin::get_param_ranges(py::object self) {
  py::dict param_ranges;
  py::dict param_categorical_indices;
  // Called through self so that a subclass's override is used.
  py::object param_objects = self.attr("get_param_objects")();
  if (param_objects.is_none()) return py::make_tuple(param_ranges, param_categorical_indices);
  return globals("get_param_ranges_from_objects")(param_objects);
}

py::object OptimizationParametersMixin::get_param_dist(py::object self) {
  py::dict param_dist;
  py::object param_objects = self.attr("get_param_objects")();
  if (param_objects.is_none()) return param_dist;
  return globals("get_param_dist_from_objects")(param_objects);
}

void OptimizationParametersMixin::set_params(py::object, py::object params) {
  // The argument check runs before NotImplementedError is raised.
  require_exact_or_none(params, &PyDict_Type, "params");
  raise(PyExc_NotImplementedError);
}

py::object OptimizationParametersMixin::get_tags(py::object self) { return self.attr("quarn_tags"); }

}  // namespace ql::optimization
