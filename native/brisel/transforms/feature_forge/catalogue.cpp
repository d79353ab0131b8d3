// class TransformBase: the catalogue of short transform names and their
// validation; the factory GetTransformObj lives in transform_factory.cpp.
#include "brisel/transforms/feature_forge/ff_common.hpp"

#include <initializer_list>

namespace ql::feature_forge {

namespace {

py::list names(std::initializer_list<const char*> list) {
  py::list out;
  for (const char* n : list) out.append(py::str(n));
  return out;
}

}  // namespace

py::object GetTransformObj(py::object trName, py::object tgraph, py::object apply_all);

struct TransformBase {
  static py::list ValidatedTransformNames(py::object list_names) {
    PyObject* distinct = PySet_New(list_names.ptr());
    if (!distinct) throw py::error_already_set();
    py::object unique = py::reinterpret_steal<py::object>(distinct);
    py::object known = globals("TransformBase").attr("GetAllTransformNames")();
    py::list out;
    for (py::handle name : unique) {
      const int found = PySequence_Contains(known.ptr(), name.ptr());
      if (found < 0) throw py::error_already_set();
      if (found) out.append(name);
    }
    return out;
  }

  static py::list GetAllTransformNames() {
    return names({"sqrt",       "log",          "round",         "square",     "cbrt",        "sin",
                  "cos",        "tan",          "abs",           "sigmoid",    "freq",        "product",
                  "max",        "diff",         "sum",           "divide",     "stdscaler",   "minmaxscaler",
                  "pca",        "groupbymean",  "groupbystd",    "groupbymin", "groupbymax",  "groupbymedian",
                  "nxor",       "cube",         "nystroem",      "featureagglomeration",      "binning",
                  "clusterdbscan", "isoforestanomaly"});
  }

  static py::list GetAllUnaryTransformNames() {
    return names({"sqrt", "log", "round", "square", "cbrt", "tanh", "sin", "cos", "tan", "abs", "sigmoid", "freq",
                  "dtextr"});
  }

  static py::list GetAllBinaryTransformNames() {
    return names({"product", "min", "max", "diff", "sum", "divide", "groupbystd", "groupbymean", "groupbymin",
                  "groupbymax", "groupbymedian"});
  }

  static py::list GetCommutativeTransformNames() { return names({"product", "min", "max", "sum"}); }
};

void register_TransformBase(py::module_& m) {
  ql::Class(m, "TransformBase")
      .static_method("ValidatedTransformNames", TransformBase::ValidatedTransformNames, {"list_names"})
      .static_method("GetAllTransformNames", TransformBase::GetAllTransformNames, {})
      .static_method("GetAllUnaryTransformNames", TransformBase::GetAllUnaryTransformNames, {})
      .static_method("GetAllBinaryTransformNames", TransformBase::GetAllBinaryTransformNames, {})
      .static_method("GetCommutativeTransformNames", TransformBase::GetCommutativeTransformNames, {})
      .static_method("GetTransformObj", GetTransformObj,
                     {"trName", {"tgraph", py::none()}, {"apply_all", py::bool_(true)}})
      .finish();
}

}  // namespace ql::feature_forge
