// BooleanParameter, IntegerParameter and FloatParameter: a switch, an integer
// range and a float range, offering their candidates to a sampled search.
#include "common/pyinterop.hpp"
#include "utils/hyper_space/hyper_space.hpp"

namespace ql::hyper_space {

namespace {

// The constructor shared by the three scale kinds: it sets the base attributes, then the kind's
// type tag, then the bounds and default exactly as passed, with no conversion.
void init_scale(const py::object& self, const py::object& name, PyTypeObject* value_type, const py::object& vmin,
                const py::object& vmax, const py::object& default_value) {
  Parameter::init(self, name);
  py::setattr(self, "name", name);
  py::setattr(self, "type", py::handle(reinterpret_cast<PyObject*>(value_type)));
  py::setattr(self, "vmin", vmin);
  py::setattr(self, "vmax", vmax);
  py::setattr(self, "default", default_value);
}

bool contains(const py::list& values, const py::object& value) {
  // The test compares with ==, which can run Python code; a return of -1 means that code raised.
  const int found = PySequence_Contains(values.ptr(), value.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

bool equals(const py::object& a, const py::object& b) { return truth(rich_compare(a, b, Py_EQ)); }

}  // namespace

void BooleanParameter::init(py::object self, py::object name, py::object vmin, py::object vmax,
                            py::object default_value) {
  init_scale(self, name, &PyBool_Type, vmin, vmax, default_value);
}

// Candidates are inserted at the front and size is ignored. With vmin False, vmax True and default
// True, the list goes [True], stays [True], then becomes [False, True]; with no default it ends as
// [False, True] too.
py::list BooleanParameter::get_as_values_list(py::object self, py::object) {
  py::list values;
  py::object default_value = self.attr("default");
  if (!default_value.is_none()) values.insert(0, default_value);
  // Each bound is read again for its insertion: the membership test may have
  // run code that rebound it.
  if (!contains(values, self.attr("vmax"))) values.insert(0, self.attr("vmax"));
  if (!contains(values, self.attr("vmin"))) values.insert(0, self.attr("vmin"));
  return values;
}

py::object BooleanParameter::encode(py::object self, py::object value) {
  // Maps the two bounds to 0 and 1 and anything else to None. The comparison uses ==, so with vmax
  // True an input of 1 also encodes to 1.
  if (equals(value, self.attr("vmin"))) return py::int_(0);
  if (equals(value, self.attr("vmax"))) return py::int_(1);
  return py::none();
}

py::object BooleanParameter::decode(py::object self, py::object value) {
  // The inverse of encode: 0 gives vmin, 1 gives vmax, and any other value gives None.
  if (equals(value, py::int_(0))) return self.attr("vmin");
  if (equals(value, py::int_(1))) return self.attr("vmax");
  return py::none();
}

void IntegerParameter::init(py::object self, py::object name, py::object vmin, py::object vmax,
                            py::object default_value) {
  init_scale(self, name, &PyLong_Type, vmin, vmax, default_value);
}

py::object IntegerParameter::get_as_values_list(py::object self, py::object size) {
  // Delegates to uniform_integers(vmin, vmax, size), whose list includes both ends.
  return globals("uniform_integers")(self.attr("vmin"), self.attr("vmax"), size);
}

void FloatParameter::init(py::object self, py::object name, py::object vmin, py::object vmax,
                          py::object default_value) {
  init_scale(self, name, &PyFloat_Type, vmin, vmax, default_value);
}

py::object FloatParameter::get_as_values_list(py::object self, py::object size) {
  py::object vmin = self.attr("vmin");
  // The width comes from Python subtraction, so mixed int and float bounds follow Python's
  // arithmetic rules.
  py::object width = py::reinterpret_steal<py::object>(PyNumber_Subtract(self.attr("vmax").ptr(), vmin.ptr()));
  if (!width) throw py::error_already_set();
  // Draws size random samples from scipy's uniform on [vmin, vmin + width], so each call gives
  // different values; vmin 0.1 and vmax 0.5 give loc 0.1 and scale 0.4.
  return globals("uniform").attr("rvs")(py::arg("loc") = vmin, py::arg("scale") = width,
                                                     py::arg("size") = size);
}

}  // namespace ql::hyper_space
