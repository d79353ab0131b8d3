// Parameter, the base of every descriptor: the value range, its widening, the
// short text form and the constructor-call text, and the factory that picks
// the kind a range calls for.
#include "common/pyinterop.hpp"
#include "utils/hyper_space/hyper_space.hpp"

#include <string>

namespace ql::hyper_space {

namespace {

// hasattr as the interpreter has it: only AttributeError means "no such attribute".
bool has_attr(const py::object& obj, const char* name) {
  // On success this returns a new reference, which is dropped at once because only the attribute's
  // existence matters.
  PyObject* found = PyObject_GetAttrString(obj.ptr(), name);
  if (found) {
    Py_DECREF(found);
    return true;
  }
  // Any other error, such as a property raising ValueError, propagates instead of being read as
  // absence.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  return false;
}

// The cast shown around a value in the short text form: by the exact type only,
// so a bool, None or a NumPy scalar is shown bare.
std::pair<std::string, std::string> cast_of(const py::handle& value) {
  if (PyLong_CheckExact(value.ptr())) return {"int(", ")"};
  if (PyFloat_CheckExact(value.ptr())) return {"float(", ")"};
  return {"", ""};
}

py::str text(const py::handle& value) { return py::str(value); }

}  // namespace

py::object call_own(const py::object& self, const char* name) {
  py::str method(name);
  // The method is looked up on the instance. A null result means the call raised, and the error is
  // rethrown while it is still set.
  PyObject* result = PyObject_CallMethodNoArgs(self.ptr(), method.ptr());
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

py::object call_own(const py::object& self, const char* name, const py::handle& arg) {
  py::str method(name);
  PyObject* result = PyObject_CallMethodOneArg(self.ptr(), method.ptr(), arg.ptr());
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// The scale kinds call this first and then overwrite type, vmin, vmax and default.
void Parameter::init(py::object self, py::object name) {
  py::setattr(self, "type", py::none());
  py::setattr(self, "name", name);
  py::setattr(self, "vmin", py::none());
  py::setattr(self, "vmax", py::none());
  py::setattr(self, "default", py::none());
}

py::tuple Parameter::get_range(py::object self) { return py::make_tuple(self.attr("vmin"), self.attr("vmax")); }

py::str Parameter::repr(py::object self) {
  // The default shown is worked out first; the bounds are read after it.
  py::object shown = py::none();
  // The class must match exactly, so a subclass of CategoricalParameter takes the other branch. A
  // str default "b" with list ["a","b"] shows as 1; a default that is not a str shows as None.
  if (py::type::handle_of(self).is(globals("CategoricalParameter"))) {
    py::object default_value = self.attr("default");
    if (PyUnicode_CheckExact(default_value.ptr())) shown = self.attr("list").attr("index")(default_value);
  } else {
    py::object default_value = self.attr("default");
    // The default is shown only if it is an instance of vmin's type: IntegerParameter(vmin=0,
    // vmax=5, default=2) gives (int(0), int(5), int(2)), and default None gives (int(0), int(5),
    // None).
    const int is = PyObject_IsInstance(default_value.ptr(), py::type::handle_of(self.attr("vmin")).ptr());
    if (is < 0) throw py::error_already_set();
    if (is == 1) shown = default_value;
  }
  py::object vmin = self.attr("vmin");
  py::object vmax = self.attr("vmax");
  // Both bounds take the wrapper worked out from vmin, so vmax is wrapped the same way even when
  // its own type differs.
  const auto [a, b] = cast_of(vmin);
  const auto [c, d] = cast_of(shown);
  return py::str("(" + a) + text(vmin) + py::str(b + ", " + a) + text(vmax) + py::str(b + ", " + c) + text(shown) +
         py::str(d + ")");
}

void Parameter::keep_sorted(py::object) {}

// The hook is called through the instance, so a kind that keeps its values ordered can re-sort
// after the default changes; the base hook does nothing.
void Parameter::set_default(py::object self, py::object default_value) {
  py::setattr(self, "default", default_value);
  call_own(self, "keep_sorted");
}

py::tuple Parameter::get_min_max_default_tuple(py::object self) {
  return py::make_tuple(self.attr("vmin"), self.attr("vmax"), self.attr("default"));
}

py::list Parameter::get_as_values_list(py::object, py::object) { return py::list(); }

// Widens the range to take in value. The first value sets both bounds; after that, with range (2,
// 5), add(7) gives (2, 7) and add(3) leaves the range as it is.
void Parameter::add(py::object self, py::object value) {
  if (self.attr("vmin").is_none() && self.attr("vmax").is_none()) {
    py::setattr(self, "vmin", value);
    py::setattr(self, "vmax", value);
  } else if (truth(rich_compare(self.attr("vmin"), value, Py_GT))) {
    py::setattr(self, "vmin", value);
  } else if (truth(rich_compare(self.attr("vmax"), value, Py_LT))) {
    py::setattr(self, "vmax", value);
  }
}

void Parameter::surround(py::object, py::object) {}

py::object Parameter::encode(py::object, py::object value) { return value; }

py::object Parameter::decode(py::object, py::object value) { return value; }

py::object Parameter::get_type(py::object self) { return self.attr("type"); }

py::str Parameter::get_invocation(py::object self) {
  // Example: IntegerParameter(vmin=0,vmax=5,default=2). A str default is put in single quotes, as
  // in default='a'.
  py::str out = py::str(py::type::handle_of(self).attr("__name__")) + py::str("(");
  // Every key is optional; Parameter.init sets vmin, vmax and default, so for most kinds only list
  // can be missing.
  if (has_attr(self, "list")) out = out + py::str("values=") + text(self.attr("list")) + py::str(",");
  if (has_attr(self, "vmin")) out = out + py::str("vmin=") + text(self.attr("vmin")) + py::str(",");
  if (has_attr(self, "vmax")) out = out + py::str("vmax=") + text(self.attr("vmax")) + py::str(",");
  if (has_attr(self, "default")) {
    py::object default_value = self.attr("default");
    py::str quote(PyUnicode_CheckExact(default_value.ptr()) ? "'" : "");
    out = out + py::str("default=") + quote + text(default_value) + quote + py::str(",");
  }
  // The comma after the last item gives way to the closing bracket.
  return py::str(out[py::slice(0, -1, 1)]) + py::str(")");
}

py::object Parameter::construct_from_range(py::object, py::object name, py::object min_max_default,
                                           py::object categories) {
  // Anything other than an exact tuple, a list included, gives a NullParameter that holds only the
  // name.
  if (!PyTuple_CheckExact(min_max_default.ptr())) return globals("NullParameter")(py::arg("name") = name);
  py::tuple range = py::reinterpret_borrow<py::tuple>(min_max_default);
  const size_t n = range.size();
  // The messages follow the wording of Python's own tuple-unpacking errors.
  if (n < 3)
    raise(PyExc_ValueError, "not enough values to unpack (expected 3, got " + std::to_string(n) + ")");
  if (n > 3) raise(PyExc_ValueError, "too many values to unpack (expected 3)");
  py::object vmin = range[0], vmax = range[1], default_value = range[2];
  // Categories take precedence over the bounds: vmin and vmax are dropped, and only the default is
  // passed on.
  if (!categories.is_none())
    return globals("CategoricalParameter")(py::arg("name") = name, py::arg("values") = categories,
                                        py::arg("default") = default_value);
  py::object chosen;
  // The kind is picked from vmin's exact type alone: (0.0, 1.0, 0.5) gives FloatParameter, (False,
  // True, True) gives BooleanParameter and (1, 9, 3) gives IntegerParameter. A NumPy number or a
  // str raises TypeError.
  if (PyFloat_CheckExact(vmin.ptr())) chosen = globals("FloatParameter");
  else if (PyBool_Check(vmin.ptr())) chosen = globals("BooleanParameter");
  else if (PyLong_CheckExact(vmin.ptr())) chosen = globals("IntegerParameter");
  if (!chosen)
    raise(PyExc_TypeError, py::str("No parameter_type for type ") + text(py::type::handle_of(vmin)));
  return chosen(py::arg("name") = name, py::arg("vmin") = vmin, py::arg("vmax") = vmax,
                py::arg("default") = default_value);
}

}  // namespace ql::hyper_space
