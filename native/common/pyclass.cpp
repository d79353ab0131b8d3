#include "common/pyclass.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>

namespace ql {

namespace {

struct FunctionInfo {
  std::string qualname;
  Params params;
  Body fn;
  size_t n_plain = 0;        // leading positional-or-keyword parameters
  size_t n_plain_required = 0;
  int varargs_at = -1;
  int varkw_at = -1;
};

// The native function object. A static type per extension module: each module
// links the class layer, and nothing crosses between modules but Python calls.
struct FunctionObject {
  PyObject_HEAD
  PyObject* dict;
  vectorcallfunc vectorcall;
  FunctionInfo* info;
};

std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == names.size()) out += "and ";
    out += "'" + names[i] + "'";
  }
  return out;
}

[[noreturn]] void type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw py::error_already_set();
}

// Binds a vectorcall argument list to the parameters with the interpreter's
// own rules and messages.
std::vector<py::object> bind(const FunctionInfo& info, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  const Params& params = info.params;
  std::vector<py::object> values(params.size());
  const size_t n_given = static_cast<size_t>(nargs);
  size_t n_pos = n_given < info.n_plain ? n_given : info.n_plain;
  for (size_t i = 0; i < n_pos; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);
  if (n_given > info.n_plain) {
    if (info.varargs_at < 0) {
      std::string takes = info.n_plain_required == info.n_plain
                              ? plural(info.n_plain, "positional argument")
                              : "from " + std::to_string(info.n_plain_required) + " to " +
                                    plural(info.n_plain, "positional argument");
      type_error(info.qualname + "() takes " + takes + " but " + std::to_string(n_given) +
                 (n_given == 1 ? " was" : " were") + " given");
    }
    py::tuple rest(n_given - info.n_plain);
    for (size_t i = info.n_plain; i < n_given; ++i)
      rest[i - info.n_plain] = py::reinterpret_borrow<py::object>(args[i]);
    values[info.varargs_at] = std::move(rest);
  } else if (info.varargs_at >= 0) {
    values[info.varargs_at] = py::tuple();
  }
  py::dict extra;
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      const char* key_text = PyUnicode_AsUTF8(key);
      if (!key_text) throw py::error_already_set();
      int found = -1;
      for (size_t i = 0; i < params.size(); ++i) {
        if ((params[i].kind == Param::Kind::Plain || params[i].kind == Param::Kind::KwOnly) &&
            params[i].name == key_text) {
          found = static_cast<int>(i);
          break;
        }
      }
      PyObject* value = args[nargs + k];
      if (found >= 0) {
        if (values[found])
          type_error(info.qualname + "() got multiple values for argument '" + key_text + "'");
        values[found] = py::reinterpret_borrow<py::object>(value);
      } else if (info.varkw_at >= 0) {
        extra[key] = py::reinterpret_borrow<py::object>(value);
      } else {
        type_error(info.qualname + "() got an unexpected keyword argument '" + key_text + "'");
      }
    }
  }
  if (info.varkw_at >= 0) values[info.varkw_at] = std::move(extra);
  std::vector<std::string> missing_pos, missing_kw;
  for (size_t i = 0; i < params.size(); ++i) {
    if (values[i]) continue;
    if (params[i].has_default()) {
      values[i] = params[i].default_value;
    } else if (params[i].kind == Param::Kind::Plain) {
      missing_pos.push_back(params[i].name);
    } else if (params[i].kind == Param::Kind::KwOnly) {
      missing_kw.push_back(params[i].name);
    }
  }
  if (!missing_pos.empty())
    type_error(info.qualname + "() missing " +
               plural(missing_pos.size(), "required positional argument") + ": " +
               quoted_list(missing_pos));
  if (!missing_kw.empty())
    type_error(info.qualname + "() missing " +
               plural(missing_kw.size(), "required keyword-only argument") + ": " +
               quoted_list(missing_kw));
  return values;
}

PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  try {
    Args bound(f->info->params, bind(*f->info, args, PyVectorcall_NARGS(nargsf), kwnames));
    return f->info->fn(bound).release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::cast_error& e) {
    // A typed parameter refused the argument's Python type.
    PyErr_SetString(PyExc_TypeError, e.what());
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

PyObject* function_get(PyObject* self, PyObject* obj, PyObject*) {
  if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  return PyUnicode_FromFormat("<native function %s>", f->info->qualname.c_str());
}

// Pickled and deep-copied by reference, as Python functions are.
PyObject* function_reduce(PyObject* self, PyObject*) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  return PyUnicode_FromString(f->info->qualname.c_str());
}

void function_dealloc(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  Py_CLEAR(f->dict);
  delete f->info;
  Py_TYPE(self)->tp_free(self);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* function_type() {
  // Zero-initialised static storage, filled in once.
  static PyTypeObject type;
  static bool ready = [] {
    PyTypeObject& t = type;
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    t.tp_name = "quarn_libs.native_function";
    t.tp_basicsize = sizeof(FunctionObject);
    t.tp_dealloc = function_dealloc;
    t.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
    t.tp_repr = function_repr;
    t.tp_call = PyVectorcall_Call;
    t.tp_getattro = PyObject_GenericGetAttr;
    t.tp_setattro = PyObject_GenericSetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
    t.tp_methods = function_methods;
    t.tp_getset = function_getset;
    t.tp_descr_get = function_get;
    t.tp_dictoffset = offsetof(FunctionObject, dict);
    if (PyType_Ready(&t) < 0) throw py::error_already_set();
    return true;
  }();
  (void)ready;
  return &type;
}

py::object signature_of(const Params& params) {
  py::module_ inspect = py::module_::import("inspect");
  py::object parameter = inspect.attr("Parameter");
  py::list list;
  for (const Param& p : params) {
    const char* kind = "POSITIONAL_OR_KEYWORD";
    if (p.kind == Param::Kind::VarArgs) kind = "VAR_POSITIONAL";
    if (p.kind == Param::Kind::KwOnly) kind = "KEYWORD_ONLY";
    if (p.kind == Param::Kind::VarKw) kind = "VAR_KEYWORD";
    if (p.has_default())
      list.append(parameter(p.name, parameter.attr(kind), py::arg("default") = p.default_value));
    else
      list.append(parameter(p.name, parameter.attr(kind)));
  }
  return inspect.attr("Signature")(list);
}

}  // namespace

Param varargs(const char* name) { return Param(name, py::object(), Param::Kind::VarArgs); }
Param varkw(const char* name) { return Param(name, py::object(), Param::Kind::VarKw); }
Param kwonly(const char* name) { return Param(name, py::object(), Param::Kind::KwOnly); }
Param kwonly(const char* name, py::object value) {
  return Param(name, std::move(value), Param::Kind::KwOnly);
}

namespace detail {
void check_arity(const std::string& qualname, size_t cpp_params, size_t py_params) {
  if (cpp_params != py_params)
    throw std::logic_error("binding of " + qualname + ": the C++ function takes " +
                           std::to_string(cpp_params) + " parameters but " +
                           std::to_string(py_params) + " are declared");
}
}  // namespace detail

const py::object& Args::operator[](const char* name) const {
  for (size_t i = 0; i < params_->size(); ++i)
    if ((*params_)[i].name == name) return values_[i];
  throw std::logic_error(std::string("no parameter named ") + name);
}

py::object make_function(const std::string& module, const std::string& qualname, Params params,
                         Body fn, const char* doc) {
  auto info = std::make_unique<FunctionInfo>();
  info->qualname = qualname;
  info->fn = std::move(fn);
  py::list defaults;
  py::dict kwdefaults;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    switch (p.kind) {
      case Param::Kind::Plain:
        info->n_plain = i + 1;
        if (p.has_default()) defaults.append(p.default_value);
        else info->n_plain_required = i + 1;
        break;
      case Param::Kind::VarArgs: info->varargs_at = static_cast<int>(i); break;
      case Param::Kind::VarKw: info->varkw_at = static_cast<int>(i); break;
      case Param::Kind::KwOnly:
        if (p.has_default()) kwdefaults[py::str(p.name)] = p.default_value;
        break;
    }
  }
  py::object signature = signature_of(params);
  info->params = std::move(params);

  PyTypeObject* type = function_type();
  auto* f = PyObject_New(FunctionObject, type);
  if (!f) throw py::error_already_set();
  f->dict = nullptr;
  f->vectorcall = function_vectorcall;
  f->info = info.release();
  py::object obj = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));

  const size_t dot = qualname.rfind('.');
  obj.attr("__name__") = py::str(dot == std::string::npos ? qualname : qualname.substr(dot + 1));
  obj.attr("__qualname__") = py::str(qualname);
  obj.attr("__module__") = py::str(module);
  obj.attr("__doc__") = doc ? py::object(py::str(doc)) : py::object(py::none());
  obj.attr("__signature__") = signature;
  obj.attr("__defaults__") = defaults.empty() ? py::object(py::none()) : py::object(py::tuple(defaults));
  obj.attr("__kwdefaults__") = kwdefaults.empty() ? py::object(py::none()) : py::object(kwdefaults);
  obj.attr("__annotations__") = py::dict();
  return obj;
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
  for (const Param& p : params) names.push_back(p.name);
  return init(std::move(params), [names](const Args& a) {
    for (size_t i = 0; i < names.size(); ++i) py::setattr(a[0], names[i].c_str(), a[i + 1]);
  });
}

Class& Class::abstract_method(const char* name, Params params, const char* doc) {
  return abstract_method(name, std::move(params), [](const Args&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
  }, doc);
}

Class& Class::attr(const char* name, py::object value) {
  namespace_[name] = std::move(value);
  return *this;
}

Class& Class::add(const char* name, Where where, Params params, Body fn, const char* doc) {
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
  for (const std::string& name : abstract_) namespace_[name.c_str()].attr("__isabstractmethod__") = true;
  py::object cls = meta_(name_, py::tuple(bases_), namespace_);
  module_.attr(name_.c_str()) = cls;
  return cls;
}

}  // namespace ql
