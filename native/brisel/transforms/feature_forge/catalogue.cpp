// class TransformBase: the catalogue of short transform names and their
// validation; the factory GetTransformObj lives in transform_factory.cpp.
#include "brisel/transforms/feature_forge/catalogue.hpp"

#include <initializer_list>

namespace ql::feature_forge {

namespace {

// Each call builds a new list of str, so a caller that changes the returned list leaves the
// catalogue untouched.
py::list names(std::initializer_list<const char*> list) {
  py::list out;
  for (const char* n : list) out.append(py::str(n));
  return out;
}

}  // namespace

// Returns the known names of list_names, each once. Because they pass through a set, the order is
// the set's and not the input's: ["log", "sqrt", "log", "foo"] gives log and sqrt in some order,
// without foo. An unhashable name makes PySet_New fail and raises.
py::list TransformBase::ValidatedTransformNames(py::object list_names) {
  PyObject* distinct = PySet_New(list_names.ptr());
  if (!distinct) throw py::error_already_set();
  py::object unique = py::reinterpret_steal<py::object>(distinct);
  // The catalogue is read through the Python class at call time, so a GetAllTransformNames
  // replaced on the class is honoured.
  py::object known = globals("TransformBase").attr("GetAllTransformNames")();
  py::list out;
  for (py::handle name : unique) {
    const int found = PySequence_Contains(known.ptr(), name.ptr());
    if (found < 0) throw py::error_already_set();
    if (found) out.append(name);
  }
  return out;
}

// This list is not the union of the unary and binary lists: "tanh", "dtextr" and "min" appear only
// there, so ValidatedTransformNames drops them.
py::list TransformBase::GetAllTransformNames() {
  return names({"sqrt",       "log",          "round",         "square",     "cbrt",        "sin",
                "cos",        "tan",          "abs",           "sigmoid",    "freq",        "product",
                "max",        "diff",         "sum",           "divide",     "stdscaler",   "minmaxscaler",
                "pca",        "groupbymean",  "groupbystd",    "groupbymin", "groupbymax",  "groupbymedian",
                "nxor",       "cube",         "nystroem",      "featureagglomeration",      "binning",
                "clusterdbscan", "isoforestanomaly"});
}

py::list TransformBase::GetAllUnaryTransformNames() {
  return names({"sqrt", "log", "round", "square", "cbrt", "tanh", "sin", "cos", "tan", "abs", "sigmoid", "freq",
                "dtextr"});
}

py::list TransformBase::GetAllBinaryTransformNames() {
  return names({"product", "min", "max", "diff", "sum", "divide", "groupbystd", "groupbymean", "groupbymin",
                "groupbymax", "groupbymedian"});
}

// Each name here is also among the binary names.
py::list TransformBase::GetCommutativeTransformNames() { return names({"product", "min", "max", "sum"}); }

}  // namespace ql::feature_forge
