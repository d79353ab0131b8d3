// Value-kind inference of one column (numpy_whatis) and the category
// collection built on it (numpy_get_categories).
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/interpreter_compat.hpp"
#include "common/interrupt.hpp"
#include "common/pyinterop.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/set_membership.hpp"
#include "utils/prep_kernels/text_access.hpp"
#include "utils/prep_kernels/unique_engine.hpp"

namespace ql::prep_kernels {

namespace {

// The kind words, in the order of the counting dictionaries.
enum Kind { kMissing, kCharStr, kDateStr, kDateDatetime, kIntStr, kFloatStr, kFloatNum, kFloatIntNum, kIntNum,
            kBoolean, kUnknown, kKinds };
constexpr std::array<const char*, kKinds> kKindWords = {"missing", "char_str", "date_str", "date_datetime", "int_str",
                                                       "float_str", "float_num", "float_int_num", "int_num",
                                                       "boolean", "Unknown"};

py::object wall_clock() { return py::module_::import("time").attr("time")(); }

py::object builtin(const char* name) { return py::module_::import("builtins").attr(name); }

// X[list(range(min(X.shape[0], 50)))] as text.
py::str head_text(const py::object& X) {
  py::object limit = builtin("min")(X.attr("shape")[py::int_(0)], 50);
  return py::str(X[py::list(builtin("range")(limit))]);
}

// Which of the four non-text tests a value's type passes: float, integer,
// boolean, date or time. They depend on the type only, so each type met in a
// call is examined once.
struct TypeTests {
  bool is_float = false, is_int = false, is_bool = false, is_date = false;
};

class TypeTestCache {
 public:
  const TypeTests& of(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    for (auto& e : entries_)
      if (e.first == t) return e.second;
    TypeTests r;
    r.is_float = PyFloat_Check(v);
    r.is_int = t == &PyLong_Type || instance(v, np_attr("integer")) || instance(v, cached("numbers", "Integral"));
    const std::string printed = py::str(reinterpret_cast<PyObject*>(t));
    r.is_bool = printed.find("bool") != std::string::npos || instance(v, np_attr("bool_"));
    std::string lower = printed;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.is_date = lower.find("date") != std::string::npos || lower.find("time") != std::string::npos ||
                instance(v, cached("datetime", "date")) || instance(v, pd_attr("Timestamp"));
    entries_.emplace_back(t, r);
    return entries_.back().second;
  }

 private:
  static bool instance(PyObject* v, PyObject* cls) {
    const int r = PyObject_IsInstance(v, cls);
    if (r < 0) throw py::error_already_set();
    return r == 1;
  }
  std::vector<std::pair<PyTypeObject*, TypeTests>> entries_;
};

// What the scan needs to know of a text value.
struct TextFacts {
  bool marker_like = false;  // "" or one character that is neither letter nor digit
  bool int_like = false;     // isint(elt) and no "."
  bool float_like = false;   // isfloat(elt) and a "."
};

TextFacts text_facts_of(PyObject* s) {
  TextFacts f;
  if (compat::text_ready(s) < 0) throw py::error_already_set();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  f.marker_like = n == 0 || (n == 1 && !Py_UNICODE_ISALNUM(PyUnicode_READ_CHAR(s, 0)));
  const bool dot = has_dot_of(s);
  py::object value = py::reinterpret_borrow<py::object>(s);
  f.int_like = !dot && isint(value);
  f.float_like = dot && isfloat(value);
  return f;
}

// The same for an entry of a NumPy text array (code points, zero padded).
TextFacts text_facts_of_ucs4(const std::uint32_t* p, size_t width) {
  size_t n = width;
  while (n > 0 && p[n - 1] == 0) --n;
  TextFacts f;
  f.marker_like = n == 0 || (n == 1 && !Py_UNICODE_ISALNUM(p[0]));
  const bool dot = text::has_dot(p, n);
  auto decide = [&](text::Verdict v, bool as_int) {
    if (v != text::Verdict::Undecided) return v == text::Verdict::Yes;
    py::object s = py::reinterpret_steal<py::object>(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, p, static_cast<Py_ssize_t>(n)));
    if (!s) throw py::error_already_set();
    return as_int ? isint(s) : isfloat(s);
  };
  f.int_like = !dot && decide(text::int_text(p, n), true);
  f.float_like = dot && decide(text::float_text(p, n), false);
  return f;
}

py::list single_list(const py::handle& value) {
  py::list l;
  l.append(value);
  return l;
}

// Appends through the container's own `append`; a container without one
// (the shared marker tuple) is left as it is.
void append_marker(const py::object& refs, const py::object& marker) {
  PyObject* append = PyObject_GetAttrString(refs.ptr(), "append");
  if (!append) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return;
  }
  py::object fn = py::reinterpret_steal<py::object>(append);
  fn(marker);
}

// Distinct values and counts of X, restricted to the kept entries.
std::pair<py::object, py::object> distinct_counts(const py::object& X, const std::vector<std::uint8_t>* keep) {
  View v;
  if (view_of(X, v) && v.ndim == 1) {
    UniqueRequest req;
    req.counts = true;
    distinct::Groups g;
    std::vector<std::int64_t> taken;
    py::object error;
    if (unique_native(v, keep, req, g, taken, error) == UniqueOutcome::Done) {
      py::tuple t = assemble_unique(X, g, taken, req);
      return {t[0], t[1]};
    }
  }
  py::object column = keep ? py::object(X[bool_array(*keep, {static_cast<std::ptrdiff_t>(keep->size())})]) : X;
  py::tuple t = get_unique_values(column, py::none(), py::bool_(false), py::bool_(false), py::bool_(true),
                                  py::bool_(true));
  return {t[0], t[1]};
}

// Markers and distinct values of a column of texts and null entries, in one pass over the
// entries: they are grouped first, the markers then matched against the
// distinct texts only (a null marker matches the null entries, any other
// marker never does). False when the column is not of that shape, or when
// null entries would stay among the values (NumPy's path orders them as text).
bool missing_and_distinct_of_texts(const py::object& X, const py::object& refs, bool stop, py::object& cum_mask,
                                   py::list& found, std::ptrdiff_t& non_missing, py::object& XX, py::object& counts) {
  View v;
  if (!view_of(X, v) || v.ndim != 1 || v.kind != 'O' || v.shape[0] == 0) return false;
  const std::ptrdiff_t n = v.shape[0];
  // Held for the whole pass: a marker's comparison may change the array.
  HeldObjects held;
  held.reserve(static_cast<size_t>(n));
  for (std::ptrdiff_t i = 0; i < n; ++i) held.push_back(v.obj(i));
  const std::vector<PyObject*>& items = held.items;
  distinct::Groups g;
  std::vector<PyObject*> texts;
  if (!group_texts(items, true, true, g, &texts)) return false;
  const size_t groups = g.rep.size();
  bool any_null = false;
  for (std::int64_t r : g.inverse)
    if (r < 0) {
      any_null = true;
      break;
    }

  std::vector<std::uint8_t> group_missing(groups, 0);
  bool nulls_missing = false;
  found = py::list();
  if (truth(refs)) {
    const py::list markers = list_copy(refs);
    const size_t k_markers = py::len(markers);
    std::vector<SetMembership> memberships;
    try {
      for (size_t k = 0; k < k_markers; ++k) memberships.emplace_back(single_list(markers[k]));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      return false;  // a marker the search must reach (or not) in its own order
    }
    // Each distinct text is visited once, against every marker.
    std::vector<std::vector<std::uint8_t>> hits(k_markers, std::vector<std::uint8_t>(groups, 0));
    std::vector<std::uint8_t> occurs(k_markers, 0);
    for (size_t k = 0; k < k_markers; ++k)
      if (memberships[k].has_null()) occurs[k] = any_null;
    constexpr size_t kAhead = 16;
    // Distinct texts times markers, polled for signals; the texts are held
    // (`held`), so a handler that changes the array meanwhile frees none.
    StopPoll poll(std::size_t{1} << 14);
    for (size_t gi = 0; gi < groups; ++gi) {
      poll(k_markers + 1);
      if (gi + kAhead < groups) __builtin_prefetch(texts[gi + kAhead]);
      PyObject* text = texts[gi];
      for (size_t k = 0; k < k_markers; ++k) {
        if (memberships[k].has_null()) continue;
        const int r = memberships[k].contains(text);
        if (r < 0) throw py::error_already_set();
        if (r) hits[k][gi] = 1, occurs[k] = 1;
      }
    }
    for (size_t k = 0; k < k_markers; ++k) {
      if (!occurs[k]) continue;
      found.append(markers[k]);
      if (memberships[k].has_null()) nulls_missing = true;
      for (size_t gi = 0; gi < groups; ++gi) group_missing[gi] |= hits[k][gi];
      if (stop) break;
    }
    if (any_null && !nulls_missing) return false;
  }

  std::vector<std::uint8_t> cum(static_cast<size_t>(n), 0);
  non_missing = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const std::int64_t r = g.inverse[static_cast<size_t>(i)];
    cum[static_cast<size_t>(i)] = r < 0 ? nulls_missing : group_missing[static_cast<size_t>(r)];
    non_missing += !cum[static_cast<size_t>(i)];
  }
  cum_mask = bool_array(cum, {n});
  if (!truth(refs)) {
    non_missing = n;
    cum_mask = np().attr("zeros")(py::make_tuple(n), py::arg("dtype") = py::dtype("bool"));
  }
  std::vector<std::int64_t> at, kept_counts;
  for (size_t k = 0; k < groups; ++k) {
    if (group_missing[k]) continue;
    at.push_back(g.rep[k]);
    kept_counts.push_back(g.counts[k]);
  }
  XX = take(X, at);
  counts = intp_array(kept_counts);
  return true;
}

// What a column holds apart from its missing entries: the mask of the missing
// entries, the markers found, the count of the other entries and their
// distinct values with their counts.
struct DistinctValues {
  py::object cum_mask;
  py::list found;  // the reference markers found; also the value list of "missing"
  std::ptrdiff_t non_missing = 0;
  py::object XX, counts;
};

// The column as the kind is decided on: flattened, in native byte order (a
// byte-swapped column answers as its values do), narrow floats widened, and a
// matrix of several columns read as one column of all its values.
py::object column_to_classify(Obj X_in) {
  py::object X = native_byte_order(numpy_flatten_column(X_in, py::bool_(true)));
  // In either byte order: a pandas Series keeps the one it was made with.
  py::object dtype = X.attr("dtype");
  if (py::isinstance<py::dtype>(dtype)) {
    const auto dt = py::reinterpret_borrow<py::dtype>(dtype);
    if (dt.kind() == 'f' && (dt.itemsize() == 2 || dt.itemsize() == 4)) X = X.attr("astype")(builtin("float"));
  }
  if (X.attr("ndim").cast<long>() > 1) X = X.attr("ravel")();
  return X;
}

// Finds the missing entries (those matching a marker) and the distinct values
// of the others. Without markers only NaN is left out of the distinct values.
DistinctValues find_markers_and_distinct_values(const py::object& X, const py::object& refs,
                                                Obj stop_at_one_missing_value_flag, Obj debug, bool dbg,
                                                std::ptrdiff_t rows) {
  DistinctValues d;
  d.non_missing = rows;
  if (!dbg && missing_and_distinct_of_texts(X, refs, truth(stop_at_one_missing_value_flag), d.cum_mask, d.found,
                                            d.non_missing, d.XX, d.counts)) {
    // done in one pass
  } else if (truth(refs)) {
    py::tuple ind = numpy_compute_missing_indicator(X, refs, stop_at_one_missing_value_flag, debug);
    d.cum_mask = ind[0];
    d.found = ind[2];
    View mv;
    std::vector<std::uint8_t> keep;
    if (view_of(d.cum_mask, mv) && mv.ndim == 1 && mv.shape[0] == rows) {
      keep.resize(static_cast<size_t>(rows));
      d.non_missing = 0;
      for (std::ptrdiff_t i = 0; i < rows; ++i) {
        keep[static_cast<size_t>(i)] = !mv.at<std::uint8_t>(i);
        d.non_missing += keep[static_cast<size_t>(i)];
      }
      std::tie(d.XX, d.counts) = distinct_counts(X, &keep);
    } else {
      py::object X_non_missing = X[np().attr("logical_not")(d.cum_mask)];
      d.non_missing = X_non_missing.attr("shape")[py::int_(0)].cast<std::ptrdiff_t>();
      std::tie(d.XX, d.counts) = distinct_counts(X_non_missing, nullptr);
    }
  } else {
    d.cum_mask = np().attr("zeros")(py::make_tuple(rows), py::arg("dtype") = py::dtype("bool"));
    py::list nan_only;
    nan_only.append(np_attr("nan"));
    std::vector<std::uint8_t> mask;
    if (SetMembership(nan_only).mask_into(X, mask)) {
      for (auto& m : mask) m = !m;
      std::tie(d.XX, d.counts) = distinct_counts(X, &mask);
    } else {
      py::tuple t = get_unique_values(X, nan_only, py::bool_(false), py::bool_(false), py::bool_(true),
                                      py::bool_(true));
      d.XX = t[0];
      d.counts = t[1];
    }
  }
  return d;
}

// Counts per kind of the distinct values, and what the scan met on the way.
struct KindScan {
  Kind scan = kUnknown;  // the kind of the last value that decided one
  std::array<long long, kKinds> cnt{};
  std::array<long long, kKinds> weighted{};
  std::array<bool, kKinds> weighted_numpy{};
  py::object start_strings = py::list();  // texts met before the first number text
  py::list weird;                         // a marker-like text met after real values
  bool found_int_str = false, found_float_str = false;
};

// Classifies each distinct value (text, number text, date, boolean, integer,
// float) and counts them per kind, weighted by their counts. A marker-like
// text after values of a kind was met is taken as a new missing marker, added
// to the caller's markers, and ends the scan.
KindScan scan_distinct_values(DistinctValues& d, const py::object& refs, std::ptrdiff_t rows) {
  KindScan r;
  if (d.non_missing == 0) r.scan = kMissing;
  r.cnt[kMissing] = r.weighted[kMissing] = static_cast<long long>(rows - d.non_missing);
  const py::object& XX = d.XX;
  const py::object& counts = d.counts;
  py::list& found = d.found;
  const std::ptrdiff_t n_distinct = XX.attr("shape")[py::int_(0)].cast<std::ptrdiff_t>();
  Kind& scan = r.scan;
  auto& cnt = r.cnt;
  auto& weighted = r.weighted;
  auto& weighted_numpy = r.weighted_numpy;
  py::object& start_strings = r.start_strings;
  py::list& weird = r.weird;
  bool& found_int_str = r.found_int_str;
  bool& found_float_str = r.found_float_str;
  Kind counting = kMissing;
  bool found_nonmissing = false, found_string = false;
  View xv, cv;
  const bool typed = view_of(XX, xv) && xv.ndim == 1;
  view_of(counts, cv);
  auto count_at = [&](std::ptrdiff_t i) -> long long {
    if (cv.kind == 'i' && cv.itemsize == 8 && cv.ndim == 1) return cv.at<std::int64_t>(i);
    return py::int_(counts[py::int_(i)]).cast<long long>();
  };
  auto element = [&](std::ptrdiff_t i) -> py::object {
    if (typed && xv.kind == 'O') return py::reinterpret_borrow<py::object>(xv.obj(i));
    return XX[py::int_(i)];
  };
  const char k = typed ? xv.kind : '?';
  const bool ucs4 = k == 'U' && xv.itemsize % 4 == 0;
  // Each distinct text's code points, copied out of the buffer: NumPy need
  // not lay them on 4-byte boundaries (flags.aligned False).
  std::vector<std::uint32_t> points(ucs4 ? static_cast<size_t>(xv.itemsize) / 4 : 0);
  TypeTestCache type_tests;
  for (std::ptrdiff_t i = 0; i < n_distinct; ++i) {
    if (k == 'O' && i + 16 < n_distinct) __builtin_prefetch(xv.obj(i + 16));
    // The value's class: a text, or which of the four tests it passes.
    bool is_text = false;
    TextFacts facts;
    TypeTests tests;
    if (k == 'f' && xv.itemsize == 8) {
      tests.is_float = true;
    } else if (k == 'i' || k == 'u') {
      tests.is_int = true;
    } else if (k == 'b') {
      tests.is_bool = true;
    } else if (ucs4) {
      is_text = true;
      if (!points.empty()) std::memcpy(points.data(), xv.data + i * xv.strides[0], points.size() * 4);
      facts = text_facts_of_ucs4(points.data(), points.size());
    } else {
      py::object elt = element(i);
      if (PyUnicode_Check(elt.ptr())) {
        is_text = true;
        facts = text_facts_of(elt.ptr());
      } else {
        tests = type_tests.of(elt.ptr());
      }
    }

    if (is_text) {
      if (found_nonmissing && facts.marker_like) {
        py::object elt = element(i);
        append_marker(refs, elt);
        weird.append(elt);
        break;
      }
      scan = counting = kCharStr;
      if (facts.int_like || facts.float_like) {
        scan = counting = facts.int_like ? kIntStr : kFloatStr;
        if (!found_int_str && !found_float_str && found_string) {
          start_strings = XX[py::slice(0, i, 1)].attr("tolist")();
        }
        (facts.int_like ? found_int_str : found_float_str) = true;
        found_nonmissing = true;
      }
      if (scan == kCharStr) {
        if (found_int_str || found_float_str) {
          py::object elt = element(i);
          const int there = PySequence_Contains(start_strings.ptr(), elt.ptr());
          if (there < 0) throw py::error_already_set();
          if (!there) start_strings.attr("append")(elt);
        }
        found_string = true;
      }
    } else if (tests.is_date || tests.is_bool || tests.is_int || tests.is_float) {
      if (tests.is_date) {
        scan = counting = kDateDatetime;
      } else if (tests.is_bool) {
        scan = counting = kBoolean;
      } else if (tests.is_int) {
        scan = counting = kIntNum;
      } else {
        const double value = (k == 'f') ? xv.at<double>(i) : PyFloat_AsDouble(element(i).ptr());
        const bool whole = std::isfinite(value) && std::floor(value) == value;
        if (whole) {
          counting = kFloatIntNum;
          if (scan != kFloatNum) scan = kFloatIntNum;
        } else {
          scan = counting = kFloatNum;
        }
      }
      found_nonmissing = true;
    }

    // Counting; the value list of "missing" is the list of markers found.
    ++cnt[counting];
    weighted[counting] += count_at(i);
    weighted_numpy[counting] = true;
    if (counting == kMissing) found.append(element(i));
  }

  return r;
}

// The kind the column is given when more than one kind was counted: texts win
// over number texts unless a single text (or a new marker) stands among number
// texts, which are then taken for the kind and that text for a missing value;
// any float makes the column "float_num". `start_flag` tells that the texts met
// first count as missing values.
std::pair<Kind, bool> decide_kind(KindScan& r) {
  Kind& scan = r.scan;
  const auto& cnt = r.cnt;
  const py::list& weird = r.weird;
  const bool found_int_str = r.found_int_str, found_float_str = r.found_float_str;
  Kind decided = kUnknown;
  bool start_flag = false;
  if (found_int_str && found_float_str) scan = kFloatStr;
  std::vector<Kind> present;
  for (int kd = kCharStr; kd < kKinds; ++kd)
    if (cnt[static_cast<size_t>(kd)] > 0) present.push_back(static_cast<Kind>(kd));
  auto has = [&](Kind kd) { return cnt[kd] > 0; };
  if (present.empty()) {
    decided = cnt[kMissing] > 0 ? kMissing : kUnknown;
  } else if (present.size() == 1) {
    decided = present[0];
  } else {
    if (has(kCharStr)) {
      decided = kCharStr;
      if (cnt[kCharStr] == 1 || py::len(weird) > 0) {
        if (has(kFloatStr)) {
          decided = kFloatStr;
          start_flag = true;
        } else if (has(kIntStr)) {
          decided = kIntStr;
          start_flag = true;
        }
      }
    } else if (has(kFloatStr)) {
      decided = kFloatStr;
    }
    if (has(kFloatNum)) decided = kFloatNum;
  }

  return {decided, start_flag};
}

// Whether the first distinct values (up to 50) read as dates. The answer
// counts only for a text or date scan kind and is seen only in the
// statistics, so it is not asked otherwise (it costs a date parse).
bool test_first_values_for_dates(const py::object& XX, std::ptrdiff_t n_distinct, Kind scan, bool stats_wanted,
                                 bool dbg) {
  const std::ptrdiff_t check_limit = std::min<std::ptrdiff_t>(n_distinct, 50);
  bool datetime_flag = false;
  if (dbg || (stats_wanted && (scan == kCharStr || scan == kDateDatetime))) {
    py::object date_start;
    if (dbg) {
      ql::print(py::str("numpy_whatis():Starting checking datetime property  on") + py::str(py::int_(check_limit)) +
                py::str(" rows"));
      date_start = wall_clock();
    }
    std::vector<std::int64_t> first(static_cast<size_t>(check_limit));
    for (std::ptrdiff_t i = 0; i < check_limit; ++i) first[static_cast<size_t>(i)] = i;
    py::object head = XX.attr("take")(intp_array(first));
    const bool t = truth(globals("FCplus").attr("is_column_string_in_datetime_format")(head));
    datetime_flag = t && (scan == kCharStr || scan == kDateDatetime);
    if (dbg) {
      ql::print(py::str("numpy_whatis():Ending checking datetime property  on") + py::str(py::int_(check_limit)) +
                py::str(" rows") + py::str("\nelapsed_time(s): ") + py::str(wall_clock() - date_start));
    }
  }
  return datetime_flag;
}

// The debug trailer: the monotonic and contiguous properties are not
// computed, but their timing lines are printed as the listing expects.
void print_property_timings(std::ptrdiff_t non_missing, const py::object& start) {
  py::str m(py::int_(std::min<std::ptrdiff_t>(non_missing, 50)));
  ql::print(py::str("numpy_whatis():Starting checking monotonic property  on ") + m + py::str(" rows"));
  py::object t0 = wall_clock();
  ql::print(py::str("numpy_whatis():Ending checking monotonic property on ") + m + py::str(" rows") +
            py::str("\nelapsed_time(s): ") + py::str(wall_clock() - t0));
  ql::print(py::str("numpy_whatis():Starting checking contiguous property  on ") + m + py::str(" rows"));
  t0 = wall_clock();
  ql::print(py::str("numpy_whatis():Ending checking contiguous property on ") + m + py::str(" rows") +
            py::str("\nelapsed_time(s): ") + py::str(wall_clock() - t0));
  ql::print(py::str("numpy_whatis():Ending_\nelapsed_time(s): ") + py::str(wall_clock() - start));
}

// The statistics dictionary of `return_stats_flag`.
py::dict statistics(const DistinctValues& d, const KindScan& r, const py::str& dtype_str,
                    const py::list& missing_values, bool unique_flag, bool constant_flag, bool datetime_flag) {
  const py::object& counts = d.counts;
  const auto& cnt = r.cnt;
  const auto& weighted = r.weighted;
  const auto& weighted_numpy = r.weighted_numpy;
  py::object count_type = counts.attr("dtype").attr("type");
  py::dict dtypes_cnt, dtypes_weighted;
  for (int kd = 0; kd < kKinds; ++kd) {
    dtypes_cnt[kKindWords[static_cast<size_t>(kd)]] = py::int_(cnt[static_cast<size_t>(kd)]);
    py::object w = py::int_(weighted[static_cast<size_t>(kd)]);
    if (weighted_numpy[static_cast<size_t>(kd)]) w = count_type(w);
    dtypes_weighted[kKindWords[static_cast<size_t>(kd)]] = w;
  }
  py::dict stats;
  stats["dtype_str"] = dtype_str;
  stats["missing_values"] = missing_values;
  stats["unique_values"] = d.XX;
  stats["unique_values_counts"] = counts;
  stats["missing_mask"] = d.cum_mask;
  stats["dtypes_cnt"] = dtypes_cnt;
  stats["dtypes_weighted_cnt_dict"] = dtypes_weighted;
  stats["weird_new_missing_values_list"] = r.weird;
  stats["unique_values_column_flag"] = py::bool_(unique_flag);
  stats["constant_column_flag"] = py::bool_(constant_flag);
  stats["datetime_column_flag"] = py::bool_(datetime_flag);
  stats["monotonic_column_flag"] = py::bool_(false);
  stats["contiguous_column_flag"] = py::bool_(false);
  return stats;
}

}  // namespace

py::tuple numpy_whatis(Obj X_in, Obj missing_values_reference_list, Obj stop_at_one_missing_value_flag, Obj debug,
                       Obj use_dtype_str1_flag, Obj return_stats_flag) {
  const bool dbg = truth(debug);
  py::object start;
  if (dbg) {
    ql::print(py::str("numpy_whatis(): Starting. Column: ") + head_text(X_in) + py::str("\n\n"));
    start = wall_clock();
  }
  py::object X = column_to_classify(X_in);
  py::object refs = missing_values_reference_list.is_none() ? py::object(py::list()) : missing_values_reference_list;
  const std::ptrdiff_t rows = X.attr("shape")[py::int_(0)].cast<std::ptrdiff_t>();
  // The markers are searched as the list stands now (an entry's or a
  // marker's comparison may change it); a new marker is appended to the
  // caller's list itself.
  const py::object searched = PyList_Check(refs.ptr()) ? py::object(list_copy(refs)) : refs;

  DistinctValues d = find_markers_and_distinct_values(X, searched, stop_at_one_missing_value_flag, debug, dbg, rows);
  const std::ptrdiff_t n_distinct = d.XX.attr("shape")[py::int_(0)].cast<std::ptrdiff_t>();
  const bool unique_flag = n_distinct == d.non_missing;
  const bool constant_flag = n_distinct == 1 || d.non_missing == 0;

  py::object scan_start;
  if (dbg) {
    scan_start = wall_clock();
    ql::print(py::str("numpy_whatis():Start finding dtype on") + py::str(py::int_(n_distinct)) + py::str(" rows"));
  }
  KindScan r = scan_distinct_values(d, refs, rows);
  if (dbg) {
    ql::print(py::str("numpy_whatis():Ending finding dtype on") + py::str(py::int_(n_distinct)) + py::str(" rows") +
              py::str("\nelapsed_time: numpy_isin_elapsed_end(s): ") + py::str(wall_clock() - scan_start));
  }
  const auto [decided, start_flag] = decide_kind(r);

  // The missing values: the markers found, then (for the first decision, only
  // when it says so) the texts met before the number texts, then a new marker.
  const bool first_decision = truth(use_dtype_str1_flag);
  py::list missing_values;
  for (py::handle h : d.found) missing_values.append(h);
  if (!first_decision || start_flag)
    for (py::handle h : r.start_strings) missing_values.append(h);
  for (py::handle h : r.weird) missing_values.append(h);
  py::str dtype_str(kKindWords[first_decision ? decided : r.scan]);

  const bool stats_wanted = truth(return_stats_flag);
  const bool datetime_flag = test_first_values_for_dates(d.XX, n_distinct, r.scan, stats_wanted, dbg);
  if (dbg) print_property_timings(d.non_missing, start);

  if (!stats_wanted) return py::make_tuple(missing_values, dtype_str);
  return py::make_tuple(missing_values, dtype_str,
                        statistics(d, r, dtype_str, missing_values, unique_flag, constant_flag, datetime_flag));
}

namespace {

bool has_null_marker(Obj markers) {
  if (markers.is_none()) return false;
  for (py::handle m : markers) {
    const int r = is_null(m.ptr());
    if (r < 0) throw py::error_already_set();
    if (r) return true;
  }
  return false;
}

}  // namespace

py::object numpy_get_categories(Obj X, Obj cat_indices, Obj missing_values_list, Obj categories_list2) {
  py::object out = categories_list2.is_none() ? py::object(py::list()) : categories_list2;
  const long cols = py::object(X.attr("ndim")).equal(py::int_(1)) ? 1 : X.attr("shape")[py::int_(1)].cast<long>();
  py::object everything = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
  for (long j = 0; j < cols; ++j) {
    const int listed = PySequence_Contains(cat_indices.ptr(), py::int_(j).ptr());
    if (listed < 0) throw py::error_already_set();
    if (!listed) continue;
    py::object column = cols == 1 ? X : py::object(X[py::make_tuple(everything, j)]);
    py::tuple r = numpy_whatis(column, missing_values_list, py::bool_(false), py::bool_(false), py::bool_(true),
                               py::bool_(true));
    py::object missing = r[0];
    py::object values = py::dict(r[2])["unique_values"];
    if (py::str(r[1]).equal(py::str("char_str"))) {
      const long n = py::len(values);
      for (long i = 0; i < n; ++i) {
        py::object v = values[py::int_(i)];
        if (scalar_isnull(v.ptr())) continue;
        const int in_missing = PySequence_Contains(missing.ptr(), v.ptr());
        if (in_missing < 0) throw py::error_already_set();
        if (in_missing) continue;
        if (truth(v.attr("isalnum")())) continue;
        values[py::int_(i)] = compress_string(v, py::str("string"));
      }
    }
    py::list categories = values.attr("tolist")();
    // With a null marker in force, no null entry is a category. The marker
    // list is looked into only when a null category is there to drop, so a
    // call whose columns need no such look raises nothing of its own.
    std::vector<std::uint8_t> null_at(py::len(categories), 0);
    bool any_null = false;
    for (size_t c = 0; c < null_at.size(); ++c) {
      const int null_test = is_null(py::object(categories[c]).ptr());
      if (null_test < 0) throw py::error_already_set();
      any_null |= (null_at[c] = static_cast<std::uint8_t>(null_test)) != 0;
    }
    if (any_null && has_null_marker(missing_values_list)) {
      py::list kept;
      for (size_t c = 0; c < null_at.size(); ++c)
        if (!null_at[c]) kept.append(categories[c]);
      categories = kept;
    }
    out.attr("append")(categories);
  }
  return out;
}

}  // namespace ql::prep_kernels
