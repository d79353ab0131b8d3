// What every file of feature_forge shares: the module's own names as they
// stand at call time (`globals`), and the identity text of a component.
#pragma once

#include "common/module_globals.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"

#include <string>

namespace ql::feature_forge {

namespace py = pybind11;

// The text of a fresh random version-4 UUID, drawn through the module's `uuid`.
inline py::str uuid_text() { return py::str(globals("uuid").attr("uuid4")()); }

// prefix + str(name) + "_" + uuid text.
inline py::str named_uid(const char* prefix, const py::handle& name) {
  return py::str(py::str(prefix) + py::str(name) + py::str("_") + uuid_text());
}

// Declarations, in the order the module body runs them.
void register_descriptors(py::module_& m);
void register_DatasetS(py::module_& m);
void register_MakeDFReady(py::module_& m);
void register_selectors(py::module_& m);  // FS1, FS2, FS3
void register_Tproxy(py::module_& m);
void register_FrameTools(py::module_& m);
void register_TNoOp(py::module_& m);
void register_TA1(py::module_& m);
void register_TA2(py::module_& m);
void register_TGen(py::module_& m);
void register_TB1(py::module_& m);
void register_TB2(py::module_& m);
void register_TAM(py::module_& m);
void register_DropTransform(py::module_& m);
void register_TransformBase(py::module_& m);
void register_PreprocessDF(py::module_& m);

// The module-level function of the body.
py::list resolve_basic_datatypes(const py::object& datatypes);

}  // namespace ql::feature_forge
