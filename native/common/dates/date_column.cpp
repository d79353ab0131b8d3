/*
 * Reads a date column into nanosecond instants and derives stage values from them: calendar
 * fields, seconds, timestamps and date-times. read_date_column first takes the markers as they
 * stand, then tries a native read of a 1-D object or fixed-width text array. Any entry the native
 * read cannot judge sends the whole column to pandas.to_datetime, with marker entries first set to
 * None. The resulting DateColumn holds either naive nanoseconds in ns, with kNaT for missing rows,
 * or pandas' converted object. date_stage_result, write_naive_objects and
 * naive_stages_not_constant work from that column: the naive path computes values itself, the
 * other asks pandas.
 */
#include "common/dates/date_column.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/pyinterop.hpp"
#include "kernels/column_view.hpp"
#include "kernels/date_fields_memo.hpp"
#include "kernels/date_parse.hpp"

namespace ql::dates {

namespace {

using kernels::kNaT;

// Missing-value markers that are texts, as code points, for comparing with
// texts of any width without making Python objects.
struct MarkerTexts {
  // Only markers that are str land here. Other markers are never matched natively; their columns
  // reach pandas, where is_marker compares them.
  std::vector<std::u32string> texts;
  // True whenever markers is not None, even if none of them is a text.
  bool any = false;  // markers were given at all
};

// None gives no texts. Any other object must be iterable, and non-text items are skipped.
MarkerTexts marker_texts(py::handle markers) {
  MarkerTexts mk;
  if (markers.is_none()) return mk;
  mk.any = true;
  for (py::handle item : markers) {
    if (!PyUnicode_Check(item.ptr())) continue;
    const Py_ssize_t len = PyUnicode_GET_LENGTH(item.ptr());
    std::u32string text(static_cast<size_t>(len), U'\0');
    // Code points are copied now, so matching a row later needs no Python call.
    for (Py_ssize_t i = 0; i < len; ++i) text[static_cast<size_t>(i)] = PyUnicode_READ_CHAR(item.ptr(), i);
    mk.texts.push_back(std::move(text));
  }
  return mk;
}

template <class Ch>
bool equals_text(const Ch* s, size_t n, const std::u32string& t) {
  if (t.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<char32_t>(s[i]) != t[i]) return false;
  return true;
}

// The texts pandas reads as the missing date-time.
template <class Ch>
bool is_nat_text(const Ch* s, size_t n) {
  static const char* const kNatTexts[] = {"NaT", "nat", "NAT", "nan", "NaN", "NAN"};
  // Only these six three-letter spellings count. "Nat" and "none" fall through to pandas.
  if (n != 3) return false;
  for (const char* t : kNatTexts) {
    if (static_cast<char32_t>(s[0]) == static_cast<unsigned char>(t[0]) &&
        static_cast<char32_t>(s[1]) == static_cast<unsigned char>(t[1]) &&
        static_cast<char32_t>(s[2]) == static_cast<unsigned char>(t[2]))
      return true;
  }
  return false;
}

// One text to nanoseconds (kNaT for a missing one); false when pandas must judge it.
template <class Ch>
bool text_instant(const Ch* s, size_t n, const MarkerTexts& mk, int64_t& ns) {
  if (n == 0) {
    ns = kNaT;
    return true;
  }
  for (const std::u32string& t : mk.texts) {
    if (equals_text(s, n, t)) {
      ns = kNaT;
      return true;
    }
  }
  if (kernels::parse_date_text(s, n, ns)) return true;
  if (is_nat_text(s, n)) {
    ns = kNaT;
    return true;
  }
  return false;
}

// Entries that are None, the pandas.NaT object or a NaN float are missing, and a str is read as
// text. Anything else, such as a datetime or an int, returns false so pandas reads the whole
// column.
bool read_object_column(const py::array& a, const MarkerTexts& mk, DateColumn& col) {
  const Py_ssize_t n = a.shape(0);
  const Py_ssize_t stride = a.strides(0);
  const char* base = static_cast<const char*>(a.data());
  // Compared by identity below: only the pandas.NaT object itself counts, not an equal value.
  PyObject* nat = py::module_::import("pandas").attr("NaT").ptr();
  col.ns.resize(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* e = kernels::load<PyObject*>(base + i * stride);
    int64_t v = kNaT;
    // A null slot is not judged here but left to pandas.
    if (e == nullptr) return false;
    if (e == Py_None || e == nat) {
      v = kNaT;
    } else if (PyUnicode_Check(e)) {
      const size_t len = static_cast<size_t>(PyUnicode_GET_LENGTH(e));
      const void* data = PyUnicode_DATA(e);
      bool ok = false;
      // The text is read in its stored width, without making a copy.
      switch (PyUnicode_KIND(e)) {
        case PyUnicode_1BYTE_KIND: ok = text_instant(static_cast<const Py_UCS1*>(data), len, mk, v); break;
        case PyUnicode_2BYTE_KIND: ok = text_instant(static_cast<const Py_UCS2*>(data), len, mk, v); break;
        default: ok = text_instant(static_cast<const Py_UCS4*>(data), len, mk, v); break;
      }
      if (!ok) return false;
    } else if (PyFloat_Check(e) && std::isnan(PyFloat_AS_DOUBLE(e))) {
      v = kNaT;
    } else {
      return false;
    }
    col.ns[static_cast<size_t>(i)] = v;
  }
  return true;
}

bool read_unicode_column(const py::array& a, const MarkerTexts& mk, DateColumn& col) {
  const Py_ssize_t n = a.shape(0);
  const Py_ssize_t stride = a.strides(0);
  // NumPy stores 4 bytes per code point; for example, '<U10' has itemsize 40, giving width 10.
  const size_t width = static_cast<size_t>(a.itemsize()) / 4;
  const char* base = static_cast<const char*>(a.data());
  // Aligned code points are read in place; others through a copy.
  const bool aligned = kernels::aligned_for<char32_t>(base, stride);
  // The copy buffer is allocated only when rows are not aligned for char32_t.
  std::u32string buf(aligned ? 0 : width, U'\0');
  col.ns.resize(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const char32_t* text;
    if (aligned) {
      text = reinterpret_cast<const char32_t*>(base + i * stride);
    } else {
      std::memcpy(&buf[0], base + i * stride, width * 4);
      text = buf.data();
    }
    size_t len = width;
    while (len > 0 && text[len - 1] == U'\0') --len;  // NumPy's fixed-width texts end at their padding
    int64_t v = kNaT;
    // An entry of all padding trims to length 0 and reads as missing.
    if (!text_instant(text, len, mk, v)) return false;
    col.ns[static_cast<size_t>(i)] = v;
  }
  return true;
}

bool read_native(const py::array& a, const MarkerTexts& mk, DateColumn& col) {
  const py::dtype dt = a.dtype();
  const char kind = dt.kind();
  bool ok = false;
  // Only object and unicode columns are read natively. datetime64, numeric and byte columns return
  // false and go to pandas, as does '<U0', whose width would be zero.
  if (kind == 'O') {
    ok = read_object_column(a, mk, col);
  } else if (kind == 'U' && dt.itemsize() > 0) {
    // A byte-swapped column's texts are read from its copy in native order.
    ok = read_unicode_column(native_byte_order(a), mk, col);
  }
  if (!ok) {
    // Partial instants are dropped, so a column pandas then converts to a non-naive result carries
    // an empty ns.
    col.ns.clear();
    return false;
  }
  col.naive = true;
  for (int64_t v : col.ns)
    if (v == kNaT) {
      col.any_missing = true;
      break;
    }
  return true;
}

// Whether a column entry equals one of the markers; errors of odd entries'
// comparisons count as not equal, pandas then judges the entry itself.
bool is_marker(py::handle e, py::handle markers) {
  for (py::handle m : markers) {
    if (PyFloat_Check(m.ptr()) && std::isnan(PyFloat_AS_DOUBLE(m.ptr()))) continue;
    const int r = PyObject_RichCompareBool(e.ptr(), m.ptr(), Py_EQ);
    if (r == 1) return true;
    if (r < 0) {
      if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
      PyErr_Clear();
    }
  }
  return false;
}

// The column with its marker entries set to None, or the column as it was
// when it holds none. The comparisons run the entries' (and the markers')
// own code, which may resize the array the column lies in: what is handed
// back is a copy made before they ran, never the column itself.
py::object without_markers(py::handle x, py::handle markers) {
  // Lists, Series and arrays that are not 1-D come back untouched, so markers are not applied to
  // them here.
  if (markers.is_none() || !py::isinstance<py::array>(x)) return py::reinterpret_borrow<py::object>(x);
  py::array a = py::reinterpret_borrow<py::array>(x);
  if (a.ndim() != 1) return py::reinterpret_borrow<py::object>(x);
  py::module_ np = py::module_::import("numpy");
  // This copy, taken before any comparison runs, is what gets returned when no entry matched.
  py::object unchanged = a.attr("copy")();
  // An object copy, so that None can be stored into any row, whatever the column's dtype.
  py::array copy = np.attr("array")(a, py::arg("dtype") = py::dtype("O"));
  const Py_ssize_t n = copy.shape(0);
  bool found = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject** slot = static_cast<PyObject**>(copy.mutable_data(i));
    py::object e = py::reinterpret_borrow<py::object>(*slot);
    if (is_marker(e, markers)) {
      slot = static_cast<PyObject**>(copy.mutable_data(i));
      Py_INCREF(Py_None);
      // The old entry is released after None is stored; e still holds its own reference until the
      // end of this step.
      Py_SETREF(*slot, Py_None);
      found = true;
    }
  }
  return found ? py::object(copy) : unchanged;
}

void read_with_pandas(py::handle x, py::handle markers, DateColumn& col) {
  py::module_ pd = py::module_::import("pandas");
  // Whether the result counts as naive is decided by type, time zone and unit.
  py::object conv = pd.attr("to_datetime")(native_byte_order(without_markers(x, markers)));
  // Naive means a DatetimeIndex with no time zone in nanoseconds. A tz-aware index, another unit,
  // or a Series or scalar result is kept whole for library_result.
  const bool naive = py::isinstance(conv, pd.attr("DatetimeIndex")) && conv.attr("tz").is_none() &&
                     py::object(conv.attr("dtype")).equal(py::dtype("M8[ns]"));
  if (!naive) {
    col.converted = conv;
    return;
  }
  // asi8 is pandas' int64 view of the instants, with missing rows holding kNaT.
  py::array_t<int64_t> asi8 = py::array_t<int64_t>::ensure(conv.attr("asi8"));
  if (!asi8) throw py::error_already_set();
  // The instants of the column given, as pandas shares them: its buffer may
  // sit at any address (flags.aligned False).
  const kernels::Column<int64_t> r(asi8.data(), asi8.strides(0), static_cast<size_t>(asi8.shape(0)));
  col.ns.resize(r.size);
  for (size_t i = 0; i < r.size; ++i) {
    col.ns[i] = r[i];
    if (col.ns[i] == kNaT) col.any_missing = true;
  }
  col.naive = true;
}

// Callers pass only field stages here, so the default stands for Minute alone.
kernels::DateField field_of(DateStage stage) {
  switch (stage) {
    case DateStage::Day: return kernels::DateField::Day;
    case DateStage::Hour: return kernels::DateField::Hour;
    case DateStage::DayOfWeek: return kernels::DateField::DayOfWeek;
    case DateStage::DayOfYear: return kernels::DateField::DayOfYear;
    case DateStage::Week: return kernels::DateField::Week;
    case DateStage::Month: return kernels::DateField::Month;
    case DateStage::Year: return kernels::DateField::Year;
    case DateStage::Second: return kernels::DateField::Second;
    default: return kernels::DateField::Minute;
  }
}

// The pandas attribute read by library_result for each field stage.
const char* field_name(DateStage stage) {
  switch (stage) {
    case DateStage::Day: return "day";
    case DateStage::Hour: return "hour";
    case DateStage::DayOfWeek: return "dayofweek";
    case DateStage::DayOfYear: return "dayofyear";
    case DateStage::Week: return "week";
    case DateStage::Month: return "month";
    case DateStage::Year: return "year";
    case DateStage::Second: return "second";
    default: return "minute";
  }
}

// Relies on the nine field stages, Day through Minute, coming before every other stage in
// DateStage's order.
bool is_field(DateStage stage) { return static_cast<int>(stage) <= static_cast<int>(DateStage::Minute); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// For example, 1500000000 ns becomes 1.5 seconds.
double seconds_of(int64_t ns) {
  // pandas divides the integer view by the periods per second.
  return static_cast<double>(ns) / 1e9;
}

// Field stages give int64, or float64 with NaN when any row is missing; for example, days of
// [2020-03-05, NaT] give [5.0, nan]. Float stages put NaN in missing rows. Timestamp stages keep
// kNaT as its integer, and Datetime copies the bits into M8[ns], where kNaT reads as NaT.
py::object naive_result(const DateColumn& col, DateStage stage) {
  const Py_ssize_t n = static_cast<Py_ssize_t>(col.ns.size());
  const int64_t* ns = col.ns.data();
  if (is_field(stage)) {
    const kernels::DateField f = field_of(stage);
    if (col.any_missing) {
      py::array_t<double> out(n);
      double* o = out.mutable_data();
      for (Py_ssize_t i = 0; i < n; ++i)
        o[i] = ns[i] == kNaT ? kNaN : static_cast<double>(kernels::date_field(kernels::civil_parts(ns[i]), f));
      return std::move(out);
    }
    py::array_t<int64_t> out(n);
    int64_t* o = out.mutable_data();
    for (Py_ssize_t i = 0; i < n; ++i) o[i] = kernels::date_field(kernels::civil_parts(ns[i]), f);
    return std::move(out);
  }
  switch (stage) {
    case DateStage::ToSeconds: {
      py::array_t<double> out(n);
      double* o = out.mutable_data();
      for (Py_ssize_t i = 0; i < n; ++i) o[i] = ns[i] == kNaT ? kNaN : seconds_of(ns[i]);
      return std::move(out);
    }
    case DateStage::FloatTimestamp32: {
      py::array_t<float> out(n);
      float* o = out.mutable_data();
      for (Py_ssize_t i = 0; i < n; ++i)
        o[i] = ns[i] == kNaT ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(seconds_of(ns[i]));
      return std::move(out);
    }
    case DateStage::ToFloatTimestamp:
    case DateStage::FloatTimestamp: {
      py::array_t<double> out(n);
      double* o = out.mutable_data();
      for (Py_ssize_t i = 0; i < n; ++i) o[i] = ns[i] == kNaT ? kNaN : static_cast<double>(ns[i]);
      return std::move(out);
    }
    case DateStage::ToTimestamp:
    case DateStage::Timestamp: {
      py::array_t<int64_t> out(n);
      // memcpy is skipped for an empty column, whose vector may have no buffer.
      if (n > 0) std::memcpy(out.mutable_data(), ns, static_cast<size_t>(n) * sizeof(int64_t));
      return std::move(out);
    }
    default: {  // Datetime
      py::array out(py::dtype("M8[ns]"), std::vector<Py_ssize_t>{n});
      if (n > 0) std::memcpy(out.mutable_data(), ns, static_cast<size_t>(n) * sizeof(int64_t));
      return std::move(out);
    }
  }
}

// pandas' own answer for a column pandas converted to something other than
// naive nanoseconds (a time zone, or an index of objects).
py::object library_result(const DateColumn& col, DateStage stage) {
  py::module_ np = py::module_::import("numpy");
  const py::object& c = col.converted;
  py::object epoch = py::module_::import("datetime").attr("datetime")(1970, 1, 1);
  auto float_mended = [&](py::object values) {
    // A missing date is NaN here, not the float of the integer view's marker.
    return np.attr("where")(np.attr("asarray")(c.attr("isna")()), np.attr("nan"), values);
  };
  if (stage == DateStage::Week) {
    py::object week = c.attr("isocalendar")().attr("week");
    // isocalendar's week is a nullable integer, so missing rows force float64 with NaN; otherwise
    // the result is int64.
    if (truth(week.attr("isna")().attr("any")()))
      return week.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = np.attr("nan"));
    return week.attr("to_numpy")(py::arg("dtype") = "int64");
  }
  if (is_field(stage)) return np.attr("asarray")(c.attr(field_name(stage)));
  switch (stage) {
    case DateStage::ToSeconds: return np.attr("asarray")((c - epoch).attr("total_seconds")());
    case DateStage::FloatTimestamp32:
      return np.attr("asarray")((c - epoch).attr("total_seconds")()).attr("astype")(np.attr("float32"));
    // float_mended is needed because the integer view marks a missing date with the int64 minimum,
    // which would otherwise cast to a huge negative float.
    case DateStage::ToFloatTimestamp: return float_mended(c.attr("values").attr("astype")(py::module_::import("builtins").attr("float")));
    case DateStage::FloatTimestamp: return float_mended(c.attr("asi8").attr("astype")(py::module_::import("builtins").attr("float")));
    case DateStage::ToTimestamp: return c.attr("values").attr("astype")(np.attr("int64"));
    case DateStage::Timestamp: return c.attr("asi8");
    // Datetime hands back the converted object itself.
    default: return c;
  }
}

}  // namespace

py::object markers_now(py::handle markers) {
  // A list goes through list_copy; any other object, such as a tuple or None, is used as it is.
  if (PyList_Check(markers.ptr())) return list_copy(markers);
  return py::reinterpret_borrow<py::object>(markers);
}

DateColumn read_date_column(py::handle x, py::handle given_markers) {
  DateColumn col;
  // The markers as the list stands now: an entry's comparison with one of
  // them may change the caller's list.
  const py::object markers = markers_now(given_markers);
  const MarkerTexts mk = marker_texts(markers);
  if (py::isinstance<py::array>(x)) {
    py::array a = py::reinterpret_borrow<py::array>(x);
    // Declined native reads, and arrays that are not 1-D, fall through to the pandas path.
    if (a.ndim() == 1 && read_native(a, mk, col)) return col;
  }
  read_with_pandas(x, markers, col);
  return col;
}

py::object date_stage_result(const DateColumn& col, DateStage stage) {
  return col.naive ? naive_result(col, stage) : library_result(col, stage);
}

// Writes each result value into the object table at out[i * stride]; with rows 3 and stride 4 that
// is out[0], out[4] and out[8]. Any old reference is released, and null slots are allowed.
void write_result_objects(py::handle result, size_t rows, PyObject** out, Py_ssize_t stride) {
  py::module_ np = py::module_::import("numpy");
  // subok keeps array subclasses, and the cast to object boxes each value as a Python object.
  py::array values =
      np.attr("array")(result, py::arg("copy") = false, py::arg("subok") = true).attr("astype")(py::dtype("O"));
  // A result that is not 1-D, or whose length differs from rows, is refused before anything is
  // written.
  if (values.ndim() != 1 || values.shape(0) != static_cast<Py_ssize_t>(rows))
    raise(PyExc_ValueError, "all the input array dimensions except for the concatenation axis must match exactly");
  for (Py_ssize_t i = 0; i < values.shape(0); ++i) {
    PyObject* v = *static_cast<PyObject**>(values.mutable_data(i));
    Py_INCREF(v);
    Py_XSETREF(out[i * stride], v);
  }
}

namespace {

// Calendar parts repeat: one int (or float) object per small value serves every row.
class SmallNumbers {
 public:
  PyObject* integer(int64_t v) { return cached(ints_, v, false); }
  PyObject* real(int64_t v) { return cached(floats_, v, true); }

 private:
  static constexpr int64_t kSize = 4096;
  static PyObject* make(int64_t v, bool as_float) {
    PyObject* o = as_float ? PyFloat_FromDouble(static_cast<double>(v)) : PyLong_FromLongLong(v);
    if (!o) throw py::error_already_set();
    return o;
  }
  PyObject* cached(std::vector<py::object>& table, int64_t v, bool as_float) {
    if (v < 0 || v >= kSize) return make(v, as_float);
    if (table.empty()) table.resize(kSize);
    py::object& slot = table[static_cast<size_t>(v)];
    if (!slot) slot = py::reinterpret_steal<py::object>(make(v, as_float));
    // The caller receives its own reference, while the table keeps one more for later rows.
    return slot.inc_ref().ptr();
  }
  std::vector<py::object> ints_, floats_;
};

PyObject* checked(PyObject* o) {
  if (!o) throw py::error_already_set();
  return o;
}

}  // namespace

// Fills one object per row and stage: row i starts at out + i * row_stride, and stage k sits at
// offsets[k] within it. Missing rows get the kNaT integer for timestamps, None for Datetime and
// NaN otherwise.
void write_naive_objects(const DateColumn& col, const std::vector<DateStage>& stages,
                         const std::vector<Py_ssize_t>& offsets, PyObject** out, Py_ssize_t row_stride) {
  SmallNumbers small;
  kernels::DateFieldsMemo memo(col.ns.size());
  // One shared NaN and one shared kNaT object; each missing cell gets a new reference to them.
  const py::object nan = py::reinterpret_steal<py::object>(checked(PyFloat_FromDouble(kNaN)));
  const py::object nat_int = py::reinterpret_steal<py::object>(checked(PyLong_FromLongLong(kNaT)));
  bool need_parts = false;
  // Calendar parts are computed only when at least one field stage is requested.
  for (DateStage s : stages) need_parts = need_parts || is_field(s);
  const size_t n = col.ns.size();
  for (size_t i = 0; i < n; ++i) {
    PyObject** row = out + static_cast<Py_ssize_t>(i) * row_stride;
    const int64_t ns = col.ns[i];
    if (ns == kNaT) {
      for (size_t k = 0; k < stages.size(); ++k) {
        PyObject* v;
        switch (stages[k]) {
          case DateStage::ToTimestamp:
          case DateStage::Timestamp: v = nat_int.inc_ref().ptr(); break;
          case DateStage::Datetime: v = py::none().inc_ref().ptr(); break;  // NumPy's object of a missing date-time
          default: v = nan.inc_ref().ptr(); break;
        }
        Py_XSETREF(row[offsets[k]], v);
      }
      continue;
    }
    kernels::DateFields parts{};
    if (need_parts) parts = memo.of(ns);
    for (size_t k = 0; k < stages.size(); ++k) {
      const DateStage stage = stages[k];
      PyObject* v;
      if (is_field(stage)) {
        const int64_t f = parts.of(field_of(stage));
        // A column with a missing date is a float column in every row.
        v = col.any_missing ? small.real(f) : small.integer(f);
      } else {
        switch (stage) {
          case DateStage::ToSeconds: v = checked(PyFloat_FromDouble(seconds_of(ns))); break;
          case DateStage::FloatTimestamp32:
            // Rounded through float and back, so the value equals the float32 value the array path
            // produces.
            v = checked(PyFloat_FromDouble(static_cast<double>(static_cast<float>(seconds_of(ns)))));
            break;
          case DateStage::ToFloatTimestamp:
          case DateStage::FloatTimestamp: v = checked(PyFloat_FromDouble(static_cast<double>(ns))); break;
          // This default covers ToTimestamp, Timestamp and Datetime, each as integer nanoseconds.
          default: v = checked(PyLong_FromLongLong(ns)); break;  // timestamps, and date-times as NumPy casts them
        }
      }
      Py_XSETREF(row[offsets[k]], v);
    }
  }
}

// Returns false, meaning no answer, when any timestamp or Datetime stage is requested. Otherwise
// it flags each stage whose value varies across non-missing rows, compared as doubles; for
// example, days [5, 5, NaT] give 0 and days [5, 6] give 1.
bool naive_stages_not_constant(const DateColumn& col, const std::vector<DateStage>& stages,
                               std::vector<std::uint8_t>& not_constant) {
  bool need_parts = false;
  for (DateStage s : stages) {
    switch (s) {
      case DateStage::ToTimestamp:
      case DateStage::Timestamp:
      case DateStage::Datetime: return false;
      default: need_parts = need_parts || is_field(s);
    }
  }
  struct Seen {
    bool kept = false, differ = false;
    double first = 0;
  };
  std::vector<Seen> seen(stages.size());
  size_t open = stages.size();
  kernels::DateFieldsMemo memo(col.ns.size());
  // Scanning stops early once every stage has been seen to differ.
  for (size_t i = 0; i < col.ns.size() && open > 0; ++i) {
    const int64_t ns = col.ns[i];
    if (ns == kNaT) continue;  // NaN, left out as missing
    kernels::DateFields parts{};
    if (need_parts) parts = memo.of(ns);
    for (size_t k = 0; k < stages.size(); ++k) {
      Seen& s = seen[k];
      if (s.differ) continue;
      const DateStage stage = stages[k];
      double v;
      if (is_field(stage)) {
        v = static_cast<double>(parts.of(field_of(stage)));
      } else if (stage == DateStage::ToSeconds) {
        v = seconds_of(ns);
      } else if (stage == DateStage::FloatTimestamp32) {
        v = static_cast<double>(static_cast<float>(seconds_of(ns)));
      } else {
        v = static_cast<double>(ns);
      }
      if (!s.kept) {
        s.kept = true;
        s.first = v;
      } else if (v != s.first) {
        s.differ = true;
        --open;
      }
    }
  }
  not_constant.clear();
  // A stage with no present value at all, as in an empty or all-missing column, is flagged as not
  // constant.
  for (const Seen& s : seen) not_constant.push_back(!s.kept || s.differ);
  return true;
}

}  // namespace ql::dates

namespace ql::dates {

const char* stage_class_name(DateStage stage) {
  // Indexed by the stage's enum value, so the order must match DateStage's, with kDateStageCount
  // entries.
  static const char* const kNames[kDateStageCount] = {
      "DayExtractTransformer",         "HourExtractTransformer",          "DayOfWeekExtractTransformer",
      "DayOfYearExtractTransformer",   "WeekExtractTransformer",          "MonthExtractTransformer",
      "YearExtractTransformer",        "SecondExtractTransformer",        "MinuteExtractTransformer",
      "DateToSecondsTransformer",      "DateToFloatTimestampTransformer", "DateToTimestampTransformer",
      "TimestampExtractTransformer",   "FloatTimestampExtractTransformer", "DatetimeExtractTransformer",
      "FloatTimestampExtractTransformer32",
  };
  return kNames[static_cast<int>(stage)];
}

}  // namespace ql::dates
