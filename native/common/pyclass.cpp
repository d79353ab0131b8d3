/*
 * Implements the out-of-line parts of the class layer: parameter helpers, the arity check, lookup
 * of an argument by name, and the Class builder. Each add turns a declaration into a native
 * function, putting self or cls first and wrapping static and class methods, and stores it in the
 * namespace dict. finish must come after every add: it marks abstract methods, calls the metaclass
 * with (name, bases, namespace), sets the return annotations that name the new class, and binds
 * the class on the module.
 */
#include "common/pyclass.hpp"

#include <stdexcept>

namespace ql {

Param varargs(const char* name) { return Param(name, py::object(), Param::Kind::VarArgs); }
Param varkw(const char* name) { return Param(name, py::object(), Param::Kind::VarKw); }
Param kwonly(const char* name) { return Param(name, py::object(), Param::Kind::KwOnly); }
Param kwonly(const char* name, py::object value) {
  return Param(name, std::move(value), Param::Kind::KwOnly);
}
Param returns(py::object annotation) {
  Param p("return", py::object(), Param::Kind::Return);
  p.annotation = std::move(annotation);
  return p;
}

// The placeholder annotation None stays until finish, which puts the new class in its place.
Param returns_own_class() {
  Param p = returns(py::none());
  p.own_class = true;
  return p;
}

namespace detail {
// For a method, py_params counts the implicit self; a C++ (self, X, y) against {"X", "y"} compares
// 3 with 1 + 2.
void check_arity(const std::string& qualname, size_t cpp_params, size_t py_params) {
  if (cpp_params != py_params)
    throw std::logic_error("binding of " + qualname + ": the C++ function takes " +
                           std::to_string(cpp_params) + " parameters but " +
                           std::to_string(py_params) + " are declared");
}
}  // namespace detail

void Args::out_of_range(size_t i) const {
  throw std::out_of_range("argument " + std::to_string(i) + " of a call with " + std::to_string(size_) +
                          " arguments");
}

// A linear search, so the index of a parameter is also the index of its value.
const py::object& Args::operator[](const char* name) const {
  for (size_t i = 0; i < params_->size(); ++i)
    if ((*params_)[i].name == name) return values_[i];
  throw std::logic_error(std::string("no parameter named ") + name);
}

Class::Class(py::module_& m, const char* name, const char* doc)
    : module_(m), name_(name), meta_(py::reinterpret_borrow<py::object>(
                                      reinterpret_cast<PyObject*>(&PyType_Type))) {
  namespace_["__module__"] = m.attr("__name__");
  namespace_["__qualname__"] = py::str(name);
  if (doc) namespace_["__doc__"] = py::str(doc);
}

Class& Class::bases(std::initializer_list<py::object> base_classes) {
  for (const py::object& b : base_classes) bases_.append(b);
  return *this;
}

Class& Class::metaclass(py::object meta) {
  meta_ = std::move(meta);
  return *this;
}

Class& Class::abstract_base() { return metaclass(py::module_::import("abc").attr("ABCMeta")); }

Class& Class::init_storing(Params params) {
  std::vector<std::string> names;
  for (const Param& p : params)
    if (p.is_parameter()) names.push_back(p.name);
  // Return entries are dropped from names, and a[0] is self; {"a", {"b", 2}} sets self.a = a[1]
  // and self.b = a[2].
  return add("__init__", Where::Instance, std::move(params), body([names](const Args& a) {
    for (size_t i = 0; i < names.size(); ++i) py::setattr(a[0], names[i].c_str(), a[i + 1]);
  }), nullptr);
}

Class& Class::abstract_method(const char* name, Params params, const char* doc) {
  add(name, Where::Instance, std::move(params), body([](const Args&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
  }), doc);
  abstract_.push_back(name);
  return *this;
}

Class& Class::attr(const char* name, py::object value) {
  namespace_[name] = std::move(value);
  return *this;
}

Class& Class::add(const char* name, Where where, Params params, Body fn, const char* doc) {
  for (const Param& p : params)
    if (p.own_class) returning_class_.push_back(name);
  if (where == Where::Instance) params.insert(params.begin(), Param("self"));
  if (where == Where::Class) params.insert(params.begin(), Param("cls"));
  py::object f = make_function(py::str(module_.attr("__name__")), name_ + "." + name,
                               std::move(params), std::move(fn), doc);
  py::handle builtins = PyEval_GetBuiltins();
  if (where == Where::Static) f = builtins["staticmethod"](f);
  if (where == Where::Class) f = builtins["classmethod"](f);
  namespace_[name] = f;
  return *this;
}

py::object Class::finish() {
  // The flag must be set before the metaclass call, since ABCMeta collects abstract methods when
  // it creates the class.
  for (const std::string& name : abstract_) namespace_[name.c_str()].attr("__isabstractmethod__") = true;
  py::object cls = meta_(name_, py::tuple(bases_), namespace_);
  // The annotation `-> <this class>` can be filled in only now.
  for (const std::string& name : returning_class_) {
    py::object fn = cls.attr("__dict__")[name.c_str()];
    // A staticmethod or classmethod wrapper keeps the function itself in `__func__`.
    if (py::hasattr(fn, "__func__")) fn = fn.attr("__func__");
    fn.attr("__annotations__")["return"] = cls;
    fn.attr("__signature__") = fn.attr("__signature__").attr("replace")(py::arg("return_annotation") = cls);
  }
  module_.attr(name_.c_str()) = cls;
  return cls;
}

}  // namespace ql
