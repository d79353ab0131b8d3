#include "brisel/transforms/feature_forge/unique_names.hpp"

namespace ql::feature_forge {

UniqueNames::UniqueNames(const py::handle& input_names) : taken_(py::set()) {
  if (input_names.is_none()) return;
  for (py::handle name : input_names) add(name);
}

void UniqueNames::add(const py::handle& name) {
  if (PyList_Check(taken_.ptr())) {
    if (PyList_Append(taken_.ptr(), name.ptr()) < 0) throw py::error_already_set();
    return;
  }
  if (PySet_Add(taken_.ptr(), name.ptr()) == 0) return;
  // A name the set cannot hold (unhashable, or a hash that fails) is compared
  // by equality from then on, as a list of names would be.
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
  PyErr_Clear();
  taken_ = list_copy(taken_);
  if (PyList_Append(taken_.ptr(), name.ptr()) < 0) throw py::error_already_set();
}

py::object UniqueNames::take(const py::object& proposed) {
  py::object name = globals("FrameTools").attr("get_unique_column_name")(proposed, taken_);
  add(name);
  return name;
}

}  // namespace ql::feature_forge
