#pragma once

#include "common/pyclass.hpp"

namespace ql::estimator_shim {

namespace py = pybind11;

void init(const Args& a);
py::dict get_params(const Args& a);
void set_params(const Args& a);
py::str repr(const Args& a);
py::str get_repr(const py::object& instance);
py::object reduce_count_of_candidates(const Args& a);
py::object reduce_count_of_candidates_from_search_space_descriptor(const Args& a);
py::object get_obj_clone_or_new_class_obj(const Args& a);
py::object safe_concat_columns(const Args& a);
py::object safe_computed_columns(const Args& a);

}  // namespace ql::estimator_shim
