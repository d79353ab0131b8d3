#include "common/pyinterop.hpp"

#include "common/interpreter_compat.hpp"

#include <pybind11/numpy.h>

#include <optional>

namespace ql {

py::object module_attr(const char* module, const char* name) {
  return py::module_::import(module).attr(name);
}

py::object from_import(const char* module, const char* name) {
  // The import statement's own first half: importing with a from-list loads
  // the submodule `module.name` when the package has no attribute `name` yet.
  py::tuple fromlist = py::make_tuple(py::str(name));
  PyObject* imported = PyImport_ImportModuleLevel(module, nullptr, nullptr, fromlist.ptr(), 0);
  if (!imported) throw py::error_already_set();
  py::object mod = py::reinterpret_steal<py::object>(imported);
  if (py::hasattr(mod, name)) return mod.attr(name);
  py::object sys_modules = py::module_::import("sys").attr("modules");
  std::string full = std::string(module) + "." + name;
  if (sys_modules.contains(full)) return sys_modules[py::str(full)];
  py::object file = py::getattr(mod, "__file__", py::none());
  std::string where = file.is_none() ? "unknown location" : std::string(py::str(file));
  raise(PyExc_ImportError, compat::cannot_import_name(name, module, where));
}

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
  for (const char* name : names) m.attr(name) = from_import(module, name);
}

namespace {
// Through the root logger object: the module-level logging.error() would also
// configure the root logger when it has no handler, which is the caller's business.
void log(const char* level, const py::object& msg) {
  py::module_::import("logging").attr("getLogger")().attr(level)(msg);
}
}  // namespace

void log_error(const py::object& msg) { log("error", msg); }
void log_warning(const py::object& msg) { log("warning", msg); }
void log_info(const py::object& msg) { log("info", msg); }
void log_debug(const py::object& msg) { log("debug", msg); }

void warn(const std::string& msg, PyObject* category) {
  if (PyErr_WarnEx(category, msg.c_str(), 1) < 0) throw py::error_already_set();
}

py::module_ py_random() { return py::module_::import("random"); }
py::module_ np_random() { return py::module_::import("numpy.random"); }

void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw py::error_already_set();
}

void raise(PyObject* type) {
  PyErr_SetNone(type);
  throw py::error_already_set();
}

void raise(PyObject* type, const py::object& arg) {
  PyErr_SetObject(type, arg.ptr());
  throw py::error_already_set();
}

void py_assert(bool cond, const char* msg) {
  static const bool optimized = py::module_::import("sys").attr("flags").attr("optimize").cast<int>() > 0;
  if (cond || optimized) return;
  if (msg) raise(PyExc_AssertionError, msg);
  raise(PyExc_AssertionError);
}

py::object rich_compare(py::handle a, py::handle b, int op) {
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

bool truth(py::handle obj) {
  const int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::list list_copy(const py::handle& items) {
  PyObject* copy = PySequence_List(items.ptr());
  if (!copy) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(copy);
}

ListPick list_pick(py::handle item, Py_ssize_t size) {
  PyObject* o = item.ptr();
  if (PyIndex_Check(o)) {
    Py_ssize_t i = PyNumber_AsSsize_t(o, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (i < 0) i += size;
    if (i < 0 || i >= size) raise(PyExc_IndexError, compat::list_index_out_of_range());
    return {i, 1, 1, false};
  }
  if (PySlice_Check(o)) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(o, &start, &stop, &step) < 0) throw py::error_already_set();
    const Py_ssize_t length = PySlice_AdjustIndices(size, &start, &stop, step);
    return {start, step, length, true};
  }
  // The list's own format: the type's full name, cut as the list cuts it.
  PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s", Py_TYPE(o)->tp_name);
  throw py::error_already_set();
}

std::string type_name(py::handle obj) {
  return py::str(py::type::handle_of(obj).attr("__name__"));
}

py::str display_repr(py::handle obj) {
  PyObject* text = PyObject_Repr(obj.ptr());
  if (text) return py::reinterpret_steal<py::str>(text);
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
  PyErr_Clear();
  return py::str("<unprintable " + type_name(obj) + " object>");
}

bool plain_markers(py::handle markers) {
  if (!PyList_CheckExact(markers.ptr()) && !PyTuple_CheckExact(markers.ptr())) return false;
  for (py::handle m : markers)
    if (!runs_no_code(m.ptr())) return false;
  return true;
}

bool is_exact_ndarray(py::handle obj) { return Py_TYPE(obj.ptr()) == py::detail::npy_api::get().PyArray_Type_; }

py::object loaded_attr(const char* module, const char* name) {
  PyObject* found = PyDict_GetItemString(PyImport_GetModuleDict(), module);
  if (!found) return py::none();
  return py::reinterpret_borrow<py::object>(found).attr(name);
}

py::object native_byte_order(const py::object& values) {
  // The copy in native byte order of what `column()` gives (an array, a
  // series or a frame's column of dtype `dt`), when `dt` is byte-swapped;
  // nothing, and `column` is never asked, otherwise.
  const auto native_copy = [](const py::object& dt, auto&& column) -> std::optional<py::object> {
    const py::object native = native_dtype(dt);
    if (native.is(dt)) return std::nullopt;
    return column().attr("astype")(native);
  };
  const auto itself = [&values] { return values; };
  if (py::isinstance<py::array>(values))
    return native_copy(py::reinterpret_borrow<py::array>(values).dtype(), itself).value_or(values);
  // pandas keeps the arrays of other kinds as they come: a series or frame
  // may hold byte-swapped numbers. Without pandas loaded there is none.
  py::object series_type = loaded_attr("pandas", "Series");
  if (series_type.is_none()) return values;
  if (py::isinstance(values, series_type)) return native_copy(values.attr("dtype"), itself).value_or(values);
  if (!py::isinstance(values, loaded_attr("pandas", "DataFrame"))) return values;
  // Only the swapped columns are replaced, in a shallow copy: the caller's
  // frame is never changed.
  py::object frame = values;
  py::object dtypes = values.attr("dtypes");
  const auto width = static_cast<py::ssize_t>(py::len(dtypes));
  for (py::ssize_t i = 0; i < width; ++i) {
    const std::optional<py::object> column = native_copy(dtypes.attr("iloc")[py::int_(i)], [&]() -> py::object {
      if (frame.is(values)) frame = values.attr("copy")(py::arg("deep") = false);
      return frame.attr("iloc")[py::make_tuple(py::slice(), i)];
    });
    if (column) frame.attr("isetitem")(i, *column);
  }
  return frame;
}

bool is_byte_swapped(py::handle dtype) {
  if (!py::isinstance<py::dtype>(dtype)) return false;
  const auto dt = py::reinterpret_borrow<py::dtype>(dtype);
  const char order = dt.byteorder();
  // No order of its own ('|'): a structured or subarray dtype (kind 'V')
  // may hold parts in either order, which NumPy reads for us; any other
  // such dtype (one byte, objects, bytes) has none to swap.
  if (order == '|') return dt.kind() == 'V' && !truth(dt.attr("isnative"));
  return order == (PY_LITTLE_ENDIAN ? '>' : '<');
}

py::object native_dtype(const py::object& dtype) {
  return is_byte_swapped(dtype) ? dtype.attr("newbyteorder")("=") : dtype;
}

}  // namespace ql
