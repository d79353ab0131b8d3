// The class layer: declares Python functions and scikit-learn-style Python
// classes from C++, so that a module's binding file reads like its Python body.
//
//   ql::Class(m, "Example", "Docstring.")
//       .bases({sklearn_base.attr("TransformerMixin")})
//       .init_storing({"a", {"b", py::int_(2)}})
//       .method("fit", {"X", {"y", py::none()}}, [](const ql::Args& a) { ... })
//       .finish();
//
// Every callable made here is a native function object that carries what
// `inspect` and `help()` read from a Python function (`__signature__`,
// `__defaults__`, `__kwdefaults__`, `__name__`, `__qualname__`, `__module__`,
// `__doc__`), binds to instances like a function and pickles by reference.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace ql {

// One parameter of a Python-visible callable. A parameter without a default
// value is required.
struct Param {
  enum class Kind { Plain, VarArgs, KwOnly, VarKw };

  Param(const char* param_name) : name(param_name) {}
  Param(const char* param_name, py::object value)
      : name(param_name), default_value(std::move(value)) {}
  Param(std::string param_name, py::object value, Kind param_kind)
      : name(std::move(param_name)), default_value(std::move(value)), kind(param_kind) {}

  bool has_default() const { return static_cast<bool>(default_value); }

  std::string name;
  py::object default_value;
  Kind kind = Kind::Plain;
};

Param varargs(const char* name);                    // *name
Param varkw(const char* name);                      // **name
Param kwonly(const char* name);                     // required keyword-only
Param kwonly(const char* name, py::object value);   // keyword-only with default

using Params = std::vector<Param>;

// The arguments of one call, bound to the parameters in declaration order
// (for methods, index 0 is the instance or the class). A *args parameter holds
// a tuple, a **kwargs parameter a dict.
class Args {
 public:
  Args(const Params& params, std::vector<py::object> values)
      : params_(&params), values_(std::move(values)) {}

  const py::object& operator[](size_t i) const { return values_[i]; }
  const py::object& operator[](int i) const { return values_[static_cast<size_t>(i)]; }
  const py::object& operator[](const char* name) const;
  size_t size() const { return values_.size(); }

 private:
  const Params* params_;
  std::vector<py::object> values_;
};

using Body = std::function<py::object(const Args&)>;

// Adapts a lambda taking `const Args&` and returning void, a Python object or
// anything pybind11 can cast, to a Body.
template <class F>
Body body(F&& f) {
  return [fn = std::forward<F>(f)](const Args& a) -> py::object {
    using R = std::invoke_result_t<const std::decay_t<F>&, const Args&>;
    if constexpr (std::is_void_v<R>) {
      fn(a);
      return py::none();
    } else if constexpr (std::is_base_of_v<py::handle, std::decay_t<R>>) {
      return py::reinterpret_borrow<py::object>(fn(a));
    } else {
      return py::cast(fn(a));
    }
  };
}

// A standalone native function object (not stored anywhere).
py::object make_function(const std::string& module, const std::string& qualname, Params params,
                         Body fn, const char* doc);

// Defines a module-level function `name` on `m` and returns it.
template <class F>
py::object def(py::module_& m, const char* name, Params params, F&& f, const char* doc = nullptr) {
  py::object fn = make_function(py::str(m.attr("__name__")), name, std::move(params),
                                body(std::forward<F>(f)), doc);
  m.attr(name) = fn;
  return fn;
}

// A Python class built by calling its metaclass with (name, bases, namespace),
// so Python base classes, ABCMeta and `__init_subclass__` behave as they do for
// a class statement.
class Class {
 public:
  Class(py::module_& m, const char* name, const char* doc = nullptr);

  Class& bases(std::initializer_list<py::object> base_classes);
  Class& metaclass(py::object meta);
  Class& abstract_base();  // metaclass abc.ABCMeta

  // `__init__(self, <params>)`; `self` is prepended.
  template <class F>
  Class& init(Params params, F&& f) {
    return add("__init__", Where::Instance, std::move(params), body(std::forward<F>(f)), nullptr);
  }
  // `__init__` that stores every parameter under its own name, and nothing else.
  Class& init_storing(Params params);

  template <class F>
  Class& method(const char* name, Params params, F&& f, const char* doc = nullptr) {
    return add(name, Where::Instance, std::move(params), body(std::forward<F>(f)), doc);
  }
  template <class F>
  Class& static_method(const char* name, Params params, F&& f, const char* doc = nullptr) {
    return add(name, Where::Static, std::move(params), body(std::forward<F>(f)), doc);
  }
  // `cls` is prepended.
  template <class F>
  Class& class_method(const char* name, Params params, F&& f, const char* doc = nullptr) {
    return add(name, Where::Class, std::move(params), body(std::forward<F>(f)), doc);
  }
  // An abstract method; calling it through super() runs `f`.
  template <class F>
  Class& abstract_method(const char* name, Params params, F&& f, const char* doc = nullptr) {
    add(name, Where::Instance, std::move(params), body(std::forward<F>(f)), doc);
    abstract_.push_back(name);
    return *this;
  }
  // An abstract method whose body raises NotImplementedError.
  Class& abstract_method(const char* name, Params params, const char* doc = nullptr);

  Class& attr(const char* name, py::object value);

  // Creates the class, binds it in the module and returns it.
  py::object finish();

 private:
  enum class Where { Instance, Static, Class };
  Class& add(const char* name, Where where, Params params, Body fn, const char* doc);

  py::module_ module_;
  std::string name_;
  py::object meta_;
  py::list bases_;
  py::dict namespace_;
  std::vector<std::string> abstract_;
};

}  // namespace ql
