#include "utils/prep_kernels/set_membership.hpp"

#include <cmath>
#include <cstring>

#include "common/interpreter_compat.hpp"
#include "common/text_rules.hpp"

namespace ql::prep_kernels {

namespace {

// Small reference sets are scanned, large ones hashed.
constexpr size_t kLinear = 8;

bool exact_double(std::int64_t v) {
  const double d = static_cast<double>(v);
  return static_cast<long double>(d) == static_cast<long double>(v);
}

bool int64_valued(double d, std::int64_t& out) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  if (std::floor(d) != d) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

PyObject* np_type(const char* name) { return np_attr(name); }

bool instance_of(PyObject* v, PyObject* cls) {
  int r = PyObject_IsInstance(v, cls);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

template <class T>
T load(const View& v, std::ptrdiff_t i) {
  T x;
  std::memcpy(&x, v.data + i * v.strides[0], sizeof(T));
  return x;
}

std::u32string code_points(PyObject* s) {
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  const int kind = PyUnicode_KIND(s);
  const void* data = PyUnicode_DATA(s);
  std::u32string out(static_cast<size_t>(n), U'\0');
  for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = PyUnicode_READ(kind, data, i);
  return out;
}

}  // namespace

SetMembership::SetMembership(const py::handle& references) {
  set_ = py::reinterpret_steal<py::object>(PySet_New(nullptr));
  if (!set_) throw py::error_already_set();
  py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(references.ptr()));
  if (!it) throw py::error_already_set();
  while (PyObject* item = PyIter_Next(it.ptr())) {
    py::object value = py::reinterpret_steal<py::object>(item);
    int null = is_null(item);
    if (null < 0) throw py::error_already_set();
    if (null) {
      has_null_ = true;
      continue;
    }
    if (PySet_Add(set_.ptr(), item) < 0) throw py::error_already_set();
  }
  if (PyErr_Occurred()) throw py::error_already_set();

  Py_ssize_t pos = 0;
  PyObject* m;
  Py_hash_t h;
  while (compat::set_next_entry(set_.ptr(), &pos, &m, &h)) {
    if (PyUnicode_CheckExact(m) || is_np_str(m)) {
      strs_.push_back(m);
      str_hashes_.push_back(h);
      u32_.insert(code_points(m));
      continue;
    }
    if (PyBool_Check(m) || PyLong_CheckExact(m) || instance_of(m, np_type("integer")) ||
        instance_of(m, np_type("bool_"))) {
      py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Index(m));
      if (!as_int) {
        // numpy.bool_ has no __index__: its truth is its value.
        PyErr_Clear();
        int t = PyObject_IsTrue(m);
        if (t < 0) throw py::error_already_set();
        as_int = py::int_(t);
      }
      identity_.push_back(m);
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(as_int.ptr(), &overflow);
      if (overflow == 0) {
        ints_.push_back(v);
        if (exact_double(v)) dbls_.push_back(static_cast<double>(v));
      } else {
        const double d = PyLong_AsDouble(as_int.ptr());
        if (d == -1.0 && PyErr_Occurred()) {
          PyErr_Clear();  // beyond any double: equal to no float
        } else {
          py::object back = py::reinterpret_steal<py::object>(PyLong_FromDouble(d));
          if (back && back.equal(as_int)) dbls_.push_back(d);
        }
      }
      continue;
    }
    const bool plain_float = PyFloat_CheckExact(m) || Py_TYPE(m) == reinterpret_cast<PyTypeObject*>(np_type("float64"));
    if (plain_float || Py_TYPE(m) == reinterpret_cast<PyTypeObject*>(np_type("float32")) ||
        Py_TYPE(m) == reinterpret_cast<PyTypeObject*>(np_type("float16"))) {
      identity_.push_back(m);
      const double d = plain_float ? PyFloat_AS_DOUBLE(m) : PyFloat_AsDouble(m);
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      if (std::isnan(d)) continue;
      dbls_.push_back(d);
      std::int64_t iv;
      if (int64_valued(d, iv)) ints_.push_back(iv);
      continue;
    }
    exotic_ = true;
  }
  if (ints_.size() > kLinear) int_set_.insert(ints_.begin(), ints_.end());
  if (dbls_.size() > kLinear) dbl_set_.insert(dbls_.begin(), dbls_.end());
}

bool SetMembership::int_member(std::int64_t x) const {
  if (ints_.size() > kLinear) return int_set_.count(x) > 0;
  for (std::int64_t v : ints_)
    if (v == x) return true;
  return false;
}

bool SetMembership::number_member(double d) const {
  if (std::isnan(d)) return false;
  if (dbls_.size() > kLinear) return dbl_set_.count(d + 0.0) > 0;
  for (double v : dbls_)
    if (v == d) return true;
  return false;
}

int SetMembership::str_member(PyObject* e) const {
  if (strs_.size() > kLinear) return PySequence_Contains(set_.ptr(), e);
  if (strs_.empty()) return 0;
  const Py_hash_t h = PyObject_Hash(e);
  if (h == -1) return -1;
  for (size_t k = 0; k < strs_.size(); ++k) {
    if (strs_[k] == e) return 1;
    if (str_hashes_[k] != h) continue;
    if (same_text(strs_[k], e)) return 1;
  }
  return 0;
}

int SetMembership::contains(PyObject* e) const {
  if (exotic_) return PySequence_Contains(set_.ptr(), e);
  if (PyUnicode_CheckExact(e) || is_np_str(e)) return str_member(e);
  if (PyFloat_CheckExact(e)) {
    for (PyObject* m : identity_)
      if (m == e) return 1;
    return number_member(PyFloat_AS_DOUBLE(e)) ? 1 : 0;
  }
  if (PyBool_Check(e)) return int_member(e == Py_True ? 1 : 0) ? 1 : 0;
  if (PyLong_CheckExact(e)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(e, &overflow);
    if (overflow != 0) return PySequence_Contains(set_.ptr(), e);
    return int_member(v) ? 1 : 0;
  }
  if (e == Py_None) return 0;  // nulls never enter the member set
  return PySequence_Contains(set_.ptr(), e);
}

int SetMembership::matches(PyObject* e) const {
  if (has_null_) {
    const int n = is_null(e);
    if (n != 0) return n;
    if (!has_members()) return 0;
  }
  return contains(e);
}

bool SetMembership::typed_member(const View& v, std::ptrdiff_t i) const {
  switch (v.kind) {
    case 'b':
      return int_member(load<std::uint8_t>(v, i) != 0 ? 1 : 0);
    case 'i':
      switch (v.itemsize) {
        case 1: return int_member(load<std::int8_t>(v, i));
        case 2: return int_member(load<std::int16_t>(v, i));
        case 4: return int_member(load<std::int32_t>(v, i));
        default: return int_member(load<std::int64_t>(v, i));
      }
    case 'u':
      switch (v.itemsize) {
        case 1: return int_member(load<std::uint8_t>(v, i));
        case 2: return int_member(load<std::uint16_t>(v, i));
        case 4: return int_member(load<std::uint32_t>(v, i));
        default: {
          const std::uint64_t x = load<std::uint64_t>(v, i);
          if (x <= static_cast<std::uint64_t>(INT64_MAX)) return int_member(static_cast<std::int64_t>(x));
          py::object big = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(x));
          const int r = PySequence_Contains(set_.ptr(), big.ptr());
          if (r < 0) throw py::error_already_set();
          return r == 1;
        }
      }
    case 'f':
      return number_member(v.itemsize == 4 ? static_cast<double>(load<float>(v, i)) : load<double>(v, i));
    case 'U': {
      const size_t width = static_cast<size_t>(v.itemsize) / 4;
      const char* p = v.data + i * v.strides[0];
      std::u32string key(width, U'\0');
      std::memcpy(key.data(), p, width * 4);
      while (!key.empty() && key.back() == U'\0') key.pop_back();
      return u32_.count(key) > 0;
    }
    default:
      return false;
  }
}

bool SetMembership::mask_into(const View& v, std::vector<std::uint8_t>& out, bool members_only) const {
  if (v.ndim != 1) return false;
  const std::ptrdiff_t n = v.shape[0];
  const bool nulls = has_null_ && !members_only;
  out.assign(static_cast<size_t>(n), 0);
  if (v.kind == 'O') {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      // Held: the entry's own __eq__ or __hash__ may replace it in the array.
      const py::object e = v.held(i);
      const int r = members_only ? contains(e.ptr()) : matches(e.ptr());
      if (r < 0) throw py::error_already_set();
      out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return true;
  }
  if (exotic_) return false;
  switch (v.kind) {
    case 'b':
    case 'i':
    case 'u':
      if (v.itemsize > 8) return false;
      // Entries of a 64-bit unsigned column beyond the signed range can equal
      // a member that no signed 64-bit number holds (2**64 - 1, 2.0**63).
      if (ints_.empty() && !(v.kind == 'u' && v.itemsize == 8)) return true;
      for (std::ptrdiff_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = typed_member(v, i);
      return true;
    case 'f': {
      if (v.itemsize != 4 && v.itemsize != 8) return false;
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double d = v.itemsize == 4 ? static_cast<double>(load<float>(v, i)) : load<double>(v, i);
        out[static_cast<size_t>(i)] = std::isnan(d) ? nulls : number_member(d);
      }
      return true;
    }
    case 'U':
      if (u32_.empty()) return true;
      for (std::ptrdiff_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = typed_member(v, i);
      return true;
    case 'M':
    case 'm':
      if (v.itemsize != 8 || has_members()) return false;
      for (std::ptrdiff_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = nulls && load<std::int64_t>(v, i) == INT64_MIN;
      return true;
    default:
      return false;
  }
}

py::array SetMembership::mask(const py::handle& column, bool members_only) const {
  py::object arr = py::reinterpret_borrow<py::object>(column);
  if (Py_TYPE(column.ptr()) != ndarray_type()) arr = np().attr("asarray")(column, py::arg("dtype") = py::dtype("O"));
  py::array a = py::reinterpret_borrow<py::array>(arr);
  std::vector<std::ptrdiff_t> shape(a.shape(), a.shape() + a.ndim());
  py::object flat = a.ndim() == 1 ? arr : arr.attr("ravel")();
  View v;
  std::vector<std::uint8_t> out;
  if (view_of(flat, v) && mask_into(v, out, members_only)) return bool_array(out, shape);

  // Element types without a loop of ours: the entries as the interpreter's
  // objects (what NumPy hands a vectorised function), pandas' null test on
  // the array itself.
  py::object objects = flat.attr("astype")(py::dtype("O"));
  View ov;
  view_of(objects, ov);
  out.assign(static_cast<size_t>(ov.size), 0);
  const bool members = members_only || !has_null_ || has_members();
  for (std::ptrdiff_t i = 0; members && i < ov.size; ++i) {
    const int r = contains(ov.held(i).ptr());
    if (r < 0) throw py::error_already_set();
    out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(r);
  }
  if (has_null_ && !members_only) {
    py::object nulls = np().attr("asarray")(pd().attr("isnull")(flat), py::arg("dtype") = py::dtype("bool"));
    View nv;
    view_of(nulls, nv);
    for (std::ptrdiff_t i = 0; i < nv.size; ++i)
      if (nv.at<std::uint8_t>(i)) out[static_cast<size_t>(i)] = 1;
  }
  return bool_array(out, shape);
}

}  // namespace ql::prep_kernels
