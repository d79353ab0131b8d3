/*
 * Looks up NumPy and pandas objects once and keeps their references for the whole process: the two
 * modules sit in function-local statics, and other attributes sit in a table that cached searches
 * by module and name. is_null and scalar_isnull give pandas' null test for one value; they decide
 * NaN floats and objects that run no code by type and value, and call pandas only for the rest.
 * view_of fills a View straight from an ndarray's buffer. The array builders and take return new
 * arrays, and take copies object pointers itself when it can.
 */
#include "utils/prep_kernels/pk_common.hpp"

#include <cmath>
#include <cstring>

#include "common/pyinterop.hpp"

namespace ql::prep_kernels {

namespace {

PyObject* import_kept(const char* name) {
  PyObject* m = PyImport_ImportModule(name);
  if (!m) throw py::error_already_set();
  return m;
}

PyObject* attr_kept(PyObject* owner, const char* name) {
  PyObject* a = PyObject_GetAttrString(owner, name);
  if (!a) throw py::error_already_set();
  return a;
}

}  // namespace

// Imported on the first call only; if that import throws, the static stays uninitialised and the
// next call tries again.
PyObject* np_module() {
  static PyObject* m = import_kept("numpy");
  return m;
}

PyObject* pd_module() {
  static PyObject* m = import_kept("pandas");
  return m;
}

// A hit returns the stored reference without adding a count. A miss imports the module, keeps only
// the attribute's reference and appends it, so a failing import or lookup adds nothing and is
// retried on the next call.
PyObject* cached(const char* module, const char* name) {
  // A handful of distinct lookups: a linear table is enough.
  struct Entry {
    std::string module, name;
    PyObject* value;
  };
  static std::vector<Entry>* table = new std::vector<Entry>();
  for (const Entry& e : *table)
    if (e.name == name && e.module == module) return e.value;
  PyObject* m = import_kept(module);
  PyObject* value = attr_kept(m, name);
  Py_DECREF(m);
  table->push_back({module, name, value});
  return value;
}

PyObject* np_attr(const char* name) { return cached("numpy", name); }
PyObject* pd_attr(const char* name) { return cached("pandas", name); }

PyTypeObject* ndarray_type() {
  static PyTypeObject* t = reinterpret_cast<PyTypeObject*>(np_attr("ndarray"));
  return t;
}

py::object np() { return py::reinterpret_borrow<py::object>(np_module()); }
py::object pd() { return py::reinterpret_borrow<py::object>(pd_module()); }

bool is_np_str(PyObject* v) {
  static PyTypeObject* t = reinterpret_cast<PyTypeObject*>(np_attr("str_"));
  return Py_TYPE(v) == t;
}

// Returns 1 for null and 0 for not null, or -1 with the exception set when checknull or its truth
// test fails.
int is_null(PyObject* v) {
  // pandas' checknull takes a float as null when `v != v`: for a float or
  // NumPy's float64 that is its value being NaN, read here; a subclass may
  // answer `!=` with code of its own, which runs as pandas runs it (below).
  // Of the other objects that run no code, None alone is a null.
  static PyTypeObject* float64 = reinterpret_cast<PyTypeObject*>(np_attr("float64"));
  // PyFloat_AS_DOUBLE is valid for float64, a float subclass; for example float('nan') gives 1 and
  // 2.5 gives 0.
  if (PyFloat_CheckExact(v) || Py_TYPE(v) == float64) return std::isnan(PyFloat_AS_DOUBLE(v)) ? 1 : 0;
  switch (no_code_kind(v)) {
    case NoCodeKind::None:
      return 1;
    case NoCodeKind::Text:
    case NoCodeKind::Int:
    case NoCodeKind::Float:
    case NoCodeKind::Bool:
      return 0;
    case NoCodeKind::Other:
      break;
  }
  static PyObject* nat = pd_attr("NaT");
  static PyObject* na = pd_attr("NA");
  // Identity with pandas' NaT and NA singletons answers before any call is made.
  if (v == nat || v == na) return 1;
  static PyObject* checknull = cached("pandas._libs.missing", "checknull");
  PyObject* r = PyObject_CallOneArg(checknull, v);
  if (!r) return -1;
  int t = PyObject_IsTrue(r);
  Py_DECREF(r);
  return t;
}

bool scalar_isnull(PyObject* v) {
  // Any float subclass and every object that runs no code go through is_null. The rest call
  // pd.isnull and read the truth of its result, which raises for a list-like value.
  if (PyFloat_Check(v) || runs_no_code(v)) {
    const int r = is_null(v);
    if (r < 0) throw py::error_already_set();
    return r == 1;
  }
  return truth(pd().attr("isnull")(py::handle(v)));
}

namespace {

// Fills `v` for an exact ndarray without fields whose entries are stored
// byte-swapped exactly when `swapped` says.
bool view_in_order(const py::handle& a, View& v, bool swapped) {
  if (Py_TYPE(a.ptr()) != ndarray_type()) return false;
  py::array arr = py::reinterpret_borrow<py::array>(a);
  py::dtype dt = arr.dtype();
  // A dtype in the other byte order is refused, so view_of and swapped_view_of never both accept
  // the same array.
  if (is_byte_swapped(dt) != swapped) return false;
  if (dt.has_fields()) return false;
  v.swapped = swapped;
  v.data = static_cast<char*>(const_cast<void*>(arr.data()));
  v.writeable = arr.writeable();
  v.ndim = static_cast<int>(arr.ndim());
  v.shape.assign(arr.shape(), arr.shape() + arr.ndim());
  v.strides.assign(arr.strides(), arr.strides() + arr.ndim());
  v.kind = dt.kind();
  v.itemsize = static_cast<int>(dt.itemsize());
  v.size = arr.size();
  return true;
}

}  // namespace

bool view_of(const py::handle& a, View& v) { return view_in_order(a, v, false); }

bool swapped_view_of(const py::handle& a, View& v) { return view_in_order(a, v, true); }

// Copies at most the first two dimensions into the kernel view's fixed arrays.
kernels::StridedView View::strided() const {
  kernels::StridedView s;
  s.data = data;
  s.ndim = ndim;
  for (int d = 0; d < ndim && d < 2; ++d) {
    s.shape[d] = shape[static_cast<size_t>(d)];
    s.strides[d] = strides[static_cast<size_t>(d)];
  }
  s.kind = kind;
  s.itemsize = itemsize;
  s.swapped = swapped;
  return s;
}

// writeable stays false, so require_writeable refuses any write through a view made here.
View View::of(const kernels::StridedView& s) {
  View v;
  v.data = const_cast<char*>(s.data);
  v.ndim = s.ndim;
  v.shape.assign(s.shape, s.shape + s.ndim);
  v.strides.assign(s.strides, s.strides + s.ndim);
  v.kind = s.kind;
  v.itemsize = s.itemsize;
  v.swapped = s.swapped;
  v.size = static_cast<std::ptrdiff_t>(s.size());
  return v;
}

void require_writeable(const View& v) {
  if (!v.writeable) raise(PyExc_ValueError, "assignment destination is read-only");
}

py::array new_array(const py::dtype& dtype, std::ptrdiff_t n) {
  return py::array(dtype, std::vector<py::ssize_t>{n});
}

py::array new_array(const char* dtype, std::ptrdiff_t n) { return new_array(py::dtype(dtype), n); }

py::array new_object_array(const std::vector<std::ptrdiff_t>& shape) {
  py::tuple t(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) t[i] = py::int_(shape[i]);
  return np().attr("empty")(t, py::arg("dtype") = py::dtype("O"));
}

// mask must hold no more bytes than the array has entries; an empty mask leaves every entry unset.
py::array bool_array(const std::vector<std::uint8_t>& mask, const std::vector<std::ptrdiff_t>& shape) {
  py::array out = bool_array(shape);
  if (!mask.empty()) std::memcpy(out.mutable_data(), mask.data(), mask.size());
  return out;
}

py::array bool_array(const std::vector<std::ptrdiff_t>& shape) {
  return py::array(py::dtype("bool"), std::vector<py::ssize_t>(shape.begin(), shape.end()));
}

py::array zeros_bool_array(const std::vector<std::ptrdiff_t>& shape) {
  py::tuple t(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) t[i] = py::int_(shape[i]);
  return np().attr("zeros")(t, py::arg("dtype") = py::dtype("bool"));
}

py::array intp_array(const std::vector<std::int64_t>& values) {
  py::array out = new_array("intp", static_cast<std::ptrdiff_t>(values.size()));
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(std::int64_t));
  return out;
}

// Takes ownership of new_ref. The old entry is released only after the slot holds the new one, so
// any code its release runs already sees the replacement. A zero-filled slot holds null, hence the
// X form.
void set_object(py::array& a, std::ptrdiff_t i, PyObject* new_ref) {
  PyObject** slot = static_cast<PyObject**>(a.mutable_data()) + i;
  PyObject* old = *slot;
  *slot = new_ref;
  Py_XDECREF(old);
}

py::object take(const py::object& source, const std::vector<std::int64_t>& positions) {
  View v;
  // Positions computed before Python code ran may no longer lie in the
  // array; NumPy's take refuses them.
  const auto inside = [&] {
    for (std::int64_t p : positions)
      if (p < 0 || p >= v.shape[0]) return false;
    return true;
  };
  // inside() runs only after view_of has succeeded with one dimension, so v.shape[0] exists.
  // Out-of-range or negative positions, and any other kind of source, go to the source's own take.
  if (!view_of(source, v) || v.ndim != 1 || v.kind != 'O' || !inside())
    return source.attr("take")(intp_array(positions));
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(positions.size());
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{n});  // zero-filled slots
  PyObject** slots = static_cast<PyObject**>(out.mutable_data());
  constexpr std::ptrdiff_t kAhead = 16;
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    // Prefetches the object 16 positions ahead, for writing, since Py_INCREF will write its count.
    if (k + kAhead < n) __builtin_prefetch(v.obj(positions[static_cast<size_t>(k + kAhead)]), 1);
    PyObject* o = v.obj(positions[static_cast<size_t>(k)]);
    Py_INCREF(o);
    slots[k] = o;
  }
  return out;
}

std::string utf8(const py::handle& s) { return py::str(s).cast<std::string>(); }

py::object nan_value() { return py::reinterpret_steal<py::object>(PyFloat_FromDouble(std::nan(""))); }

void chain_context(py::error_already_set& e, const py::object& handled) {
  PyObject* value = e.value().ptr();
  if (!value || !handled || value == handled.ptr()) return;
  // GetContext returns a new reference, dropped at once, and an existing context is kept.
  // SetContext steals a reference, hence the released copy.
  PyObject* existing = PyException_GetContext(value);
  if (existing) {
    Py_DECREF(existing);
    return;
  }
  PyException_SetContext(value, py::object(handled).release().ptr());
}

void log_module_warning(const py::object& text) { globals("logger").attr("warning")(text); }

}  // namespace ql::prep_kernels
