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

// The areas module.cpp declares through register files, in the order of the
// module body.
void register_descriptors(py::module_& m);  // AbstractCandidatesSpaceDescriptor, SingletonCandidateSpaceDescriptor,
                                            // CandidatesSpaceDescriptor
void register_selectors(py::module_& m);    // FS1, FS2, FS3
void register_transforms(py::module_& m);   // TA1, TA2, TGen, TB1, TB2, TAM

// The module-level function of the body.
py::list resolve_basic_datatypes(const py::object& datatypes);

}  // namespace ql::feature_forge
