// class DatasetS: keeps one data frame, widens it with a derived column per
// column, and names the learning task a target calls for.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels {

namespace py = pybind11;

struct DatasetS {
  static void init(const py::object& self, const py::object& dataframe);
  static void AddNewColumns(const py::object& self, const py::object& fun);
  static py::str GetTargetType(const py::object& y);
};

}  // namespace ql::prep_kernels
