// The column-kind and dataset-kind checks of prep_kernels (`FCplus`) and the
// dataset wrapper `DatasetS`: the binding file calls these where the module
// body defines the two classes.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels {

void define_FCplus(pybind11::module_& m);
void define_DatasetS(pybind11::module_& m);

}  // namespace ql::prep_kernels
