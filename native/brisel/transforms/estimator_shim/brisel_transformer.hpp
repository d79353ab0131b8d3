// class BriselTransformer: the methods of the base of every feature-engineering
// transform, in the order of the class body; `self` (or `cls`) comes first.
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::estimator_shim {

namespace py = pybind11;

// Every member is static and receives the Python instance, or the class, explicitly as its first
// argument; module.cpp binds each one as a method or class method of the Python class
// BriselTransformer.
struct BriselTransformer {
  static void init(const py::object& self);
  static py::dict get_params(const py::object& self, const py::object& deep);
  static void set_params(const py::object& self, const py::object& params);
  static py::str repr(const py::object& self);
  static py::str _get_repr(const py::object& cls, const py::object& instance);
  // max_feature_generate_one_node counts as a cap only when its class is exactly int; otherwise
  // candidates come back unchanged.
  static py::object reduce_count_of_candidates(const py::object& self, const py::object& candidates,
                                               const py::object& max_feature_generate_one_node);
  // Returns None when there is no int cap or the space is no larger than it; otherwise returns a
  // list of sampled candidates.
  static py::object reduce_count_of_candidates_from_search_space_descriptor(
      const py::object& self, const py::object& tree_desc, const py::object& max_feature_generate_one_node);
  static py::object get_obj_clone_or_new_class_obj(const py::object& self, const py::object& class_or_obj);
  // `cls` is unused; when new_cols is empty the result is a float32 array of X's row count with
  // zero columns.
  static py::object safe_concat_columns(const py::object& cls, const py::object& new_cols, const py::object& X);
  static py::object safe_computed_columns(const py::object& cls, const py::object& new_cols, const py::object& X,
                                          const py::object& return_only_new);
};

}  // namespace ql::estimator_shim
