// The hyper-parameter descriptors: one object per tunable parameter, of a kind
// derived from Parameter, and the conversion of a set of them for an optimiser.
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::hyper_space {

namespace py = pybind11;

// `self.<name>()` and `self.<name>(arg)` through the object, so a subclass's
// replacement runs.
py::object call_own(const py::object& self, const char* name);
py::object call_own(const py::object& self, const char* name, const py::handle& arg);

// Each struct holds static functions that the module binds as methods of the Python class of the
// same name; self is the Python instance, and all state lives in its attributes (type, name, vmin,
// vmax, default, and list for the categorical kind).
struct Parameter {
  static void init(py::object self, py::object name);
  static py::tuple get_range(py::object self);
  static py::str repr(py::object self);
  static void keep_sorted(py::object self);
  static void set_default(py::object self, py::object default_value);
  static py::tuple get_min_max_default_tuple(py::object self);
  static py::list get_as_values_list(py::object self, py::object size);
  static void add(py::object self, py::object value);
  static void surround(py::object self, py::object value);
  static py::object encode(py::object self, py::object value);
  static py::object decode(py::object self, py::object value);
  static py::object get_type(py::object self);
  static py::str get_invocation(py::object self);
  // Receives the class as cls, but the class it builds is chosen from min_max_default and
  // categories.
  static py::object construct_from_range(py::object cls, py::object name, py::object min_max_default,
                                         py::object categories);
};

// Only these four are bound for the switch kind; every other method resolves to Parameter through
// the Python base list.
struct BooleanParameter {
  static void init(py::object self, py::object name, py::object vmin, py::object vmax, py::object default_value);
  static py::list get_as_values_list(py::object self, py::object size);
  static py::object encode(py::object self, py::object value);
  static py::object decode(py::object self, py::object value);
};

// The integer and float kinds differ only in the type tag set by init and in how
// get_as_values_list produces candidates.
struct IntegerParameter {
  static void init(py::object self, py::object name, py::object vmin, py::object vmax, py::object default_value);
  static py::object get_as_values_list(py::object self, py::object size);
};

struct FloatParameter {
  static void init(py::object self, py::object name, py::object vmin, py::object vmax, py::object default_value);
  static py::object get_as_values_list(py::object self, py::object size);
};

// The categorical kind is the only one that binds extend, which has no Parameter version.
struct CategoricalParameter {
  static void init(py::object self, py::object name, py::object values, py::object default_value);
  static py::list get_as_values_list(py::object self, py::object size);
  static void keep_sorted(py::object self);
  static void add(py::object self, py::object value);
  static void extend(py::object self, py::object value_or_iterable);
  static py::str repr(py::object self);
  static py::tuple get_min_max_default_tuple(py::object self);
  static void surround(py::object self, py::object value);
  static py::object encode(py::object self, py::object value);
};

// The module binds this with size defaulting to 10.
py::dict get_param_dist_from_objects(py::object param_objects, py::object size);
py::tuple get_param_ranges_from_objects(py::object param_objects);

}  // namespace ql::hyper_space
