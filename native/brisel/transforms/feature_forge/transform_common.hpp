// What the constructors of the feature transforms share.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

// The name a function transform takes when none is given: the function's own.
inline py::object name_of_function(const py::object& name, const py::object& fun) {
  return name.is_none() ? py::object(fun.attr("__name__")) : name;
}

// The name a per-column or pairwise estimator transform takes when none is
// given: the wrapped class's own name (any callable that has one).
inline py::object name_of_class(const py::object& name, const py::object& tans_class) {
  return name.is_none() ? py::object(tans_class.attr("__name__")) : name;
}

// A predicate list of None becomes a list of the instance's own.
inline py::object own_list(const py::object& constraints) {
  return constraints.is_none() ? py::object(py::list()) : constraints;
}

inline void set_identity(const py::object& self, const char* prefix, const py::handle& name) {
  self.attr("uid") = named_uid(prefix, name);
  self.attr("long_name") = self.attr("uid");
}

}  // namespace ql::feature_forge
