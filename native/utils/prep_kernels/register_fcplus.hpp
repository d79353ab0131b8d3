// The declaration of class FCplus, which module.cpp calls where the module
// body defines the class.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels {

void register_fcplus(pybind11::module_& m);

}  // namespace ql::prep_kernels
