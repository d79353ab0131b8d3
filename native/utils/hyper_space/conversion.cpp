// A set of named descriptors turned into what an optimiser takes: the ranges
// (categories by position) and the candidate lists of a sampled search.
#include "common/pyinterop.hpp"
#include "utils/hyper_space/hyper_space.hpp"

#include <string>
#include <utility>

namespace ql::hyper_space {

namespace {

// The kind of a descriptor is its exact class, read through `__class__`: a
// class derived from a kind is handled like any other descriptor.
bool is_exactly(const py::object& parameter, const py::object& cls) {
  return py::object(parameter.attr("__class__")).is(cls);
}

// One (name, descriptor) pair as tuple unpacking gives it.
std::pair<py::object, py::object> unpack_pair(const py::handle& item) {
  if (PyTuple_CheckExact(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 2)
    return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 0)),
            py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 1))};
  py::object seq = py::reinterpret_borrow<py::object>(item);
  py::list parts;
  try {
    parts = py::reinterpret_steal<py::list>(PySequence_List(seq.ptr()));
    if (!parts) throw py::error_already_set();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    raise(PyExc_TypeError, py::str("cannot unpack non-iterable {} object").format(py::type::handle_of(seq).attr("__name__")));
  }
  const size_t n = parts.size();
  if (n < 2) raise(PyExc_ValueError, "not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
  if (n > 2) raise(PyExc_ValueError, "too many values to unpack (expected 2)");
  return {parts[0], parts[1]};
}

// parameter.get_as_values_list(size=size)
py::object values_list(const py::object& parameter, const py::object& size) {
  static PyObject* const method = PyUnicode_InternFromString("get_as_values_list");
  static PyObject* const keywords = Py_BuildValue("(s)", "size");
  if (!method || !keywords) {
    if (!PyErr_Occurred()) PyErr_NoMemory();
    throw py::error_already_set();
  }
  PyObject* args[] = {parameter.ptr(), size.ptr()};  // the object, then the keyword's value
  PyObject* result = PyObject_VectorcallMethod(method, args, 1, keywords);
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace

py::dict get_param_dist_from_objects(py::object param_objects, py::object size) {
  py::dict param_dist;
  py::object items = param_objects.attr("items")();
  py::object null_kind = globals("NullParameter");
  for (py::handle item : py::iter(items)) {
    auto [pname, parameter] = unpack_pair(item);
    if (is_exactly(parameter, null_kind)) {
      if (param_dist.contains(pname) && PyDict_DelItem(param_dist.ptr(), pname.ptr()) < 0)
        throw py::error_already_set();
      continue;
    }
    param_dist[pname] = values_list(parameter, size);
  }
  return param_dist;
}

py::tuple get_param_ranges_from_objects(py::object param_objects) {
  py::dict param_ranges;
  py::dict param_categorical_indices;
  py::object items = param_objects.attr("items")();
  py::object null_kind = globals("NullParameter");
  py::object categorical_kind = globals("CategoricalParameter");
  for (py::handle item : py::iter(items)) {
    auto [pname, parameter] = unpack_pair(item);
    if (is_exactly(parameter, null_kind)) continue;
    if (is_exactly(parameter, categorical_kind)) {
      param_ranges[pname] = parameter.attr("list");
      param_categorical_indices[pname] = parameter.attr("get_min_max_default_tuple")();
    } else {
      param_ranges[pname] = parameter.attr("get_min_max_default_tuple")();
    }
  }
  return py::make_tuple(param_ranges, param_categorical_indices);
}

}  // namespace ql::hyper_space
