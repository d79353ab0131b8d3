#include "utils/prep_kernels/set_membership.hpp"

#include <cmath>
#include <cstring>
#include <optional>

#include "common/float_markers.hpp"
#include "common/interpreter_compat.hpp"
#include "kernels/few_values.hpp"

namespace ql::prep_kernels {

namespace {

using kernels::CodePoints;
using kernels::Column;

PyObject* np_type(const char* name) { return np_attr(name); }

}  // namespace

// NumPy's own scalar types that the look-ups compare with, looked up once.
struct SetMembership::NumpyTypes {
  PyTypeObject* float64;
  PyTypeObject* float32;
  PyTypeObject* float16;
  PyTypeObject* bool_;
  PyTypeObject* str_;
  std::vector<PyTypeObject*> integers;

  static const NumpyTypes& get() {
    static const NumpyTypes types = [] {
      auto type = [](const char* name) { return reinterpret_cast<PyTypeObject*>(np_type(name)); };
      NumpyTypes t{type("float64"), type("float32"), type("float16"), type("bool_"), type("str_"), {}};
      for (const char* name : {"int8", "int16", "int32", "int64", "longlong", "uint8", "uint16", "uint32", "uint64",
                               "ulonglong"})
        t.integers.push_back(type(name));
      return t;
    }();
    return types;
  }

  bool sized_float(PyObject* v) const { return Py_TYPE(v) == float32 || Py_TYPE(v) == float16; }

  // Exactly one of NumPy's integer types (not a subclass, whose conversion
  // could be the caller's code, nor a timedelta).
  bool integer(PyObject* v) const {
    for (PyTypeObject* t : integers)
      if (Py_TYPE(v) == t) return true;
    return false;
  }
};

namespace {

// A str's code points where the str keeps them, under the interpreter's hash
// of it.
CodePoints points_of(PyObject* s, Py_hash_t hash) {
  return CodePoints{PyUnicode_DATA(s), static_cast<size_t>(PyUnicode_GET_LENGTH(s)),
                    static_cast<size_t>(PyUnicode_KIND(s)), static_cast<std::uint64_t>(hash)};
}

template <class T>
Column<T> column_of(const View& v) {
  return Column<T>(v.data, v.strides[0], static_cast<size_t>(v.shape[0]));
}

}  // namespace

SetMembership::SetMembership(const py::handle& references)
    // The types the look-ups compare with are looked up now: the first
    // look-up allocates, which the loops over entries may not do while they
    // hold none.
    : np_types_(&NumpyTypes::get()) {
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
  // pandas' null test of a list runs over all of it before anything is
  // hashed (`pandas.isnull(references)` comes first): where a value's null
  // test or hash may run code of the caller's, the null tests are taken
  // first, in order, and each value is then read with its own.
  std::vector<int> nulls;
  if (list && !plain_references(refs)) {
    for (Py_ssize_t i = 0; i < Py_SIZE(refs); ++i) {
      const py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(refs, i));
      const int null = is_null(item.ptr());
      if (null < 0) throw py::error_already_set();
      nulls.push_back(null);
    }
  }
  NewKeys keys;
  keys.ints.reserve(held_.capacity());
  while (PyObject* item = next()) {
    py::object value = py::reinterpret_steal<py::object>(item);
    int null = 0;
    if (!set_ && add_plain(item, null, keys)) {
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
    const auto read = static_cast<size_t>(at - 1);
    null = list && read < nulls.size() ? nulls[read] : is_null(item);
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
    keys = NewKeys();
    Py_ssize_t pos = 0;
    PyObject* m;
    Py_hash_t h;
    while (compat::set_next_entry(set_.ptr(), &pos, &m, &h)) {
      int null = 0;
      if (!add_plain(m, null, keys)) exotic_ = true;
    }
    plain_set_ = runs_no_code_only(set_);
    has_members_ = PySet_GET_SIZE(set_.ptr()) > 0;
  } else {
    has_members_ = !held_.empty();
  }
  numbers_.add_each(Column<std::int64_t>(keys.ints.data(), keys.ints.size()));
  numbers_.add_each(Column<std::uint64_t>(keys.highs.data(), keys.highs.size()));
  numbers_.add_each(Column<double>(keys.doubles.data(), keys.doubles.size()));
  ints_past_int64_ = keys.ints_past_int64;
  texts_read_ = std::move(keys.texts);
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
    default: {
      const auto values = column_of<std::uint64_t>(v);
      for (std::size_t i = 0; i < values.size && !ints_past_int64_; ++i)
        ints_past_int64_ = values[i] > static_cast<std::uint64_t>(INT64_MAX);
      numbers_.add_each(values);
      break;
    }
  }
  return true;
}

bool SetMembership::plain_reference(PyObject* item) {
  const NumpyTypes& t = NumpyTypes::get();
  if (runs_no_code(item) || Py_TYPE(item) == t.float64 || t.sized_float(item) || Py_TYPE(item) == t.str_ ||
      Py_TYPE(item) == t.bool_ || t.integer(item))
    return true;
  static PyObject* nat = pd_attr("NaT");
  static PyObject* na = pd_attr("NA");
  return item == nat || item == na;
}

bool SetMembership::plain_references(PyObject* list) {
  for (Py_ssize_t i = 0; i < Py_SIZE(list); ++i)
    if (!plain_reference(PyList_GET_ITEM(list, i))) return false;
  return true;
}

// A value whose type is exactly one of the plain ones (int, bool, float,
// str, and NumPy's str_, bool_, float16/32/64 and integer types), whose null
// test, hash and comparison run no code of the caller's: read into the
// tables at once. False, and nothing read, for any other value: a subclass
// may hash and compare as its own code says, and a timedelta or a date is
// equal to some numbers by rules of its own.
bool SetMembership::add_plain(PyObject* item, int& null, NewKeys& keys) {
  null = 0;
  if (PyLong_CheckExact(item)) {
    add_integer(item, keys);
    return true;
  }
  if (PyFloat_CheckExact(item) || Py_TYPE(item) == np_types_->float64 || np_types_->sized_float(item)) {
    const double d = PyFloat_AsDouble(item);
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (std::isnan(d)) {
      null = 1;
    } else {
      keys.doubles.push_back(d);
    }
    return true;
  }
  if (PyUnicode_CheckExact(item) || Py_TYPE(item) == np_types_->str_) {
    keys.texts.push_back(points_of(item, compat::text_hash(item)));
    return true;
  }
  if (PyBool_Check(item)) {
    keys.ints.push_back(item == Py_True);
    return true;
  }
  if (Py_TYPE(item) == np_types_->bool_) {
    const int t = PyObject_IsTrue(item);
    if (t < 0) throw py::error_already_set();
    keys.ints.push_back(t);
    return true;
  }
  if (np_types_->integer(item)) {
    py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Index(item));
    if (!as_int) throw py::error_already_set();
    add_integer(as_int.ptr(), keys);
    return true;
  }
  return false;
}

void SetMembership::add_integer(PyObject* as_int, NewKeys& keys) {
  const MarkerNumber m = int_marker(as_int);
  switch (m.kind) {
    case MarkerNumber::Kind::kInt: keys.ints.push_back(m.i); return;
    case MarkerNumber::Kind::kHighInt: keys.highs.push_back(m.u); break;
    // Beyond 64 bits: equal to a float only when a double holds it exactly.
    default:
      if (m.exact) keys.doubles.push_back(m.d);
      break;
  }
  keys.ints_past_int64 = true;
}

const kernels::MemberKeys<kernels::CodePoints>& SetMembership::strs() const {
  if (!strs_) {
    strs_.emplace();
    strs_->add_each(texts_read_.size(), [&](size_t k) { return texts_read_[k]; });
  }
  return *strs_;
}

const kernels::TextMembers& SetMembership::fixed_width_texts() const {
  if (!texts_) texts_.emplace(texts_read_.data(), texts_read_.size());
  return *texts_;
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
  plain_set_ = runs_no_code_only(set_);
  return set_;
}

bool SetMembership::runs_no_code_only(const py::object& set) {
  Py_ssize_t pos = 0;
  PyObject* m;
  Py_hash_t h;
  while (compat::set_next_entry(set.ptr(), &pos, &m, &h))
    if (!runs_no_code(m)) return false;
  return true;
}

bool SetMembership::number_member(double d) const { return numbers_.contains(d); }

int SetMembership::str_member(PyObject* e) const {
  if (texts_read_.empty()) return 0;
  // A str keeps its hash once taken: a column whose texts were hashed before
  // (as a set of them, or a look-up like this one, hashes them) reads no
  // code point until a hash matches.
  const Py_hash_t h = compat::text_hash(e);
  if (h == -1) return -1;
  return strs().contains(points_of(e, h));
}

// The answer for an entry that the tables (or the interpreter's set of
// members that run no code) decide alone, with nothing of the caller's run
// and no object the collector tracks made, so that the caller need not hold
// it: an exact str, float, int or bool, NumPy's float64 and str (whose hash
// and equality are the float's and the str's), or None. `nulls`: whether a
// null entry (NaN, None) matches. kUndecided for any other entry, and for all
// of them when a member's equality is left to the interpreter. Inlined into
// the loops over entries: left to itself the compiler calls it, which made a
// column of ints a few hundredths slower.
__attribute__((always_inline)) inline int SetMembership::plain_answer(PyObject* e, bool nulls) const {
  if (exotic_) return kUndecided;
  PyTypeObject* const type = Py_TYPE(e);
  if (type == &PyUnicode_Type) return str_member(e);
  if (type == &PyFloat_Type || type == np_types_->float64) {
    // Nulls never become members: a float matches by its value alone.
    const double d = PyFloat_AS_DOUBLE(e);
    return (nulls && std::isnan(d)) || numbers_.contains(d);
  }
  if (type == &PyLong_Type) {
    // Up to 2^64 the tables answer, the int read without the error a
    // conversion out of range sets (an exception may be made at once, an
    // allocation).
    long long v = 0;
    unsigned long long u = 0;
    switch (compat::long_range(e, v, u)) {
      case compat::LongRange::kSigned: return numbers_.contains(static_cast<std::int64_t>(v));
      case compat::LongRange::kUnsigned: return numbers_.contains(static_cast<std::uint64_t>(u));
      case compat::LongRange::kWider: break;
    }
    // Further out, the interpreter's set decides: hashing an int and
    // comparing it with ints, floats, texts, bools and None runs no code and
    // makes nothing the collector tracks, once the set is there.
    return plain_set_ ? PySet_Contains(set_.ptr(), e) : kUndecided;
  }
  if (e == Py_None) return nulls;
  if (type == &PyBool_Type) return numbers_.contains(std::int64_t{e == Py_True});
  if (type == np_types_->str_) return str_member(e);
  return kUndecided;
}

int SetMembership::contains(PyObject* e) const {
  const int plain = plain_answer(e, false);
  if (plain != kUndecided) return plain;
  return PySequence_Contains(member_set().ptr(), e);
}

int SetMembership::matches(PyObject* e) const {
  const int plain = plain_answer(e, has_null_);
  if (plain != kUndecided) return plain;
  if (has_null_) {
    const int n = is_null(e);
    if (n != 0) return n;
    if (!has_members()) return 0;
  }
  return contains(e);
}

bool SetMembership::float_marks(kernels::FloatMarks& marks) const {
  if (exotic_ || !float_marks_of(MarkerRule::kSetMembership, has_null_, nullptr, 0, marks)) return false;
  // The tables key a number by its value alone: a whole float past int64's
  // range shares its key with the int of its value. Such a number is read
  // as an int when an int past int64 is among the members (the stricter
  // reading: an int and a float of one value meet an entry alike but on a
  // long double column, which their int leaves to the interpreter).
  constexpr double kTwo63 = 9223372036854775808.0;
  // Read a part at a time: a long table of members takes the marks only
  // until they are full.
  constexpr std::size_t kPart = 32;
  MarkerNumber part[kPart];
  std::size_t n = 0;
  const auto add = [&](const MarkerNumber& m) {
    part[n++] = m;
    if (n < kPart) return true;
    n = 0;
    return float_marks_of(MarkerRule::kSetMembership, false, part, kPart, marks);
  };
  for (const std::int64_t i : numbers_.ints())
    if (!add(MarkerNumber::of_int(i))) return false;
  for (const std::uint64_t u : numbers_.highs())
    if (!add(ints_past_int64_ ? MarkerNumber::of_high(u) : MarkerNumber::of_float(static_cast<double>(u))))
      return false;
  for (const double d : numbers_.others()) {
    const bool whole_past_int64 = std::trunc(d) == d && (d < -kTwo63 || d >= kTwo63);
    if (!add(ints_past_int64_ && whole_past_int64 ? MarkerNumber::of_wide(d, true) : MarkerNumber::of_float(d)))
      return false;
  }
  return float_marks_of(MarkerRule::kSetMembership, false, part, n, marks);
}

bool SetMembership::matches_nothing_typed(const View& v) const {
  if (v.ndim != 1 || exotic_) return false;
  switch (v.kind) {
    case 'b': return v.itemsize == 1 && numbers_.empty();
    case 'i':
    case 'u': return v.itemsize <= 8 && numbers_.empty();
    case 'U': return texts_read_.empty();
    default: return false;
  }
}

bool SetMembership::few_ints(const View& v, std::uint8_t* out) const {
  if ((v.kind != 'i' && v.kind != 'u') || v.itemsize > 8 || numbers_.empty()) return false;
  // The members an entry of this type can equal, as its bits: a whole
  // number in the type's range (numbers_.others() holds none).
  const auto width = static_cast<std::size_t>(v.itemsize);
  const int bits = 8 * v.itemsize;
  const bool is_signed = v.kind == 'i';
  const std::uint64_t low_bytes = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::uint64_t values[kernels::kFewValues];
  std::size_t k = 0;
  const auto add = [&](std::uint64_t value) {
    if (k == kernels::kFewValues) return false;
    values[k++] = value & low_bytes;
    return true;
  };
  const std::int64_t half = bits == 64 ? 0 : std::int64_t{1} << (bits - 1);
  for (const std::int64_t m : numbers_.ints()) {
    const bool fits = is_signed ? bits == 64 || (m >= -half && m < half)
                                : m >= 0 && (bits == 64 || m <= static_cast<std::int64_t>(low_bytes));
    if (fits && !add(static_cast<std::uint64_t>(m))) return false;
  }
  if (!is_signed && bits == 64)
    for (const std::uint64_t u : numbers_.highs())
      if (!add(u)) return false;
  if (k == 0) {
    std::memset(out, 0, static_cast<size_t>(v.shape[0]));
    return true;
  }
  // A byte-swapped column is compared with the values' bytes reversed.
  if (v.swapped) {
    for (std::size_t j = 0; j < k; ++j) {
      std::uint64_t r = 0;
      for (std::size_t b = 0; b < width; ++b) r |= ((values[j] >> (8 * b)) & 0xff) << (8 * (width - 1 - b));
      values[j] = r;
    }
  }
  kernels::few_values_mask(width, v.data, v.strides[0], static_cast<size_t>(v.shape[0]), values, k, out);
  return true;
}

bool SetMembership::mask_into(const View& v, std::vector<std::uint8_t>& out) const {
  if (v.ndim != 1) return false;
  out.resize(static_cast<size_t>(v.shape[0]));
  return mask_into(v, out.data());
}

bool SetMembership::mask_into(const View& v, std::uint8_t* o) const {
  if (v.ndim != 1) return false;
  const std::ptrdiff_t n = v.shape[0];
  if (v.kind == 'f') {
    // Plain numbers and nulls: one branch-free pass, in any byte order.
    kernels::FloatMarks marks(static_cast<std::size_t>(v.itemsize));
    if (float_marks(marks)) {
      const bool signalling = marks.mask(v.data, v.strides[0], static_cast<size_t>(n), v.swapped, o);
      // The membership test hands the entries over as the interpreter's
      // objects unless every reference is null: NumPy's cast of a float32
      // column to objects reports a signalling NaN (kernels/
      // signalling_nan.hpp), and such a column is left to that cast.
      return !(signalling && (!has_null_ || has_members()));
    }
  }
  // An object column runs the caller's code: it is read from its array
  // (mask_objects), never through a view.
  if (v.kind == 'O' || exotic_) return false;
  if (few_ints(v, o)) return true;
  // Byte-swapped: only the loops that read no entry as a number run here
  // (integers against no number, texts unit by unit); typed_mask hands the
  // others the column in native order.
  if (v.swapped && v.kind != 'U' && !((v.kind == 'i' || v.kind == 'u') && v.itemsize <= 8 && numbers_.empty()))
    return false;
  const bool nulls = has_null_;
  const auto none = [&] {
    std::memset(o, 0, static_cast<size_t>(n));
    return true;
  };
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
      if (numbers_.empty()) return none();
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
        if (!nulls) return none();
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
      if (texts_read_.empty()) return none();
      fixed_width_texts().mask_ucs4(v.data, v.strides[0], static_cast<size_t>(n), static_cast<size_t>(v.itemsize) / 4,
                                    v.swapped, o);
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

bool SetMembership::mask_into(const py::handle& column, std::vector<std::uint8_t>& out) const {
  View v;
  if (view_of(column, v) && v.ndim == 1 && v.kind == 'O') {
    const LiveObjects entries(column);
    out.resize(static_cast<size_t>(entries.size()));
    mask_objects(entries, out.data());
    return true;
  }
  if (!(view_of(column, v) || swapped_view_of(column, v)) || v.ndim != 1) return false;
  out.resize(static_cast<size_t>(v.shape[0]));
  return typed_mask(column, out.data());
}

bool SetMembership::typed_mask(const py::handle& column, std::uint8_t* out) const {
  View v;
  if (view_of(column, v)) return mask_into(v, out);
  if (!swapped_view_of(column, v) || v.ndim != 1) return false;
  if (mask_into(v, out)) return true;
  // The numbers of a byte-swapped column are read from one copy in native
  // order, by the loops of its native twin.
  if (!std::strchr("iufMm", v.kind)) return false;
  const py::object native = native_byte_order(py::reinterpret_borrow<py::object>(column));
  return view_of(native, v) && mask_into(v, out);
}

void SetMembership::mask_objects(const LiveObjects& entries, std::uint8_t* out) const {
  const std::ptrdiff_t n = entries.size();
  // Keying an exact str (its hash, its code points) and looking it up run
  // nothing of the caller's: a run of such entries is keyed, then looked up
  // together, their slots asked for ahead. Any other entry that the tables
  // decide alone (plain_answer) is read where the array holds it; the rest
  // run the interpreter, after which the rows are read again.
  constexpr std::ptrdiff_t kRun = 256;
  CodePoints keys[kRun];
  std::optional<LiveObjects::Rows> rows = entries.rows_now();
  // The str table costs as much as the references: a column of fewer rows,
  // none of them a str, is answered without it (looking at each row's type
  // runs nothing of the caller's). Should an entry's code put a str in the
  // column, str_member makes the table then.
  const kernels::MemberKeys<CodePoints>* strs = nullptr;
  if (!exotic_ && !texts_read_.empty() && rows) {
    bool any_str = n > static_cast<std::ptrdiff_t>(texts_read_.size());
    for (std::ptrdiff_t k = 0; !any_str && k < n; ++k) any_str = PyUnicode_CheckExact((*rows)[k]);
    if (any_str) strs = &this->strs();
  }
  std::ptrdiff_t i = 0;
  while (i < n) {
    PyObject* e = rows ? (*rows)[i] : entries.borrowed(i);
    if (strs && rows && PyUnicode_CheckExact(e)) {
      std::ptrdiff_t len = 0;
      for (; len < kRun && i + len < n; ++len) {
        PyObject* s = (*rows)[i + len];
        if (!PyUnicode_CheckExact(s)) break;
        keys[len] = points_of(s, compat::text_hash(s));
      }
      strs->find_each(static_cast<size_t>(len), [&](size_t k) { return keys[k]; }, out + i);
      i += len;
      continue;
    }
    int r = plain_answer(e, has_null_);
    if (r == kUndecided) {
      // Held: the entry's own __eq__, __hash__ or null test may remove it
      // from the array, resize or refill the array, and making the
      // interpreter's set may run a finalizer that does.
      const py::object held = py::reinterpret_borrow<py::object>(e);
      r = matches(e);
      if (rows) rows = entries.rows_now();
    }
    if (r < 0) throw py::error_already_set();
    out[i++] = static_cast<std::uint8_t>(r);
  }
}

py::array SetMembership::mask(const py::handle& column) const {
  py::object arr = py::reinterpret_borrow<py::object>(column);
  if (Py_TYPE(column.ptr()) != ndarray_type()) arr = np().attr("asarray")(column, py::arg("dtype") = py::dtype("O"));
  py::array a = py::reinterpret_borrow<py::array>(arr);
  std::vector<std::ptrdiff_t> shape(a.shape(), a.shape() + a.ndim());
  if (a.dtype().kind() == 'O') {
    // Read from the array itself, whatever its shape: a flattened view of it
    // would go on showing memory that an entry's code freed.
    const LiveObjects entries(arr);
    py::array result = bool_array(shape);
    if (result.size() != entries.size()) raise_resized();
    mask_objects(entries, static_cast<std::uint8_t*>(result.mutable_data()));
    return result;
  }
  py::object flat = a.ndim() == 1 ? arr : arr.attr("ravel")();
  View v;
  // A column whose every entry the loops answer false unread: its mask is
  // the zeros the system hands over untouched.
  if (view_of(flat, v) || swapped_view_of(flat, v)) {
    if (matches_nothing_typed(v)) return zeros_bool_array(shape);
  }
  py::array result = bool_array(shape);
  auto* out = static_cast<std::uint8_t*>(result.mutable_data());
  if (typed_mask(flat, out)) return result;

  // Element types without a loop of ours: pandas' null test on the array
  // itself, in native byte order (pandas misreads the NaT of a byte-swapped
  // one), then the entries as the interpreter's objects (what NumPy hands a
  // vectorised function). The null test comes first, as the rule takes it:
  // a member's comparison may write the column.
  std::memset(out, 0, static_cast<size_t>(result.size()));
  if (has_null_) {
    py::object nulls =
        np().attr("asarray")(pd().attr("isnull")(native_byte_order(flat)), py::arg("dtype") = py::dtype("bool"));
    View nv;
    view_of(nulls, nv);
    for (std::ptrdiff_t i = 0; i < nv.size; ++i) out[i] = nv.at<std::uint8_t>(i) != 0;
  }
  py::object objects = flat.attr("astype")(py::dtype("O"));
  View ov;
  view_of(objects, ov);
  const bool members = !has_null_ || has_members();
  for (std::ptrdiff_t i = 0; members && i < ov.size; ++i) {
    const int r = contains(ov.held(i).ptr());
    if (r < 0) throw py::error_already_set();
    out[i] = static_cast<std::uint8_t>(out[i] | r);
  }
  return result;
}

}  // namespace ql::prep_kernels
