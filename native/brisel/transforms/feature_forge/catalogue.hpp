// class TransformBase, static methods only, as module.cpp attaches them: the
// catalogue of short transform names (catalogue.cpp) and the factory that
// makes a transform from one (transform_factory.cpp).
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

struct TransformBase {
  static py::list ValidatedTransformNames(py::object list_names);
  static py::list GetAllTransformNames();
  static py::list GetAllUnaryTransformNames();
  static py::list GetAllBinaryTransformNames();
  static py::list GetCommutativeTransformNames();
};

py::object GetTransformObj(py::object trName, py::object tgraph, py::object apply_all);

}  // namespace ql::feature_forge
