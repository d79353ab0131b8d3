#include "utils/prep_kernels/set_membership.hpp"

#include <cmath>
#include <cstring>
#include <optional>

#include "common/interpreter_compat.hpp"
#include "common/text_rules.hpp"

namespace ql::prep_kernels {

namespace {

using kernels::Column;

// Small sets of texts are scanned, large ones hashed.
constexpr size_t kLinear = 8;

PyObject* np_type(const char* name) { return np_attr(name); }

// NumPy's own scalar types of numbers, looked up once.
struct NumpyNumbers {
  PyTypeObject* float64;
  PyTypeObject* float32;
  PyTypeObject* float16;
  PyTypeObject* bool_;
  std::vector<PyTypeObject*> integers;

  static const NumpyNumbers& get() {
    static const NumpyNumbers types = [] {
      auto type = [](const char* name) { return reinterpret_cast<PyTypeObject*>(np_type(name)); };
      NumpyNumbers t{type("float64"), type("float32"), type("float16"), type("bool_"), {}};
      for (const char* name : {"int8", "int16", "int32", "int64", "longlong", "uint8", "uint16", "uint32", "uint64",
                               "ulonglong"})
        t.integers.push_back(type(name));
      return t;
    }();
    return types;
  }
};

bool sized_float(PyObject* v) {
  const NumpyNumbers& np_types = NumpyNumbers::get();
  return Py_TYPE(v) == np_types.float32 || Py_TYPE(v) == np_types.float16;
}

// Exactly one of NumPy's integer types (not a subclass, whose conversion
// could be the caller's code, nor a timedelta).
bool numpy_integer(PyObject* v) {
  for (PyTypeObject* t : NumpyNumbers::get().integers)
    if (Py_TYPE(v) == t) return true;
  return false;
}

// A text's code points, in the width that holds them.
template <class F>
auto with_code_points(PyObject* s, F f) {
  const auto n = static_cast<size_t>(PyUnicode_GET_LENGTH(s));
  const void* data = PyUnicode_DATA(s);
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND: return f(static_cast<const Py_UCS1*>(data), n);
    case PyUnicode_2BYTE_KIND: return f(static_cast<const Py_UCS2*>(data), n);
    default: return f(static_cast<const Py_UCS4*>(data), n);
  }
}

template <class T>
Column<T> column_of(const View& v) {
  return Column<T>(v.data, v.strides[0], static_cast<size_t>(v.shape[0]));
}

}  // namespace

SetMembership::SetMembership(const py::handle& references) {
  if (read_typed(references)) return;
  PyObject* refs = references.ptr();
  const bool list = PyList_CheckExact(refs), tuple = PyTuple_CheckExact(refs);
  py::object it;
  if (list || tuple) {
    held_.reserve(static_cast<size_t>(Py_SIZE(refs)));
  } else {
    it = py::reinterpret_steal<py::object>(PyObject_GetIter(refs));
    if (!it) throw py::error_already_set();
  }
  // An exact list or tuple is read by position as its own iterator reads it,
  // its length looked at again before each item.
  Py_ssize_t at = 0;
  auto next = [&]() -> PyObject* {
    if (it) return PyIter_Next(it.ptr());
    if (at >= Py_SIZE(refs)) return nullptr;
    PyObject* item = list ? PyList_GET_ITEM(refs, at) : PyTuple_GET_ITEM(refs, at);
    ++at;
    Py_INCREF(item);
    return item;
  };
  NewNumbers numbers;
  numbers.ints.reserve(held_.capacity());
  while (PyObject* item = next()) {
    py::object value = py::reinterpret_steal<py::object>(item);
    int null = 0;
    if (!set_ && add_plain(item, null, numbers)) {
      if (null) {
        has_null_ = true;
      } else {
        held_.push_back(std::move(value));
      }
      continue;
    }
    // A value whose hash or comparison may be the caller's code: from here
    // on each value joins the interpreter's set as it is read, after the
    // values before it, as `set()` would take it.
    null = is_null(item);
    if (null < 0) throw py::error_already_set();
    if (null) {
      has_null_ = true;
      continue;
    }
    if (PySet_Add(member_set().ptr(), item) < 0) throw py::error_already_set();
  }
  if (PyErr_Occurred()) throw py::error_already_set();

  if (set_) {
    // The members as the set keeps them, each read by the same rule as
    // before; a member of any other type leaves every look-up to the set.
    held_.clear();
    strs_.clear();
    str_hashes_.clear();
    texts_ = kernels::TextMembers();
    numbers = NewNumbers();
    Py_ssize_t pos = 0;
    PyObject* m;
    Py_hash_t h;
    while (compat::set_next_entry(set_.ptr(), &pos, &m, &h)) {
      int null = 0;
      if (!add_plain(m, null, numbers)) exotic_ = true;
    }
    has_members_ = PySet_GET_SIZE(set_.ptr()) > 0;
  } else {
    has_members_ = !held_.empty();
  }
  numbers_.add_each(Column<std::int64_t>(numbers.ints.data(), numbers.ints.size()));
  numbers_.add_each(Column<std::uint64_t>(numbers.highs.data(), numbers.highs.size()));
  numbers_.add_each(Column<double>(numbers.doubles.data(), numbers.doubles.size()));
}

bool SetMembership::read_typed(const py::handle& references) {
  View v;
  if (!view_of(references, v) || v.ndim != 1) return false;
  const int size = v.itemsize;
  const bool ints = (v.kind == 'i' || v.kind == 'u') && (size == 1 || size == 2 || size == 4 || size == 8);
  const bool floats = v.kind == 'f' && (size == 4 || size == 8);
  if (!ints && !floats && !(v.kind == 'b' && size == 1)) return false;
  // Numbers only: reading them runs no code of the caller's. The copy is
  // what member_set() is made of, whatever becomes of the array meanwhile.
  typed_ = references.attr("copy")();
  const std::ptrdiff_t n = v.shape[0];
  if (v.kind == 'b') {
    std::vector<std::int64_t> truths(static_cast<size_t>(n));
    for (std::ptrdiff_t i = 0; i < n; ++i) truths[static_cast<size_t>(i)] = v.at<std::uint8_t>(i) != 0;
    numbers_.add_each(Column<std::int64_t>(truths.data(), truths.size()));
    has_members_ = n > 0;
    return true;
  }
  if (floats) {
    std::ptrdiff_t nans = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const double d = size == 4 ? static_cast<double>(kernels::load<float>(v.data + i * v.strides[0], false))
                                 : kernels::load<double>(v.data + i * v.strides[0], false);
      nans += std::isnan(d);
    }
    has_null_ = nans > 0;
    has_members_ = nans < n;
    if (size == 4) {
      numbers_.add_each(column_of<float>(v));
    } else {
      numbers_.add_each(column_of<double>(v));
    }
    return true;
  }
  has_members_ = n > 0;
  switch (v.kind == 'i' ? size : -size) {
    case 1: numbers_.add_each(column_of<std::int8_t>(v)); break;
    case 2: numbers_.add_each(column_of<std::int16_t>(v)); break;
    case 4: numbers_.add_each(column_of<std::int32_t>(v)); break;
    case 8: numbers_.add_each(column_of<std::int64_t>(v)); break;
    case -1: numbers_.add_each(column_of<std::uint8_t>(v)); break;
    case -2: numbers_.add_each(column_of<std::uint16_t>(v)); break;
    case -4: numbers_.add_each(column_of<std::uint32_t>(v)); break;
    default: numbers_.add_each(column_of<std::uint64_t>(v)); break;
  }
  return true;
}

// A value whose type is exactly one of the plain ones (int, bool, float,
// str, and NumPy's str_, bool_, float16/32/64 and integer types), whose null
// test, hash and comparison run no code of the caller's: read into the
// tables at once. False, and nothing read, for any other value: a subclass
// may hash and compare as its own code says, and a timedelta or a date is
// equal to some numbers by rules of its own.
bool SetMembership::add_plain(PyObject* item, int& null, NewNumbers& numbers) {
  null = 0;
  if (PyLong_CheckExact(item)) {
    add_integer(item, numbers);
    return true;
  }
  const NumpyNumbers& np_types = NumpyNumbers::get();
  if (PyFloat_CheckExact(item) || Py_TYPE(item) == np_types.float64 || sized_float(item)) {
    const double d = PyFloat_AsDouble(item);
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (std::isnan(d)) {
      null = 1;
    } else {
      numbers.doubles.push_back(d);
    }
    return true;
  }
  if (PyUnicode_CheckExact(item) || is_np_str(item)) {
    add_text(item, PyObject_Hash(item));
    return true;
  }
  if (PyBool_Check(item)) {
    numbers.ints.push_back(item == Py_True);
    return true;
  }
  if (Py_TYPE(item) == np_types.bool_) {
    const int t = PyObject_IsTrue(item);
    if (t < 0) throw py::error_already_set();
    numbers.ints.push_back(t);
    return true;
  }
  if (numpy_integer(item)) {
    py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Index(item));
    if (!as_int) throw py::error_already_set();
    add_integer(as_int.ptr(), numbers);
    return true;
  }
  return false;
}

void SetMembership::add_integer(PyObject* as_int, NewNumbers& numbers) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(as_int, &overflow);
  if (overflow == 0) {
    numbers.ints.push_back(v);
    return;
  }
  if (overflow > 0) {
    const unsigned long long u = PyLong_AsUnsignedLongLong(as_int);
    if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      numbers.highs.push_back(u);
      return;
    }
    PyErr_Clear();
  }
  // Beyond 64 bits: equal to a float only when a double holds it exactly.
  const double d = PyLong_AsDouble(as_int);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();  // beyond any double
    return;
  }
  py::object back = py::reinterpret_steal<py::object>(PyLong_FromDouble(d));
  if (back && back.equal(py::handle(as_int))) numbers.doubles.push_back(d);
}

void SetMembership::add_text(PyObject* s, Py_hash_t hash) {
  const bool fresh = with_code_points(s, [&](const auto* p, size_t n) { return texts_.add(p, n); });
  if (!fresh) return;
  strs_.push_back(s);
  str_hashes_.push_back(hash);
}

const py::object& SetMembership::member_set() const {
  if (set_) return set_;
  py::object set = py::reinterpret_steal<py::object>(PySet_New(nullptr));
  if (!set) throw py::error_already_set();
  if (typed_) {
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(typed_.ptr()));
    if (!it) throw py::error_already_set();
    while (PyObject* item = PyIter_Next(it.ptr())) {
      py::object value = py::reinterpret_steal<py::object>(item);
      const int null = is_null(item);
      if (null < 0) throw py::error_already_set();
      if (!null && PySet_Add(set.ptr(), item) < 0) throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
  } else {
    for (const py::object& h : held_)
      if (PySet_Add(set.ptr(), h.ptr()) < 0) throw py::error_already_set();
  }
  set_ = std::move(set);
  return set_;
}

bool SetMembership::number_member(double d) const { return numbers_.contains(d); }

int SetMembership::str_member(PyObject* e) const {
  if (strs_.size() > kLinear) return with_code_points(e, [&](const auto* p, size_t n) { return texts_.contains(p, n); });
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
  if (exotic_) return PySequence_Contains(member_set().ptr(), e);
  if (PyUnicode_CheckExact(e) || is_np_str(e)) return str_member(e);
  // Nulls never become members, so a float matches by its value alone.
  if (PyFloat_CheckExact(e)) return numbers_.contains(PyFloat_AS_DOUBLE(e));
  if (PyBool_Check(e)) return numbers_.contains(std::int64_t{e == Py_True});
  if (PyLong_CheckExact(e)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(e, &overflow);
    if (overflow == 0) return numbers_.contains(static_cast<std::int64_t>(v));
    if (overflow > 0) {
      const unsigned long long u = PyLong_AsUnsignedLongLong(e);
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return numbers_.contains(std::uint64_t{u});
      PyErr_Clear();
    }
    return PySequence_Contains(member_set().ptr(), e);
  }
  if (e == Py_None) return 0;  // nulls never enter the member set
  return PySequence_Contains(member_set().ptr(), e);
}

int SetMembership::matches(PyObject* e) const {
  if (has_null_) {
    const int n = is_null(e);
    if (n != 0) return n;
    if (!has_members()) return 0;
  }
  return contains(e);
}

bool SetMembership::mask_into(const View& v, std::vector<std::uint8_t>& out, bool members_only) const {
  if (v.ndim != 1) return false;
  const std::ptrdiff_t n = v.shape[0];
  // An object column runs the caller's code: it is read from its array
  // (mask_objects), never through a view.
  if (v.kind == 'O' || exotic_) return false;
  const bool nulls = has_null_ && !members_only;
  out.assign(static_cast<size_t>(n), 0);
  std::uint8_t* o = out.data();
  switch (v.kind) {
    case 'b': {
      if (v.itemsize != 1) return false;
      const std::uint8_t no = numbers_.contains(std::int64_t{0}), yes = numbers_.contains(std::int64_t{1});
      for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = v.at<std::uint8_t>(i) ? yes : no;
      return true;
    }
    case 'i':
    case 'u':
      if (v.itemsize > 8) return false;
      if (numbers_.empty()) return true;
      switch (v.kind == 'i' ? v.itemsize : -v.itemsize) {
        case 1: numbers_.mask(column_of<std::int8_t>(v), 0, o); break;
        case 2: numbers_.mask(column_of<std::int16_t>(v), 0, o); break;
        case 4: numbers_.mask(column_of<std::int32_t>(v), 0, o); break;
        case 8: numbers_.mask(column_of<std::int64_t>(v), 0, o); break;
        case -1: numbers_.mask(column_of<std::uint8_t>(v), 0, o); break;
        case -2: numbers_.mask(column_of<std::uint16_t>(v), 0, o); break;
        case -4: numbers_.mask(column_of<std::uint32_t>(v), 0, o); break;
        case -8: numbers_.mask(column_of<std::uint64_t>(v), 0, o); break;
        default: return false;
      }
      return true;
    case 'f':
      if (v.itemsize != 4 && v.itemsize != 8) return false;
      if (numbers_.empty()) {
        if (!nulls) return true;
        const auto floats = column_of<float>(v);
        const auto doubles = column_of<double>(v);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
          const auto at = static_cast<size_t>(i);
          o[i] = std::isnan(v.itemsize == 4 ? static_cast<double>(floats[at]) : doubles[at]);
        }
        return true;
      }
      if (v.itemsize == 4) {
        numbers_.mask(column_of<float>(v), nulls, o);
      } else {
        numbers_.mask(column_of<double>(v), nulls, o);
      }
      return true;
    case 'U':
      if (texts_.empty()) return true;
      texts_.mask_ucs4(v.data, v.strides[0], static_cast<size_t>(n), static_cast<size_t>(v.itemsize) / 4, o);
      return true;
    case 'M':
    case 'm':
      if (v.itemsize != 8 || has_members()) return false;
      for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = nulls && v.at<std::int64_t>(i) == INT64_MIN;
      return true;
    default:
      return false;
  }
}

bool SetMembership::mask_into(const py::handle& column, std::vector<std::uint8_t>& out, bool members_only) const {
  View v;
  if (!view_of(column, v) || v.ndim != 1) return false;
  if (v.kind != 'O') return mask_into(v, out, members_only);
  mask_objects(LiveObjects(column), out, members_only);
  return true;
}

void SetMembership::mask_objects(const LiveObjects& entries, std::vector<std::uint8_t>& out, bool members_only) const {
  const std::ptrdiff_t n = entries.size();
  out.assign(static_cast<size_t>(n), 0);
  std::optional<LiveObjects::Rows> rows = entries.rows_now();
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    PyObject* e = rows ? (*rows)[i] : entries.borrowed(i);
    int r;
    if (!exotic_ && PyUnicode_CheckExact(e)) {
      // Hashing an exact str and comparing code points run nothing of the
      // caller's, so the entry needs no holding, and the rows stay where
      // they are; it is never null.
      r = str_member(e);
    } else {
      {
        // Held: the entry's own __eq__, __hash__ or null test may remove it
        // from the array, resize or refill the array.
        const py::object held = py::reinterpret_borrow<py::object>(e);
        r = members_only ? contains(e) : matches(e);
      }
      if (rows && r >= 0) rows = entries.rows_now();
    }
    if (r < 0) throw py::error_already_set();
    out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(r);
  }
}

py::array SetMembership::mask(const py::handle& column, bool members_only) const {
  py::object arr = py::reinterpret_borrow<py::object>(column);
  if (Py_TYPE(column.ptr()) != ndarray_type()) arr = np().attr("asarray")(column, py::arg("dtype") = py::dtype("O"));
  py::array a = py::reinterpret_borrow<py::array>(arr);
  std::vector<std::ptrdiff_t> shape(a.shape(), a.shape() + a.ndim());
  std::vector<std::uint8_t> out;
  if (a.dtype().kind() == 'O') {
    // Read from the array itself, whatever its shape: a flattened view of it
    // would go on showing memory that an entry's code freed.
    mask_objects(LiveObjects(arr), out, members_only);
    return bool_array(out, shape);
  }
  py::object flat = a.ndim() == 1 ? arr : arr.attr("ravel")();
  View v;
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
