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

// One (name, descriptor) pair as tuple unpacking gives it: at most three
// values are drawn from the item (so an endless one fails at once), and the
// messages are the interpreter's own.
std::pair<py::object, py::object> unpack_pair(const py::handle& item) {
  PyObject* obj = item.ptr();
  if ((PyTuple_CheckExact(obj) || PyList_CheckExact(obj)) && Py_SIZE(obj) == 2)
    return {py::reinterpret_borrow<py::object>(PySequence_Fast_ITEMS(obj)[0]),
            py::reinterpret_borrow<py::object>(PySequence_Fast_ITEMS(obj)[1])};
  py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(obj));
  if (!it) {
    // Only an object that offers no iteration at all is "non-iterable"; an
    // item whose own __iter__ fails keeps its error.
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(obj)->tp_iter == nullptr && !PySequence_Check(obj)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(obj)->tp_name);
    }
    throw py::error_already_set();
  }
  py::object values[2];
  for (int i = 0; i < 2; ++i) {
    PyObject* value = PyIter_Next(it.ptr());
    if (!value) {
      if (!PyErr_Occurred())
        raise(PyExc_ValueError, "not enough values to unpack (expected 2, got " + std::to_string(i) + ")");
      throw py::error_already_set();
    }
    values[i] = py::reinterpret_steal<py::object>(value);
  }
  PyObject* extra = PyIter_Next(it.ptr());
  if (extra) {
    Py_DECREF(extra);
    raise(PyExc_ValueError, "too many values to unpack (expected 2)");
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return {values[0], values[1]};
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
