// is_all_missing: whether every value of a column is one of the bad values,
// NaN matching NaN. Columns of float64, integer, boolean and object arrays
// are scanned here, and with NaN among the bad values those of every real
// number dtype; anything else goes through NumPy as the test defines it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <pybind11/numpy.h>

#include "transformers/exportable/all_missing_kernel.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

#include "common/float_markers.hpp"
#include "common/live_objects.hpp"
#include "common/pyinterop.hpp"
#include "kernels/float_mask.hpp"
#include "kernels/signalling_nan.hpp"

namespace ql::exportable {

namespace {

using kernel::Num;

// A Python int that fits in int64, or nothing.
bool small_int(PyObject* o, std::int64_t& out) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow) return false;
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  out = v;
  return true;
}

// The exact float, int and bool objects, as the numbers NumPy makes of them.
bool exact_number(PyObject* o, Num& out) {
  if (PyFloat_CheckExact(o)) {
    out = Num::of_double(PyFloat_AS_DOUBLE(o));
    return true;
  }
  if (PyBool_Check(o)) {
    out = Num::of_int(o == Py_True ? 1 : 0);
    return true;
  }
  std::int64_t v;
  if (PyLong_CheckExact(o) && small_int(o, v)) {
    out = Num::of_int(v);
    return true;
  }
  return false;
}

// Whether np.isnan(v) is known true (`nan`) or false without asking it: a
// Python int of uint64's range (NumPy makes an array of it, no NaN; one past
// that range makes NumPy's isnan refuse it), or NumPy's own float scalar
// (no subclass), NaN when it differs from itself. `floats` holds NumPy's
// float scalar types, fetched at the first such value.
bool known_nan(PyObject* v, std::vector<py::object>& floats, bool& nan) {
  if (PyLong_CheckExact(v)) {
    std::int64_t i;
    if (small_int(v, i)) return nan = false, true;
    const unsigned long long u = PyLong_AsUnsignedLongLong(v);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return nan = false, true;
  }
  if (floats.empty()) {
    const py::module_ numpy = py::module_::import("numpy");
    for (const char* name : {"float16", "float32", "float64", "longdouble"}) floats.push_back(numpy.attr(name));
  }
  for (const py::object& type : floats)
    if (reinterpret_cast<PyObject*>(Py_TYPE(v)) == type.ptr()) {
      if (PyFloat_Check(v)) return nan = std::isnan(PyFloat_AS_DOUBLE(v)), true;
      const py::object differs = py::reinterpret_steal<py::object>(PyObject_RichCompare(v, v, Py_NE));
      if (!differs) throw py::error_already_set();
      nan = truth(differs);
      return true;
    }
  return false;
}

// The bad values that are no NaN, and while each of them is an exact int (no
// subclass, no bool) of 64 bits, each as int_marker reads it: read once, and
// NumPy's array of them read from these.
struct KeptBad {
  std::vector<py::object> values;
  std::vector<MarkerNumber> ints;
  bool all_ints = true;
};

// [v for v in bad_vals if not np.isnan(v)]. An exact int of 64 bits makes an
// array of int64 or uint64, which holds no NaN; one past 64 bits NumPy's
// isnan refuses (it makes an array of objects of it), so it is asked.
KeptBad without_nan(const py::object& bad_vals, const py::object& isnan) {
  KeptBad kept;
  std::vector<py::object> floats;
  for (py::handle v : bad_vals) {
    if (PyLong_CheckExact(v.ptr())) {
      const MarkerNumber m = int_marker(v.ptr());
      if (m.kind != MarkerNumber::Kind::kWideInt) {
        if (kept.all_ints) kept.ints.push_back(m);
        kept.values.push_back(py::reinterpret_borrow<py::object>(v));
        continue;
      }
    }
    Num n;
    bool is_nan = false;
    if (exact_number(v.ptr(), n))
      is_nan = !n.is_int && std::isnan(n.d);
    else if (!known_nan(v.ptr(), floats, is_nan))
      is_nan = truth(isnan(v));
    if (is_nan) continue;
    kept.values.push_back(py::reinterpret_borrow<py::object>(v));
    kept.all_ints = false;
    kept.ints.clear();
  }
  return kept;
}

// The bad values as NumPy holds them in np.asarray(std_bad): one float among
// them makes all of them float64. False when one is not a plain number.
bool numeric_set(const KeptBad& kept, std::vector<Num>& out) {
  if (kept.all_ints) {
    // Ints read before: numbers when each is an int64.
    for (const MarkerNumber& m : kept.ints) {
      if (m.kind != MarkerNumber::Kind::kInt) return false;
      out.push_back(Num::of_int(m.i));
    }
    return true;
  }
  bool any_float = false;
  for (const py::object& v : kept.values) {
    Num n;
    if (!exact_number(v.ptr(), n)) return false;
    any_float = any_float || !n.is_int;
    out.push_back(n);
  }
  if (any_float)
    for (Num& n : out) n = Num::of_double(n.as_double());
  return true;
}

// A one-dimensional array of booleans, numbers or objects, or a matrix of
// one such column (`ndim` 2, its rows `stride` apart), read where it lies:
// a byte-swapped one (`swapped`) entry by entry, each one's bytes reversed,
// so that a scan that stops at one of its first entries reads a few
// entries, not the column.
struct Column {
  const char* data = nullptr;
  std::ptrdiff_t stride = 0;
  std::ptrdiff_t size = 0;
  char kind = 0;
  std::ptrdiff_t itemsize = 0;
  bool swapped = false;
  // An ndarray itself, no subclass: iterating it hands out the NumPy
  // scalars of its entries (or the rows of a matrix, arrays of one entry),
  // which a subclass may hand out otherwise.
  bool plain = false;
  int ndim = 1;
};

// `x` itself, described in `c`, when it is such a column or matrix.
bool as_column(const py::object& x, Column& c) {
  if (!py::isinstance<py::array>(x)) return false;
  py::array arr = py::reinterpret_borrow<py::array>(x);
  if (arr.ndim() != 1 && !(arr.ndim() == 2 && arr.shape(1) == 1)) return false;
  c.ndim = static_cast<int>(arr.ndim());
  const py::dtype dt = arr.dtype();
  c.kind = dt.kind();
  if (c.kind != 'b' && c.kind != 'i' && c.kind != 'u' && c.kind != 'f' && c.kind != 'O') return false;
  c.itemsize = arr.itemsize();
  c.swapped = is_byte_swapped(dt);
  c.data = static_cast<const char*>(arr.data());
  c.stride = arr.strides(0);
  c.size = arr.shape(0);
  c.plain = is_exact_ndarray(x);
  return true;
}

// The typed columns whose entries all are numbers in the sense of Num, which
// compare with a set of them as NumPy compares them (an unsigned 64-bit or
// a float of another width meets the bad values in a dtype that NumPy
// chooses by their count and value).
bool scanned_as_numbers(const Column& c) {
  return (c.kind == 'f' && c.itemsize == 8) || c.kind == 'i' || c.kind == 'b' || (c.kind == 'u' && c.itemsize <= 4);
}

// The bits of an entry of `width` bytes (at most 8), in native order.
std::uint64_t bits_at(const char* p, std::ptrdiff_t width, bool swapped = false) {
  switch (width) {
    case 1: return kernels::load<std::uint8_t>(p);
    case 2: return kernels::load<std::uint16_t>(p, swapped);
    case 4: return kernels::load<std::uint32_t>(p, swapped);
    default: return kernels::load<std::uint64_t>(p, swapped);
  }
}

// Whether the first entry of a column scanned as numbers is NaN (when
// `with_nan`) or one of `bad`, met with each in turn as the set of them
// meets it: a column answered at its first entry builds no set of a long
// bad list.
bool first_entry_passes(const Column& c, const std::vector<Num>& bad, bool with_nan) {
  if (c.size == 0) return true;
  Num first;
  if (c.kind == 'f') {
    const double d = kernels::load<double>(c.data, c.swapped);
    if (std::isnan(d)) return with_nan;
    first = Num::of_double(d);
  } else {
    first = Num::of_int(static_cast<std::int64_t>(kernel::exact_of(c.kind, static_cast<int>(c.itemsize),
                                                                   bits_at(c.data, c.itemsize, c.swapped))));
  }
  for (const Num& b : bad)
    if (kernels::same_number(first, b)) return true;
  return false;
}

// Typed buffers; `with_nan` lets NaN pass as a bad value (no integer is
// NaN).
bool scan_typed(const Column& c, const std::vector<Num>& bad, bool with_nan) {
  using namespace kernel;
  if (!first_entry_passes(c, bad, with_nan)) return false;
  auto in_order = [&](auto scan) { return c.swapped ? scan(std::true_type{}) : scan(std::false_type{}); };
  auto integers = [&](auto tag) {
    using T = decltype(tag);
    const std::vector<Run> runs = runs_of(bad, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    return in_order(
        [&](auto swapped) { return all_in_runs<T, decltype(swapped)::value>(c.data, c.stride, c.size, runs); });
  };
  switch (c.kind) {
    case 'f': {
      const NumSet bad_set(bad);
      return in_order([&](auto swapped) {
        constexpr bool S = decltype(swapped)::value;
        return with_nan ? all_nan_or_in<double, S>(c.data, c.stride, c.size, bad_set)
                        : all_in<double, S>(c.data, c.stride, c.size, bad_set);
      });
    }
    case 'b': return integers(bool{});
    case 'u':
      if (c.itemsize == 1) return integers(std::uint8_t{});
      if (c.itemsize == 2) return integers(std::uint16_t{});
      return integers(std::uint32_t{});
    default:
      if (c.itemsize == 1) return integers(std::int8_t{});
      if (c.itemsize == 2) return integers(std::int16_t{});
      if (c.itemsize == 4) return integers(std::int32_t{});
      return integers(std::int64_t{});
  }
}

// A column of floats of any width against fewer than ten plain numbers, NaN
// passing when `with_nan`: NumPy's membership test then compares the column
// with each bad value in turn, cast as NumPy casts it for that comparison,
// which the float kernel reads with no branch on the entries. False when
// the column is another.
bool scan_floats(const Column& c, const std::vector<Num>& bad, bool with_nan, bool& result) {
  if (c.kind != 'f' || bad.size() >= 10) return false;
  kernels::FloatMarks marks(static_cast<std::size_t>(c.itemsize));
  MarkerNumber numbers[10];
  for (std::size_t k = 0; k < bad.size(); ++k)
    numbers[k] = bad[k].is_int ? MarkerNumber::of_int(bad[k].i) : MarkerNumber::of_float(bad[k].d);
  if (!float_marks_of(MarkerRule::kNumpyEquality, with_nan, numbers, bad.size(), marks)) return false;
  result = marks.all(c.data, c.stride, static_cast<std::size_t>(c.size), c.swapped);
  // NumPy's test casts a float32 column to float64 against the bad values
  // it compares in float64, and that cast reports a signalling NaN
  // (kernels/signalling_nan.hpp): a column that holds one is NumPy's to
  // test. One of bad values only holds no NaN; on the NaN path NaN entries
  // meet no cast.
  if (!result && !with_nan && c.itemsize == 4 && marks.casts_to_double() &&
      kernels::any_signalling_single(c.data, c.stride, static_cast<std::size_t>(c.size), c.swapped))
    return false;
  return true;
}

// Bad values that NumPy's membership test reads as they are, running no
// code of the caller's: Python's own ints (of any size), floats and bools,
// and NumPy's own scalars of booleans and numbers (no subclass). The verdict
// for a value against them is then the same at each asking.
bool plain_numbers(const std::vector<py::object>& values) {
  py::module_ numpy;
  // The last type found plain: a long list holds values of one type or few.
  PyTypeObject* plain_type = nullptr;
  for (const py::object& v : values) {
    const NoCodeKind kind = no_code_kind(v.ptr());
    if (kind == NoCodeKind::Int || kind == NoCodeKind::Float || kind == NoCodeKind::Bool) continue;
    if (kind != NoCodeKind::Other) return false;
    if (Py_TYPE(v.ptr()) == plain_type) continue;
    if (!numpy) numpy = py::module_::import("numpy");
    PyObject* const type = reinterpret_cast<PyObject*>(Py_TYPE(v.ptr()));
    if (!PyType_IsSubtype(Py_TYPE(v.ptr()), reinterpret_cast<PyTypeObject*>(numpy.attr("generic").ptr()))) return false;
    // np.dtype(T).type is T for NumPy's own scalar types alone.
    const py::dtype dt = py::reinterpret_borrow<py::dtype>(numpy.attr("dtype")(py::handle(type)));
    const bool number = std::string_view("biufc").find(dt.kind()) != std::string_view::npos;
    if (py::object(dt.attr("type")).ptr() != type || !number) return false;
    plain_type = Py_TYPE(v.ptr());
  }
  return true;
}

// The verdicts np.isin(v, std_bad) of NumPy scalars v of the column's dtype,
// v as iterating the column hands it out, asked of NumPy for many values at
// once. NumPy's test of one scalar makes it a one-entry array and picks a way
// to meet the bad values from the two dtypes, the number of bad values, their
// range and, for its table of integers, the value's own: a table (its range
// at most 6 x (1 + count) and each offset within both dtypes), one
// comparison a bad value (fewer than ten of them) or both sorted together in
// their common dtype. These choices are NumPy 1.24's, as 1.24.4 makes them
// (the NumPy the tests run on); 1.26.4's membership test makes the same, and
// pyproject.toml admits nothing past 1.26. The values asked together are met
// the way each alone is met: the table asked for (when each value alone
// would take it), the comparisons kept from the table, or every value cast
// to the common dtype and found among the bad values sorted in it (NumPy
// would pick the comparisons for many values, which meet them in another
// dtype). Where that cast keeps every value as it is, in a common dtype
// that C++ compares as NumPy does (float64 for floats, long double, uint64
// and int64 for integers), the values are found here, NumPy not asked.
// The bad values are converted once. After each asking (Python code ran: a
// collection may have run the caller's finalizers) the column is read again
// as it then stands, and refused once it changed shape or dtype.
class AskNumpy {
 public:
  AskNumpy(const py::object& x, Column& c, const KeptBad& kept)
      : x_(x), c_(c), descr_(py::reinterpret_borrow<py::object>(py::detail::array_proxy(x.ptr())->descr)),
        std_bad_values_(kept.values) {
    const py::dtype dt = py::reinterpret_borrow<py::array>(x).dtype();
    dtype_ = py::reinterpret_borrow<py::dtype>(native_dtype(dt));
    one_ = py::array(dtype_, py::array::ShapeContainer{1});
    np_ = globals("np");
    isin_ = np_.attr("isin");
    const bool read_here = ints_array(kept);
    if (!read_here) bad_ = np_.attr("asarray")(std_bad_list()).attr("ravel")();
    const py::dtype bad_dtype = py::reinterpret_borrow<py::array>(bad_).dtype();
    const auto count = static_cast<std::int64_t>(py::len(bad_));
    integers_ = integer_kind(dtype_.kind()) && integer_kind(bad_dtype.kind());
    way_ = bad_dtype.kind() == 'O' ? Way::compare : count < 10 ? Way::compare : Way::common;
    if (integers_ && count > 0) {
      bad_range(py::reinterpret_borrow<py::array>(bad_));
      const kernel::Exact range = bad_hi_ - bad_lo_;
      if (range <= 6 * (1 + count) && range <= kernel::int_limits(bad_dtype.kind(), static_cast<int>(bad_dtype.itemsize())).hi)
        way_ = Way::table;
    }
    if (way_ == Way::common) {
      common_ = np_.attr("promote_types")(dtype_, bad_dtype);
      found_here_ = found_here(py::reinterpret_borrow<py::dtype>(common_));
      if (read_here && found_here_ != Common::none) {
        sort_here();
      } else {
        bad_common_ = np_.attr("sort")(bad_.attr("astype")(common_));
        last_ = py::int_(count - 1);
        if (!sorted_in_place(found_here_)) found_here_ = Common::none;
        if (found_here_ != Common::none) {
          const auto array = py::reinterpret_borrow<py::array>(bad_common_);
          sorted_ = array.data();
          sorted_count_ = static_cast<std::size_t>(array.shape(0));
        }
      }
    }
  }

  // Whether the verdicts are found here (no code of the interpreter's runs,
  // each value's verdict the same at each asking).
  bool pure() const { return found_here_ != Common::none; }

  template <class Word>
  bool operator()(const std::vector<Word>& words) {
    static_assert(std::is_trivially_copyable_v<Word>);
    switch (found_here_) {
      case Common::none: break;
      case Common::dbl: return all_found<double>(words);
      case Common::extended: return all_found<long double>(words);
      case Common::u64: return all_found<std::uint64_t>(words);
      case Common::i64: return all_found<std::int64_t>(words);
    }
    py::array values(dtype_, py::array::ShapeContainer{static_cast<py::ssize_t>(words.size())});
    std::memcpy(values.mutable_data(), words.data(), words.size() * sizeof(Word));
    py::object verdicts;
    switch (way_) {
      case Way::table:
        if (!offsets_fit(words)) return each(words);
        verdicts = isin_(values, bad_, py::arg("kind") = "table");
        break;
      case Way::compare:
        verdicts = integers_ ? isin_(values, bad_, py::arg("kind") = "sort") : isin_(values, bad_);
        break;
      case Way::common: {
        // Found among the bad values sorted once: equal to the one at or
        // after its place.
        const py::object cast = values.attr("astype")(common_);
        const py::object at = np_.attr("minimum")(np_.attr("searchsorted")(bad_common_, cast), last_);
        verdicts = bad_common_[at].attr("__eq__")(cast);
        break;
      }
    }
    const bool all = all_true(verdicts);
    read_again();
    return all;
  }

 private:
  enum class Way { table, compare, common };

  static bool integer_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u'; }

  // The common dtypes whose values are found here, by the C++ type that
  // holds them.
  enum class Common { none, dbl, extended, u64, i64 };

  // Where the column's dtype casts to `common` keeping every value: a float
  // to a wider float, any number to long double (64 bits of significand at
  // least), an unsigned integer to uint64, a signed one or a narrower
  // unsigned one to int64 (booleans as 0 and 1).
  Common found_here(const py::dtype& common) const {
    const char kind = dtype_.kind(), to = common.kind();
    const auto width = dtype_.itemsize(), to_width = common.itemsize();
    if (to == 'f' && to_width == 8 && kind == 'f' && width <= 8) return Common::dbl;
    if (to == 'f' && to_width == static_cast<py::ssize_t>(sizeof(long double)) && to_width == 16 &&
        std::numeric_limits<long double>::digits >= 64 && (kind == 'f' || integer_kind(kind)))
      return Common::extended;
    if (to == 'u' && to_width == 8 && (kind == 'u' || kind == 'b')) return Common::u64;
    if (to == 'i' && to_width == 8 && (kind == 'i' || kind == 'b' || (kind == 'u' && width <= 4))) return Common::i64;
    return Common::none;
  }

  // Whether the sorted bad values are what all_found reads them as: a
  // one-dimensional array of C side by side, in native order (the module's
  // `np` is the caller's to replace).
  bool sorted_in_place(Common common) const {
    if (common == Common::none || !py::isinstance<py::array>(bad_common_)) return false;
    const auto sorted = py::reinterpret_borrow<py::array>(bad_common_);
    const py::dtype dt = sorted.dtype();
    const char kind = common == Common::u64 ? 'u' : common == Common::i64 ? 'i' : 'f';
    const py::ssize_t width = common == Common::extended ? static_cast<py::ssize_t>(sizeof(long double)) : 8;
    return sorted.ndim() == 1 && (sorted.flags() & py::array::c_style) && dt.kind() == kind &&
           dt.itemsize() == width && !is_byte_swapped(dt);
  }

  // A value of the column (its bits in native order) as type C holds it.
  template <class C, class Word>
  C as_common(const Word& w) const {
    if constexpr (std::is_same_v<Word, kernel::Wide>) {
      long double v;
      std::memcpy(&v, &w, sizeof v);
      return static_cast<C>(v);
    } else {
      const char kind = dtype_.kind();
      if (kind != 'f') return static_cast<C>(kernel::exact_of(kind, static_cast<int>(sizeof(Word)), w));
      if constexpr (sizeof(Word) == 2) {
        return static_cast<C>(kernels::half_value(w));
      } else if constexpr (sizeof(Word) == 4) {
        float v;
        std::memcpy(&v, &w, sizeof v);
        return static_cast<C>(v);
      } else if constexpr (sizeof(Word) == 8) {
        double v;
        std::memcpy(&v, &w, sizeof v);
        return static_cast<C>(v);
      } else {
        return C{};  // no float of one byte
      }
    }
  }

  // Whether every value is among the bad values in the common dtype (C),
  // as NumPy finds them: the bad values sorted by NumPy (NaNs last, equal to
  // nothing), the values cast and found with kernel::all_among_sorted. No
  // Python code runs, so the column stands as it stood.
  template <class C, class Word>
  bool all_found(const std::vector<Word>& words) const {
    const auto* sorted = static_cast<const C*>(sorted_);
    auto n = sorted_count_;
    while (n > 0 && !(sorted[n - 1] == sorted[n - 1])) --n;
    std::vector<C> values(words.size());
    for (std::size_t k = 0; k < words.size(); ++k) values[k] = as_common<C>(words[k]);
    return kernel::all_among_sorted(values, sorted, n);
  }

  // The lowest and highest of the bad values, an array of integers or
  // booleans that NumPy made of Python's and its own numbers (in native
  // order, one entry after another).
  void bad_range(const py::array& bad) {
    const py::dtype dt = bad.dtype();
    const char* data = static_cast<const char*>(bad.data());
    const auto width = static_cast<int>(dt.itemsize());
    for (py::ssize_t k = 0; k < bad.shape(0); ++k) {
      const kernel::Exact v = kernel::exact_of(dt.kind(), width, bits_at(data + k * bad.strides(0), width));
      bad_lo_ = k == 0 ? v : std::min(bad_lo_, v);
      bad_hi_ = k == 0 ? v : std::max(bad_hi_, v);
    }
  }

  // Whether NumPy would take its table for each of the values alone: the
  // offset of each from the lowest bad value must fit the column's dtype.
  template <class Word>
  bool offsets_fit(const std::vector<Word>& words) const {
    if constexpr (std::is_same_v<Word, kernel::Wide>) {
      return false;
    } else {
      const char kind = dtype_.kind();
      const int width = static_cast<int>(sizeof(Word));
      kernel::Exact lo = 0, hi = 0;
      for (std::size_t k = 0; k < words.size(); ++k) {
        const kernel::Exact v = kernel::exact_of(kind, width, static_cast<std::uint64_t>(words[k]));
        lo = k == 0 ? v : std::min(lo, v);
        hi = k == 0 ? v : std::max(hi, v);
      }
      return kernel::table_offsets_fit(lo, hi, bad_lo_, bad_hi_, kernel::int_limits(kind, width));
    }
  }

  // np.all of the verdicts, read where NumPy left them (an array of
  // booleans of its own).
  bool all_true(const py::object& verdicts) const {
    const auto* a = py::detail::array_proxy(verdicts.ptr());
    if (!py::isinstance<py::array>(verdicts) || a->nd != 1 ||
        py::reinterpret_borrow<py::array>(verdicts).dtype().kind() != 'b')
      return truth(np_.attr("all")(verdicts));
    for (std::ptrdiff_t k = 0; k < a->dimensions[0]; ++k)
      if (a->data[k * a->strides[0]] == 0) return false;
    return true;
  }

  // Each value alone, in order, until one fails.
  template <class Word>
  bool each(const std::vector<Word>& words) {
    for (const Word& bits : words) {
      std::memcpy(one_.mutable_data(), &bits, sizeof bits);
      const py::object value = py::reinterpret_steal<py::object>(PySequence_GetItem(one_.ptr(), 0));
      if (!value) throw py::error_already_set();
      const bool verdict = truth(isin_(value, std_bad_list()));
      read_again();
      if (!verdict) return false;
    }
    return true;
  }

  void read_again() {
    const auto* a = py::detail::array_proxy(x_.ptr());
    if (a->nd != c_.ndim || a->dimensions[0] != c_.size || (a->nd == 2 && a->dimensions[1] != 1) ||
        a->descr != descr_.ptr())
      raise_resized();
    c_.data = a->data;
    c_.stride = a->strides[0];
  }

  // The bad values as a list, made at the first asking that needs it.
  const py::list& std_bad_list() {
    if (!std_bad_) {
      std_bad_ = py::list();
      for (const py::object& v : std_bad_values_) std_bad_.append(v);
    }
    return std_bad_;
  }

  // np.asarray(std_bad) for ints that int_marker read, made here (in bad_)
  // from the values read: NumPy makes an array of Python ints in the
  // promotion of each one's own dtype, int64 when it fits, else uint64 (or
  // objects past that), and int64 with uint64 promote to float64. Those of
  // int64 alone or of uint64 alone are made here; false for any others.
  bool ints_array(const KeptBad& kept) {
    using Kind = MarkerNumber::Kind;
    if (!kept.all_ints || kept.ints.empty()) return false;
    const Kind kind = kept.ints.front().kind;
    if (kind != Kind::kInt && kind != Kind::kHighInt) return false;
    for (const MarkerNumber& m : kept.ints)
      if (m.kind != kind) return false;
    const auto n = static_cast<py::ssize_t>(kept.ints.size());
    if (kind == Kind::kInt) {
      py::array_t<std::int64_t> a(n);
      std::int64_t* out = a.mutable_data();
      for (py::ssize_t k = 0; k < n; ++k) out[k] = kept.ints[static_cast<std::size_t>(k)].i;
      bad_ = a;
    } else {
      py::array_t<std::uint64_t> a(n);
      std::uint64_t* out = a.mutable_data();
      for (py::ssize_t k = 0; k < n; ++k) out[k] = kept.ints[static_cast<std::size_t>(k)].u;
      bad_ = a;
    }
    signed_ints_ = kind == Kind::kInt;
    return true;
  }

  // The bad values that ints_array made, cast to the common dtype found
  // here (as NumPy's astype casts an integer: exactly to a wider integer or
  // a long double, to the nearest double), sorted and each kept once.
  void sort_here() {
    const auto array = py::reinterpret_borrow<py::array>(bad_);
    const auto n = static_cast<std::size_t>(array.shape(0));
    auto sort_into = [&](auto& values) {
      using C = typename std::decay_t<decltype(values)>::value_type;
      values.resize(n);
      if (signed_ints_) {
        const auto* in = static_cast<const std::int64_t*>(array.data());
        for (std::size_t k = 0; k < n; ++k) values[k] = static_cast<C>(in[k]);
      } else {
        const auto* in = static_cast<const std::uint64_t*>(array.data());
        for (std::size_t k = 0; k < n; ++k) values[k] = static_cast<C>(in[k]);
      }
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      sorted_ = values.data();
      sorted_count_ = values.size();
    };
    switch (found_here_) {
      case Common::none: return;
      case Common::dbl: return sort_into(sorted_dbl_);
      case Common::extended: return sort_into(sorted_extended_);
      case Common::u64: return sort_into(sorted_u64_);
      case Common::i64: return sort_into(sorted_i64_);
    }
  }

  py::object x_;
  Column& c_;
  // Held, so that no other dtype takes its address.
  py::object descr_;
  const std::vector<py::object>& std_bad_values_;
  py::dtype dtype_;
  py::array one_;
  py::list std_bad_{py::reinterpret_steal<py::list>(py::handle())};
  py::object np_, isin_, bad_, common_, bad_common_, last_;
  bool integers_ = false;
  Way way_ = Way::compare;
  Common found_here_ = Common::none;
  kernel::Exact bad_lo_ = 0, bad_hi_ = 0;
  bool signed_ints_ = false;
  // The sorted bad values all_found reads (as the common dtype's C type):
  // NumPy's sorted array, or those sorted here.
  const void* sorted_ = nullptr;
  std::size_t sorted_count_ = 0;
  std::vector<double> sorted_dbl_;
  std::vector<long double> sorted_extended_;
  std::vector<std::uint64_t> sorted_u64_;
  std::vector<std::int64_t> sorted_i64_;
};

// The NaN path of a column of booleans or numbers of any width, each
// distinct value's verdict asked of NumPy (kernel::all_nan_or_asked).
bool scan_asked(const py::object& x, Column c, const KeptBad& kept) {
  using kernel::NanOf;
  AskNumpy ask(x, c, kept);
  auto run = [&](auto word, auto nan) {
    using W = decltype(word);
    constexpr NanOf N = decltype(nan)::value;
    return c.swapped ? kernel::all_nan_or_asked<W, N, true>(c, ask) : kernel::all_nan_or_asked<W, N, false>(c, ask);
  };
  using None = std::integral_constant<NanOf, NanOf::none>;
  if (c.kind == 'f') {
    switch (c.itemsize) {
      case 2: return run(std::uint16_t{}, std::integral_constant<NanOf, NanOf::half>{});
      case 4: return run(std::uint32_t{}, std::integral_constant<NanOf, NanOf::single>{});
      case 8: return run(std::uint64_t{}, std::integral_constant<NanOf, NanOf::dbl>{});
      default: return run(kernel::Wide{}, std::integral_constant<NanOf, NanOf::extended>{});
    }
  }
  switch (c.itemsize) {
    case 1: return run(std::uint8_t{}, None{});
    case 2: return run(std::uint16_t{}, None{});
    case 4: return run(std::uint32_t{}, None{});
    default: return run(std::uint64_t{}, None{});
  }
}

// The widths scan_asked reads: a float of 16 bytes is a long double, read
// as this machine's.
bool asked_width(const Column& c) {
  switch (c.itemsize) {
    case 1: return c.kind != 'f';
    case 2: case 4: case 8: return true;
    case 16: return c.kind == 'f' && sizeof(long double) == 16;
    default: return false;
  }
}

PyObject* object_at(const Column& c, std::ptrdiff_t k) {
  PyObject* o;
  std::memcpy(&o, c.data + c.stride * k, sizeof(PyObject*));
  return o ? o : Py_None;
}

// Whether this NumPy converts an array of one entry to a number with no
// warning: NumPy 1.25 deprecates the conversion of an array of one or more
// dimensions (a DeprecationWarning at each).
bool rows_convert_quietly() {
  static const bool quiet = [] {
    const std::string version = py::str(py::module_::import("numpy").attr("__version__"));
    int major = 0, minor = 0;
    return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && (major < 1 || (major == 1 && minor < 25));
  }();
  return quiet;
}

py::object np_bool(bool value) { return globals("np").attr("bool_")(value); }

bool signalling(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return kernels::is_signalling_double(bits);
}

// np.all(np.isin(x, std_bad)) over an object column: texts and None equal
// no number; other objects are left to NumPy (returns false then), and so
// is a column holding a float whose comparison NumPy reports (a signalling
// NaN, kernels/signalling_nan.hpp) when there is a bad value to meet.
bool scan_objects_plain(const Column& c, const std::vector<Num>& bad, bool& result) {
  // An int object meets a float bad value through the interpreter's exact
  // comparison, which a double cannot give beyond 2**53: NumPy decides those.
  const bool float_bad = !bad.empty() && !bad.front().is_int;
  const kernel::NumSet bad_set(bad);
  bool all = true;
  for (std::ptrdiff_t k = 0; k < c.size; ++k) {
    PyObject* o = object_at(c, k);
    Num n;
    if (exact_number(o, n)) {
      if (!n.is_int && std::isnan(n.d) && !bad.empty() && signalling(n.d)) return false;
      if (float_bad && n.is_int && (n.i > kernels::kExactIntLimit || n.i < -kernels::kExactIntLimit)) return false;
      if (all && !bad_set.contains(n)) all = false;
    } else if (PyUnicode_CheckExact(o) || o == Py_None) {
      all = false;
    } else {
      return false;
    }
  }
  result = all;
  return true;
}

// How NumPy's membership test of one text meets plain numbers (NumPy 1.24.4
// and 1.26.4 alike, as for AskNumpy): with no number nothing is compared;
// fewer than ten are compared one by one, and a text equals no number, but
// each comparison warns on NumPy 1.24 (FutureWarning, "elementwise
// comparison failed"), so those texts are NumPy's to test; ten or more are
// sorted together with the text in their common dtype, a text one, so that
// the text is found when it is a number's own text. Integers (with or
// without booleans among them) are written as str(i) writes them; booleans
// alone as True and False, floats as NumPy writes them: those texts are
// left to NumPy.
enum class TextAmongNumbers { never, decimal, asked };

TextAmongNumbers text_among_numbers(const std::vector<py::object>& std_bad) {
  if (std_bad.empty()) return TextAmongNumbers::never;
  if (std_bad.size() < 10) return TextAmongNumbers::asked;
  bool any_int = false;
  for (const py::object& v : std_bad) {
    if (PyFloat_CheckExact(v.ptr())) return TextAmongNumbers::asked;
    any_int = any_int || !PyBool_Check(v.ptr());
  }
  return any_int ? TextAmongNumbers::decimal : TextAmongNumbers::asked;
}

// The int64 whose str() the text is, or false (such a text is ASCII, held
// a byte a character).
bool decimal_text(PyObject* text, std::int64_t& out) {
  if (PyUnicode_KIND(text) != PyUnicode_1BYTE_KIND) return false;
  return kernel::int64_of_decimal(static_cast<const unsigned char*>(PyUnicode_DATA(text)),
                                  static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)), out);
}

// The NaN path value by value: float(v) for every value, in order (its errors
// are the caller's), NaN passes, any other value must be one of `bad`.
// Numbers and texts against numeric bad values are decided here (a text
// against fewer than ten numbers, ten or more floats, or booleans alone,
// asked of NumPy), other values by NumPy's own membership test, each of
// them asked even once the answer is known: asking about a later value may
// raise (NumPy refuses a Python int past int64 beside a negative bad
// value), or run a bad value's code that raises. Only a column of one
// native number dtype against bad values that run no code (`stop_early`) is
// asked no more once a value failed: every asking there is the same
// conversion, which cannot raise after one that did not.
class NanPath {
 public:
  NanPath(const std::vector<py::object>& std_bad, bool numeric, const std::vector<Num>& bad, bool stop_early)
      : numeric_(numeric), stop_early_(stop_early), bad_(bad),
        texts_(numeric ? text_among_numbers(std_bad) : TextAmongNumbers::never) {
    for (const py::object& v : std_bad) std_bad_list_.append(v);
    isin_ = globals("np").attr("isin");
  }

  void visit(PyObject* v) {
    Num n;
    if (exact_number(v, n)) {
      if (!n.is_int && std::isnan(n.d)) return;
      if (numeric_) {
        if (all_ && !bad_.contains(n)) all_ = false;
        return;
      }
    } else {
      PyObject* f = PyNumber_Float(v);
      if (!f) throw py::error_already_set();
      double d = PyFloat_AS_DOUBLE(f);
      Py_DECREF(f);
      if (std::isnan(d)) return;
      if (numeric_ && PyUnicode_CheckExact(v) && texts_ != TextAmongNumbers::asked) {
        std::int64_t i = 0;
        if (all_ && !(texts_ == TextAmongNumbers::decimal && decimal_text(v, i) && bad_.contains(Num::of_int(i))))
          all_ = false;
        return;
      }
    }
    if (!all_ && stop_early_) return;
    py::handle value(v);
    if (!truth(isin_(value, std_bad_list_))) all_ = false;
  }

  bool result() const { return all_; }

 private:
  bool numeric_;
  bool stop_early_;
  kernel::NumSet bad_;
  TextAmongNumbers texts_;
  py::list std_bad_list_;
  py::object isin_;
  bool all_ = true;
};

}  // namespace

py::object is_all_missing(const py::object& x, const py::object& bad_vals) {
  py::object np = globals("np");
  py::object isnan = np.attr("isnan");
  py::object bad = bad_vals;
  KeptBad kept;
  try {
    kept = without_nan(bad, isnan);
  } catch (py::error_already_set&) {
    // A single bad value, or one that NumPy cannot test for NaN: taken as a
    // one-element list, and this time a failure is the caller's.
    py::list wrapped;
    wrapped.append(bad_vals);
    bad = wrapped;
    kept = without_nan(bad, isnan);
  }
  const std::vector<py::object>& std_bad = kept.values;
  const size_t n_bad = py::len(bad);
  if (assertions_on()) ql::py_assert(n_bad <= std_bad.size() + 1);
  const bool test_nan = std_bad.size() < n_bad;

  std::vector<Num> bad_nums;
  const bool numeric = numeric_set(kept, bad_nums);
  Column c;
  const bool column = as_column(x, c);

  bool floats_result;
  if (!test_nan) {
    if (numeric && column) {
      if (scan_floats(c, bad_nums, false, floats_result)) return np_bool(floats_result);
      if (c.kind != 'O') {
        if (scanned_as_numbers(c)) return np_bool(scan_typed(c, bad_nums, false));
      } else {
        bool result;
        if (scan_objects_plain(c, bad_nums, result)) return np_bool(result);
      }
    }
    py::list std_bad_list;
    for (const py::object& v : std_bad) std_bad_list.append(v);
    // Held: NumPy compares the column's objects without holding them.
    const EntriesHeld held = entries_held(x);
    return np.attr("all")(np.attr("isin")(held.values(), std_bad_list));
  }

  // The values of a matrix are its rows, arrays of one entry, which float()
  // and NumPy's membership test read as that entry; before NumPy 1.25 with
  // no warning. An object matrix's rows stay NumPy's to read.
  const bool entries = column && (c.ndim == 1 || (c.kind != 'O' && c.plain && rows_convert_quietly()));
  if (entries && c.plain && numeric && scan_floats(c, bad_nums, true, floats_result)) return np_bool(floats_result);
  if (entries && c.kind != 'O' && c.plain && numeric && scanned_as_numbers(c))
    return np_bool(scan_typed(c, bad_nums, true));
  const bool no_code = plain_numbers(std_bad);
  if (entries && c.kind != 'O' && c.plain && asked_width(c) && no_code) return np_bool(scan_asked(x, c, kept));
  const char kind = py::isinstance<py::array>(x) ? py::reinterpret_borrow<py::array>(x).dtype().kind() : 'O';
  const bool native_numbers = is_exact_ndarray(x) && std::string_view("biufc").find(kind) != std::string_view::npos;
  NanPath path(std_bad, numeric, bad_nums, native_numbers && no_code);
  if (entries && c.kind == 'O') {
    // A value's own __float__ may replace it in the column, or resize the
    // column: each is read, and held, where the column then holds it.
    const LiveObjects values(x);
    for (std::ptrdiff_t k = 0; k < values.rows(); ++k) path.visit(values.held(k).ptr());
  } else {
    for (py::handle v : x) path.visit(v.ptr());
  }
  return np_bool(path.result());
}

}  // namespace ql::exportable
