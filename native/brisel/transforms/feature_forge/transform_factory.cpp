// TransformBase.GetTransformObj: builds a configured transform from its short
// name. It comes with the estimator-based transforms; until then it refuses.
#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

py::object GetTransformObj(py::object /*trName*/, py::object /*tgraph*/, py::object /*apply_all*/) {
  raise(PyExc_NotImplementedError, "GetTransformObj is not available yet");
}

}  // namespace ql::feature_forge
