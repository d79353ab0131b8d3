// The class layer: declares Python functions and scikit-learn-style Python
// classes from C++, so that a module's binding file reads like its Python body.
//
//   ql::Class(m, "Example", "Docstring.")
//       .bases({sklearn_base.attr("TransformerMixin")})
//       .init_storing({"a", {"b", py::int_(2)}})
//       .method("fit", &Example::fit, {"X", {"y", py::none()}})
//       .finish();
//
// Every callable made here is a native function object that carries what
// `inspect` and `help()` read from a Python function (`__signature__`,
// `__defaults__`, `__kwdefaults__`, `__name__`, `__qualname__`, `__module__`,
// `__doc__`, `__annotations__`), binds to instances like a function and
// pickles by reference (a function made at run time: by a recipe that makes
// it again, see Remake). Its type, `quarn_libs.native_function`, is one type
// shared by every module (native_function.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_entry.hpp"

#include <functional>
#include <initializer_list>
#include <tuple>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace ql {

// One parameter of a Python-visible callable. A parameter without a default
// value is required. An annotation, when given, is stored as a Python function
// stores `def f(x: T)`: in `__annotations__` and `__signature__`, never enforced.
//   ql::Param("X").annotated(ndarray), ql::Param("y", None).annotated(ndarray)
// `ql::returns(T)` in a parameter list is the result's annotation, `-> T`;
// `ql::returns_own_class()` names the class the method belongs to, which does
// not exist yet while its methods are declared.
struct Param {
  enum class Kind { Plain, VarArgs, KwOnly, VarKw, Return };

  Param(const char* param_name) : name(param_name) {}
  Param(const char* param_name, py::object value)
      : name(param_name), default_value(std::move(value)) {}
  Param(std::string param_name, py::object value, Kind param_kind)
      : name(std::move(param_name)), default_value(std::move(value)), kind(param_kind) {}

  Param annotated(py::object type) const {
    Param p = *this;
    p.annotation = std::move(type);
    return p;
  }

  bool has_default() const { return static_cast<bool>(default_value); }
  bool is_parameter() const { return kind != Kind::Return; }

  std::string name;
  py::object default_value;
  Kind kind = Kind::Plain;
  py::object annotation;
  bool own_class = false;  // a Return whose annotation is the class being declared
};

Param varargs(const char* name);                    // *name
Param varkw(const char* name);                      // **name
Param kwonly(const char* name);                     // required keyword-only
Param kwonly(const char* name, py::object value);   // keyword-only with default
Param returns(py::object annotation);               // -> annotation
Param returns_own_class();                          // -> the class being declared

using Params = std::vector<Param>;

// The arguments of one call, bound to the parameters in declaration order
// (for methods, index 0 is the instance or the class). A *args parameter holds
// a tuple, a **kwargs parameter a dict. A view: the values belong to the call.
class Args {
 public:
  Args(const Params& params, const py::object* values, size_t n)
      : params_(&params), values_(values), size_(n) {}

  // Out-of-range indices raise std::out_of_range (a fault: SystemError in
  // Python) instead of reading past the end.
  const py::object& operator[](size_t i) const {
    if (i >= size_) out_of_range(i);
    return values_[i];
  }
  const py::object& operator[](int i) const { return (*this)[static_cast<size_t>(i)]; }
  const py::object& operator[](const char* name) const;
  size_t size() const { return size_; }

 private:
  [[noreturn]] void out_of_range(size_t i) const;

  const Params* params_;
  const py::object* values_;
  size_t size_;
};

using Body = std::function<py::object(const Args&)>;

// Adapts a lambda taking `const Args&` and returning void, a Python object or
// anything pybind11 can cast, to a Body. For the layer's own bodies (an
// `__init__` storing its arguments, an abstract method's NotImplementedError)
// and standalone functions (make_function); declarations bind typed functions.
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

namespace detail {

// The parameter types of a function pointer or of a lambda with one call operator.
template <class F, class = void>
struct signature_of : signature_of<decltype(&std::decay_t<F>::operator())> {};
template <class R, class... A>
struct signature_of<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};
template <class R, class... A>
struct signature_of<R(A...)> : signature_of<R (*)(A...)> {};
template <class C, class R, class... A>
struct signature_of<R (C::*)(A...) const> : signature_of<R (*)(A...)> {};
template <class C, class R, class... A>
struct signature_of<R (C::*)(A...)> : signature_of<R (*)(A...)> {};

// One bound argument as the C++ parameter type asks for it: Python objects as
// they are (a wrong Python type is a TypeError), anything else through
// pybind11's casters.
template <class T>
decltype(auto) arg_as(const py::object& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, py::object> || std::is_same_v<D, py::handle>) {
    return (value);
  } else {
    return py::cast<D>(value);
  }
}

template <class F, class Tuple, size_t... I>
py::object call_typed(const F& fn, const Args& a, std::index_sequence<I...>) {
  using R = decltype(fn(arg_as<std::tuple_element_t<I, Tuple>>(a[I])...));
  if constexpr (std::is_void_v<R>) {
    fn(arg_as<std::tuple_element_t<I, Tuple>>(a[I])...);
    return py::none();
  } else if constexpr (std::is_base_of_v<py::handle, std::decay_t<R>>) {
    return py::reinterpret_borrow<py::object>(fn(arg_as<std::tuple_element_t<I, Tuple>>(a[I])...));
  } else {
    return py::cast(fn(arg_as<std::tuple_element_t<I, Tuple>>(a[I])...));
  }
}

// Fails the declaration (and so the module's import) when the C++ function
// and the Python parameter list disagree on the number of parameters.
void check_arity(const std::string& qualname, size_t cpp_params, size_t py_params);

// A Body calling a typed C++ callable with the bound arguments, in order.
// `implicit` counts the leading parameters the layer adds (self or cls).
template <class F>
Body typed_body(const std::string& qualname, F&& f, const Params& params, size_t implicit) {
  using Tuple = typename signature_of<std::decay_t<F>>::args;
  constexpr size_t n = std::tuple_size_v<Tuple>;
  size_t declared = implicit;
  for (const Param& p : params) declared += p.is_parameter() ? 1 : 0;
  check_arity(qualname, n, declared);
  return [fn = std::forward<F>(f)](const Args& a) -> py::object {
    return call_typed<std::decay_t<F>, Tuple>(fn, a, std::make_index_sequence<n>{});
  };
}

}  // namespace detail

// How pickle makes a function made at run time again, since no module path
// leads to it: the attribute `attribute` of what `maker(*args)` returns.
// `maker` pickles by reference (a module-level class or function) and takes at
// least one argument.
struct Remake {
  py::object maker;
  py::tuple args = py::tuple();
  std::string attribute;
};

// A standalone native function object (not stored anywhere).
py::object make_function(const std::string& module, const std::string& qualname, Params params,
                         Body fn, const char* doc, const Remake& remake = {});

// Defines a module-level function `name` on `m` and returns it: a typed C++
// function (or lambda) whose parameters match `params` one to one.
//   ql::def(m, "numpy_isin", numpy_isin, {"X", "values_reference_list", {"debug", no}});
template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, Params>, int> = 0>
py::object def(py::module_& m, const char* name, F&& f, Params params, const char* doc = nullptr) {
  const std::string module = py::str(m.attr("__name__"));
  Body fn = detail::typed_body(module + "." + name, std::forward<F>(f), params, 0);
  py::object obj = make_function(module, name, std::move(params), std::move(fn), doc);
  m.attr(name) = obj;
  return obj;
}

// Selects the typed overloads: the callable comes before its parameter list.
template <class F>
using Typed = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Params>, int>;

// A Python class built by calling its metaclass with (name, bases, namespace),
// so Python base classes, ABCMeta and `__init_subclass__` behave as they do for
// a class statement.
class Class {
 public:
  Class(py::module_& m, const char* name, const char* doc = nullptr);

  Class& bases(std::initializer_list<py::object> base_classes);
  Class& metaclass(py::object meta);
  Class& abstract_base();  // metaclass abc.ABCMeta

  // `__init__` that stores every parameter under its own name, and nothing else.
  Class& init_storing(Params params);

  // An abstract method whose body raises NotImplementedError.
  Class& abstract_method(const char* name, Params params, const char* doc = nullptr);

  // A C++ function (or lambda) whose parameters are the Python ones one to
  // one, `self` (or `cls`) first where Python passes it.
  //   .method("fit", &CompressStrings::fit, {"X", {"y", None}})
  template <class F, Typed<F> = 0>
  Class& init(F&& f, Params params, const char* doc = nullptr) {
    return typed("__init__", Where::Instance, std::forward<F>(f), std::move(params), doc);
  }
  template <class F, Typed<F> = 0>
  Class& method(const char* name, F&& f, Params params, const char* doc = nullptr) {
    return typed(name, Where::Instance, std::forward<F>(f), std::move(params), doc);
  }
  template <class F, Typed<F> = 0>
  Class& static_method(const char* name, F&& f, Params params, const char* doc = nullptr) {
    return typed(name, Where::Static, std::forward<F>(f), std::move(params), doc);
  }
  template <class F, Typed<F> = 0>
  Class& class_method(const char* name, F&& f, Params params, const char* doc = nullptr) {
    return typed(name, Where::Class, std::forward<F>(f), std::move(params), doc);
  }
  template <class F, Typed<F> = 0>
  Class& abstract_method(const char* name, F&& f, Params params, const char* doc = nullptr) {
    typed(name, Where::Instance, std::forward<F>(f), std::move(params), doc);
    abstract_.push_back(name);
    return *this;
  }

  Class& attr(const char* name, py::object value);

  // Creates the class, binds it in the module and returns it.
  py::object finish();

 private:
  enum class Where { Instance, Static, Class };
  Class& add(const char* name, Where where, Params params, Body fn, const char* doc);

  template <class F>
  Class& typed(const char* name, Where where, F&& f, Params params, const char* doc) {
    Body fn = detail::typed_body(name_ + "." + name, std::forward<F>(f), params,
                                 where == Where::Static ? 0 : 1);
    return add(name, where, std::move(params), std::move(fn), doc);
  }

  py::module_ module_;
  std::string name_;
  py::object meta_;
  py::list bases_;
  py::dict namespace_;
  std::vector<std::string> abstract_;
  std::vector<std::string> returning_class_;
};

}  // namespace ql
