// The native function object: one Python type for every module of the package.
//
// Each extension module links its own copy of the class layer, but the type is
// created once per interpreter, by whichever module loads first, and kept in
// the interpreter's state dictionary where the other modules find it. Nothing
// in the type depends on the module that created it: an object carries the
// call entry and the release of its C++ description, both from the module
// that made it, while the Python objects it holds (attribute dictionary,
// default values, the recipe that makes it again) sit in fields the garbage
// collector traverses and clears.
#include "common/cpp_faults.hpp"
#include "common/interpreter_compat.hpp"
#include "common/pyclass.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <structmember.h>

namespace ql {

namespace {

// The registry key names the object layout below; a module built with another
// layout must not share the type, so a layout change renames the key.
constexpr const char* kTypeKey = "quarn_libs.native_function/layout-3";

// What one function knows about its parameters, as C++ values only (and the
// parameters' names as interned texts, which hold no other object).
struct FunctionInfo {
  std::string qualname;
  Params params;             // default values and annotations dropped; see `default_at`
  std::vector<int> default_at;  // per parameter: its index in the defaults tuple, or -1
  std::vector<py::object> names;  // per parameter, interned: keywords match by identity first
  Body fn;
  size_t n_plain = 0;        // leading positional-or-keyword parameters
  size_t n_plain_required = 0;
  bool plain_defaults = false;  // some positional-or-keyword parameter has a default
  int varargs_at = -1;
  int varkw_at = -1;
};

struct FunctionObject {
  PyObject_HEAD
  PyObject* dict;
  vectorcallfunc vectorcall;
  PyObject* qualname;        // str
  PyObject* defaults;        // tuple, the default values in parameter order
  // What `__defaults__` and `__kwdefaults__` show: the positional-or-keyword
  // defaults (tuple) and the keyword-only ones (dict), or None where there are
  // none. Read-only, as a built-in's are: the calls bind from `defaults`.
  PyObject* shown_defaults;
  PyObject* shown_kwdefaults;
  PyObject* remake;          // (maker, args, attribute) of a function made at run time, or null
  void* info;                // FunctionInfo of the module that made the object
  void (*free_info)(void*);  // its release, from the same module
};

void free_info(void* info) { delete static_cast<FunctionInfo*>(info); }

[[noreturn]] void type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw py::error_already_set();
}

std::string text_of(PyObject* key) {
  const char* text = PyUnicode_AsUTF8(key);
  if (!text) throw py::error_already_set();
  return text;
}

// The bound values of one call. Most functions take a handful of parameters:
// those are bound on the stack, without allocating.
class BoundValues {
 public:
  explicit BoundValues(size_t n) : n_(n) {
    if (n > kInline) heap_.resize(n);
  }
  py::object* data() { return n_ > kInline ? heap_.data() : inline_; }
  size_t size() const { return n_; }

 private:
  static constexpr size_t kInline = 10;
  size_t n_;
  py::object inline_[kInline];
  std::vector<py::object> heap_;
};

// The parameter a keyword names (positional-or-keyword or keyword-only), or -1.
// Keywords written in a call are interned texts, as the names are: identity
// decides nearly always, and equality is the fallback for built texts.
int keyword_index(const FunctionInfo& info, PyObject* key) {
  const size_t n = info.params.size();
  for (size_t i = 0; i < n; ++i)
    if (info.names[i].ptr() == key) return info.params[i].kind == Param::Kind::Plain ||
                                               info.params[i].kind == Param::Kind::KwOnly
                                           ? static_cast<int>(i)
                                           : -1;
  for (size_t i = 0; i < n; ++i) {
    const Param::Kind kind = info.params[i].kind;
    if (kind != Param::Kind::Plain && kind != Param::Kind::KwOnly) continue;
    const int eq = PyObject_RichCompareBool(info.names[i].ptr(), key, Py_EQ);
    if (eq < 0) throw py::error_already_set();
    if (eq) return static_cast<int>(i);
  }
  return -1;
}

// Binds a vectorcall argument list to the parameters with the interpreter's
// own rules, in its order of checks, and with its messages.
void bind(const FunctionInfo& info, PyObject* defaults, PyObject* const* args, Py_ssize_t nargs,
          PyObject* kwnames, py::object* values) {
  const Params& params = info.params;
  const size_t n_given = static_cast<size_t>(nargs);
  const size_t n_pos = n_given < info.n_plain ? n_given : info.n_plain;
  for (size_t i = 0; i < n_pos; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);
  if (info.varargs_at >= 0) {
    const size_t n_rest = n_given > info.n_plain ? n_given - info.n_plain : 0;
    PyObject* rest = PyTuple_New(static_cast<Py_ssize_t>(n_rest));
    if (!rest) throw py::error_already_set();
    for (size_t i = 0; i < n_rest; ++i) PyTuple_SET_ITEM(rest, static_cast<Py_ssize_t>(i), Py_NewRef(args[info.n_plain + i]));
    values[info.varargs_at] = py::reinterpret_steal<py::object>(rest);
  }
  // The **kwargs dict exists only where the function declares one.
  if (info.varkw_at >= 0) {
    PyObject* extra = PyDict_New();
    if (!extra) throw py::error_already_set();
    values[info.varkw_at] = py::reinterpret_steal<py::object>(extra);
  }
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      PyObject* value = args[nargs + k];
      const int found = keyword_index(info, key);
      if (found >= 0) {
        if (values[found]) type_error(compat::multiple_values(info.qualname, text_of(key)));
        values[found] = py::reinterpret_borrow<py::object>(value);
      } else if (info.varkw_at >= 0) {
        if (PyDict_SetItem(values[info.varkw_at].ptr(), key, value) < 0) throw py::error_already_set();
      } else {
        type_error(compat::unexpected_keyword(info.qualname, text_of(key)));
      }
    }
  }
  if (n_given > info.n_plain && info.varargs_at < 0) {
    size_t kwonly_given = 0;
    for (size_t i = 0; i < params.size(); ++i)
      if (params[i].kind == Param::Kind::KwOnly && values[i]) ++kwonly_given;
    type_error(compat::too_many_positional(info.qualname, info.n_plain_required, info.n_plain,
                                           info.plain_defaults, n_given, kwonly_given));
  }
  bool missing = false;
  for (size_t i = 0; i < params.size(); ++i) {
    if (values[i]) continue;
    // A function whose defaults the collector cleared is being torn down; its
    // parameters then count as required.
    const int at = info.default_at[i];
    if (at >= 0 && defaults) values[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(defaults, at));
    else missing = true;
  }
  if (!missing) return;
  std::vector<std::string> missing_pos, missing_kw;
  for (size_t i = 0; i < params.size(); ++i) {
    if (values[i]) continue;
    if (params[i].kind == Param::Kind::Plain) missing_pos.push_back(params[i].name);
    else if (params[i].kind == Param::Kind::KwOnly) missing_kw.push_back(params[i].name);
  }
  if (!missing_pos.empty()) type_error(compat::missing_arguments(info.qualname, "positional", missing_pos));
  if (!missing_kw.empty()) type_error(compat::missing_arguments(info.qualname, "keyword-only", missing_kw));
}

PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  const auto& info = *static_cast<const FunctionInfo*>(f->info);
  try {
    // Held for the call: the body may drop the function's last other reference.
    py::object keep_defaults = py::reinterpret_borrow<py::object>(f->defaults);
    BoundValues values(info.params.size());
    bind(info, f->defaults, args, PyVectorcall_NARGS(nargsf), kwnames, values.data());
    return info.fn(Args(info.params, values.data(), values.size())).release().ptr();
  } catch (...) {
    set_error_from_current();
  }
  return nullptr;
}

// The slots below are those of whichever module created the type; they touch
// only the Python fields and the object's own release function.

PyObject* function_get(PyObject* self, PyObject* obj, PyObject*) {
  if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
  return PyUnicode_FromFormat("<native function %U>", reinterpret_cast<FunctionObject*>(self)->qualname);
}

// A function made at run time, as pickle writes it: pickle calls one function
// per object, so a map over the maker and then over the attribute reader makes
// `maker(*args)` and reads the function from it when the stream is loaded.
py::object remade_by(py::handle remake) {
  py::handle builtins = PyEval_GetBuiltins();
  py::handle maker = PyTuple_GET_ITEM(remake.ptr(), 0);
  py::handle args = PyTuple_GET_ITEM(remake.ptr(), 1);
  py::handle attribute = PyTuple_GET_ITEM(remake.ptr(), 2);
  py::list map_args;
  map_args.append(maker);
  for (py::handle a : args) map_args.append(py::make_tuple(a));
  py::object made = builtins["map"](*map_args);
  py::object read = py::module_::import("operator").attr("attrgetter")(attribute);
  return py::make_tuple(builtins["next"], py::make_tuple(builtins["map"](read, made)));
}

// Where a wrapper keeps the function it wraps: a classmethod bound to its
// class, a property, a decorator that follows functools.wraps.
constexpr const char* kWrapperFields[] = {"__func__", "fget", "fset", "fdel", "__wrapped__"};

// Pickled by reference, as Python functions are: pickle finds the function
// again as `__qualname__` inside `__module__`. Where that path ends at a
// wrapper of the function, the reference reads the wrapper from its class and
// the function from the wrapper. A function made at run time has no such path
// and is made again by its maker. Where no path leads to the function, the
// plain reference lets pickle say so in its own words.
py::object reduce_value(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  if (f->remake) return remade_by(f->remake);
  py::handle fn(self);
  py::object qualname = fn.attr("__qualname__");
  py::object owner, found;
  std::string last;
  try {
    found = py::module_::import(std::string(py::str(fn.attr("__module__"))).c_str());
    const std::string path = py::str(qualname);
    for (size_t start = 0;;) {
      const size_t dot = path.find('.', start);
      last = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (last == "<locals>") return qualname;
      owner = found;
      found = owner.attr(last.c_str());
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    return qualname;
  }
  if (found.is(fn) || PyModule_Check(owner.ptr())) return qualname;
  for (const char* field : kWrapperFields) {
    if (!py::getattr(found, field, py::none()).is(fn)) continue;
    py::object read = py::module_::import("operator").attr("attrgetter")(last + "." + field);
    return py::make_tuple(read, py::make_tuple(owner));
  }
  return qualname;
}

PyObject* function_reduce(PyObject* self, PyObject*) {
  try {
    return reduce_value(self).release().ptr();
  } catch (...) {
    set_error_from_current();
  }
  return nullptr;
}

// Copies share the function, as they share a Python function.
PyObject* function_copy(PyObject* self, PyObject*) { return Py_NewRef(self); }

int function_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(f->dict);
  Py_VISIT(f->defaults);
  Py_VISIT(f->shown_defaults);
  Py_VISIT(f->shown_kwdefaults);
  Py_VISIT(f->remake);
  return 0;
}

int function_clear(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  Py_CLEAR(f->dict);
  Py_CLEAR(f->defaults);
  Py_CLEAR(f->shown_defaults);
  Py_CLEAR(f->shown_kwdefaults);
  Py_CLEAR(f->remake);
  return 0;
}

void function_dealloc(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  function_clear(self);
  Py_CLEAR(f->qualname);
  if (f->info) f->free_info(f->info);
  f->info = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {"__copy__", function_copy, METH_NOARGS, nullptr},
    {"__deepcopy__", function_copy, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The defaults are fixed when the function is made, so assigning or deleting
// them fails with the interpreter's "not writable" AttributeError, as on a
// built-in; the keyword-only ones are read as a fresh dict, so that changing
// what was read cannot look like a change of the function.
PyObject* get_plain_defaults(PyObject* self, void*) {
  PyObject* d = reinterpret_cast<FunctionObject*>(self)->shown_defaults;
  return Py_NewRef(d ? d : Py_None);
}

PyObject* get_kw_defaults(PyObject* self, void*) {
  PyObject* d = reinterpret_cast<FunctionObject*>(self)->shown_kwdefaults;
  return d && d != Py_None ? PyDict_Copy(d) : Py_NewRef(Py_None);
}

PyGetSetDef function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {"__defaults__", get_plain_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kw_defaults, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef function_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyObject* create_function_type() {
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
      {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
      {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
      {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
      {Py_tp_descr_get, reinterpret_cast<void*>(function_get)},
      {Py_tp_methods, function_methods},
      {Py_tp_getset, function_getset},
      {Py_tp_members, function_members},
      {0, nullptr},
  };
  PyType_Spec type_shape = {
      "quarn_libs.native_function",
      static_cast<int>(sizeof(FunctionObject)),
      0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
          Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      slots,
  };
  return PyType_FromSpec(&type_shape);
}

// The interpreter's one native function type, created by the first caller.
PyTypeObject* function_type() {
  PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!state) throw std::runtime_error("no interpreter state dictionary");
  PyObject* type = PyDict_GetItemString(state, kTypeKey);  // borrowed
  if (!type) {
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object created = py::reinterpret_steal<py::object>(create_function_type());
    if (!created) throw py::error_already_set();
    if (PyDict_SetItemString(state, kTypeKey, created.ptr()) < 0) throw py::error_already_set();
    type = created.ptr();  // the state dictionary keeps it alive
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

py::object signature_of(const Params& params) {
  py::module_ inspect = py::module_::import("inspect");
  py::object parameter = inspect.attr("Parameter");
  py::object returns = parameter.attr("empty");
  py::list list;
  for (const Param& p : params) {
    if (p.kind == Param::Kind::Return) {
      returns = p.annotation;
      continue;
    }
    const char* kind = "POSITIONAL_OR_KEYWORD";
    if (p.kind == Param::Kind::VarArgs) kind = "VAR_POSITIONAL";
    if (p.kind == Param::Kind::KwOnly) kind = "KEYWORD_ONLY";
    if (p.kind == Param::Kind::VarKw) kind = "VAR_KEYWORD";
    py::dict extra;
    if (p.has_default()) extra["default"] = p.default_value;
    if (p.annotation) extra["annotation"] = p.annotation;
    list.append(parameter(p.name, parameter.attr(kind), **extra));
  }
  return inspect.attr("Signature")(list, py::arg("return_annotation") = returns);
}

}  // namespace

py::object make_function(const std::string& module, const std::string& qualname, Params params,
                         Body fn, const char* doc, const Remake& remake) {
  if (remake.maker && remake.args.empty())
    throw std::invalid_argument(qualname + ": a remade function's maker takes at least one argument");
  auto info = std::make_unique<FunctionInfo>();
  info->qualname = qualname;
  info->fn = std::move(fn);
  py::list defaults;
  py::dict kwdefaults;
  py::dict annotations;  // parameters in order, then the result, as Python stores them
  py::object return_annotation;
  for (const Param& p : params) {
    if (p.kind == Param::Kind::Return) return_annotation = p.annotation;
    else if (p.annotation) annotations[py::str(p.name)] = p.annotation;
  }
  if (return_annotation) annotations["return"] = return_annotation;
  py::object signature = signature_of(params);

  py::list all_defaults;
  for (Param& p : params) {
    if (p.kind == Param::Kind::Return) continue;
    const size_t i = info->params.size();
    info->default_at.push_back(p.has_default() ? static_cast<int>(py::len(all_defaults)) : -1);
    PyObject* interned = PyUnicode_InternFromString(p.name.c_str());
    if (!interned) throw py::error_already_set();
    info->names.push_back(py::reinterpret_steal<py::object>(interned));
    switch (p.kind) {
      case Param::Kind::Plain:
        info->n_plain = i + 1;
        if (p.has_default()) {
          defaults.append(p.default_value);
          info->plain_defaults = true;
        } else {
          info->n_plain_required = i + 1;
        }
        break;
      case Param::Kind::VarArgs: info->varargs_at = static_cast<int>(i); break;
      case Param::Kind::VarKw: info->varkw_at = static_cast<int>(i); break;
      case Param::Kind::KwOnly:
        if (p.has_default()) kwdefaults[py::str(p.name)] = p.default_value;
        break;
      case Param::Kind::Return: break;
    }
    if (p.has_default()) all_defaults.append(p.default_value);
    // The Python values live in the object, where the collector sees them.
    p.default_value = py::object();
    p.annotation = py::object();
    info->params.push_back(std::move(p));
  }

  py::object remake_recipe;
  if (remake.maker) remake_recipe = py::make_tuple(remake.maker, remake.args, remake.attribute);

  PyTypeObject* type = function_type();
  auto* f = PyObject_GC_New(FunctionObject, type);
  if (!f) throw py::error_already_set();
  f->dict = nullptr;
  f->vectorcall = function_vectorcall;
  f->qualname = py::str(qualname).release().ptr();
  f->defaults = py::tuple(all_defaults).release().ptr();
  f->shown_defaults = defaults.empty() ? Py_NewRef(Py_None) : py::tuple(defaults).release().ptr();
  f->shown_kwdefaults = kwdefaults.empty() ? Py_NewRef(Py_None) : kwdefaults.release().ptr();
  f->remake = remake_recipe.release().ptr();
  f->info = info.release();
  f->free_info = free_info;
  PyObject_GC_Track(reinterpret_cast<PyObject*>(f));
  py::object obj = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));

  const size_t dot = qualname.rfind('.');
  obj.attr("__name__") = py::str(dot == std::string::npos ? qualname : qualname.substr(dot + 1));
  obj.attr("__qualname__") = py::str(qualname);
  obj.attr("__module__") = py::str(module);
  obj.attr("__doc__") = doc ? py::object(py::str(doc)) : py::object(py::none());
  obj.attr("__signature__") = signature;
  obj.attr("__annotations__") = annotations;
  return obj;
}

}  // namespace ql
