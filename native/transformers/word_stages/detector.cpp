// SmallDataTextDetector and custom_unique: which columns hold text, and which
// hold sentences, judged on a random sample of each column's rows.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/pyinterop.hpp"
#include "transformers/word_stages/word_stages.hpp"

namespace ql::word_stages {

namespace {

// The arithmetic mean of word counts as `statistics.mean` gives it: an int
// when the division is exact, otherwise the correctly rounded float.
py::object mean_of_counts(std::uint64_t total, std::uint64_t count) {
  if (count == 0) {
    PyErr_SetString(globals("statistics").attr("StatisticsError").ptr(), "mean requires at least one data point");
    throw py::error_already_set();
  }
  if (total % count == 0) return py::int_(total / count);
  return py::float_(static_cast<double>(total) / static_cast<double>(count));
}

double as_double(const py::object& number) { return py::float_(number).cast<double>(); }

// The mean word count of k rows drawn from the texts.
py::object sampled_word_mean(const std::vector<py::object>& texts) {
  const std::int64_t m = static_cast<std::int64_t>(texts.size());
  const std::int64_t k = m > 100000 ? 30000 : static_cast<std::int64_t>(0.3 * static_cast<double>(m));
  std::uint64_t total = 0, count = 0;
  for (std::int64_t p : draw_positions(m, py::int_(k))) {
    PyObject* t = texts[static_cast<std::size_t>(p)].ptr();
    if (is_nan_text(t)) continue;
    total += word_count(t);
    ++count;
  }
  return mean_of_counts(total, count);
}

py::object verdict(bool is_text, const py::object& mean, bool return_counts) {
  if (!return_counts) return py::bool_(is_text);
  return py::make_tuple(py::bool_(is_text), mean);
}

py::array positions_array(const std::vector<std::int64_t>& positions) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(positions.size()));
  std::copy(positions.begin(), positions.end(), out.mutable_data());
  return out;
}

py::object column_at(const py::object& data, py::ssize_t i) {
  return data.attr("__getitem__")(py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i)));
}

py::ssize_t column_count(const py::object& data) { return py::cast<py::ssize_t>(data.attr("shape")[py::int_(1)]); }

// The lengths of the runs that `starts` marks (true at the first entry of
// each run), in order.
py::object marked_run_lengths(const py::object& starts) {
  const py::ssize_t n = py::len(starts);
  py::object positions = np().attr("nonzero")(starts)[py::int_(0)];
  py::object bounds = np().attr("concatenate")(py::make_tuple(positions, py::make_tuple(n)));
  return np().attr("diff")(bounds);
}

py::object run_starts(py::ssize_t n) {
  py::object starts = np().attr("empty")(n, py::arg("dtype") = py::module_::import("builtins").attr("bool"));
  if (n > 0) starts.attr("__setitem__")(0, true);
  return starts;
}

// The lengths of the runs of equal neighbours in a sorted array, NumPy
// comparing the neighbours.
py::object run_lengths(const py::object& sorted) {
  const py::ssize_t n = py::len(sorted);
  py::object starts = run_starts(n);
  if (n > 0) {
    py::object tail = sorted.attr("__getitem__")(py::slice(1, n, 1));
    py::object head = sorted.attr("__getitem__")(py::slice(0, n - 1, 1));
    starts.attr("__setitem__")(py::slice(1, n, 1), tail.attr("__ne__")(head));
  }
  return marked_run_lengths(starts);
}

PyObject* entry_at(const char* data, py::ssize_t stride, py::ssize_t i) {
  PyObject* entry;
  std::memcpy(&entry, data + i * stride, sizeof entry);
  return entry;
}

// Whether every entry of a one-dimensional object array runs no code
// (runs_no_code): comparing such entries reads nothing else.
bool entries_run_no_code(const py::array& entries) {
  const char* data = static_cast<const char*>(entries.data());
  const py::ssize_t stride = entries.strides(0);
  for (py::ssize_t i = 0, n = entries.shape(0); i < n; ++i) {
    PyObject* entry = entry_at(data, stride, i);
    if (entry && !runs_no_code(entry)) return false;
  }
  return true;
}

// NumPy's loop of `!=` over two object arrays of one length (its
// elementwise object comparison): pair i is read from the two buffers as
// they stand when the loop reaches it, the first operand's entry, then the
// second's, an empty slot read as None; the interpreter's rich comparison
// of the two (with no identity shortcut) is asked, and the truth of its
// answer stored. NumPy borrows the entries it reads; here every one is kept
// in `reads`, so that what a comparison writes over the arrays frees none
// of them while they are still in use. False, the error set, where a
// comparison or a truth raised: the loop stops there, as NumPy's does.
bool compare_pairs(const py::array& first, const py::array& second, bool* out, std::vector<py::object>& reads) {
  const char* a = static_cast<const char*>(first.data());
  const char* b = static_cast<const char*>(second.data());
  const py::ssize_t step_a = first.strides(0), step_b = second.strides(0);
  for (py::ssize_t i = 0, n = first.shape(0); i < n; ++i) {
    PyObject* x = entry_at(a, step_a, i);
    PyObject* y = entry_at(b, step_b, i);
    reads.push_back(py::reinterpret_borrow<py::object>(x ? x : Py_None));
    reads.push_back(py::reinterpret_borrow<py::object>(y ? y : Py_None));
    PyObject* answer = PyObject_RichCompare(reads[reads.size() - 2].ptr(), reads.back().ptr(), Py_NE);
    if (!answer) return false;
    const int truth = PyObject_IsTrue(answer);
    Py_DECREF(answer);
    if (truth < 0) return false;
    out[i] = truth != 0;
  }
  return true;
}

// Whether NumPy's `!=` of two arrays drops an error of the elementwise
// comparison (NumPy before 1.25: a DeprecationWarning, then NotImplemented)
// rather than raising it (NumPy 1.25 on).
bool comparison_errors_dropped() {
  static const bool dropped = ql::truth(ql::rich_compare(
      py::module_::import("numpy.lib").attr("NumpyVersion")(np().attr("__version__")), py::str("1.25.0"), Py_LT));
  return dropped;
}

// `first != second` of two ndarrays themselves, one-dimensional object
// arrays of one length, as NumPy's operator answers it: a new bool array
// from the loop above. Where the loop raises, NumPy before 1.25 drops the
// error with a DeprecationWarning and answers NotImplemented, so the
// interpreter asks `second != first` alike, and where that fails too,
// falls back to identity: True, the two being different arrays. NumPy 1.25
// and later raise the loop's error.
py::object objects_not_equal(const py::array& first, const py::array& second, std::vector<py::object>& reads) {
  const py::ssize_t n = first.shape(0);
  const bool dropped = comparison_errors_dropped();
  for (const bool swapped : {false, true}) {
    py::array_t<bool> out(n);
    if (compare_pairs(swapped ? second : first, swapped ? first : second, out.mutable_data(), reads)) return out;
    if (!dropped) throw py::error_already_set();
    PyErr_Clear();
    if (PyErr_WarnEx(PyExc_DeprecationWarning, "elementwise comparison failed; this will raise an error in the future.",
                     1) < 0)
      throw py::error_already_set();
  }
  return py::bool_(true);
}

// How the `!=` of neighbours reads an array that sorted itself.
enum class NeighbourRule {
  Ndarray,  // a subclass of ndarray that keeps ndarray's slicing, `!=` and wrapping
  Masked,   // NumPy's MaskedArray itself over an ndarray's data
  Own,      // anything else: its class's own rules, which run its code
};

// Whether `type` answers `name` with ndarray's own attribute (or lacks it
// as ndarray does).
bool keeps_ndarray_attr(const py::handle& type, const char* name) {
  const py::handle ndarray(reinterpret_cast<PyObject*>(py::detail::npy_api::get().PyArray_Type_));
  if (!py::hasattr(ndarray, name)) return !py::hasattr(type, name);
  return py::hasattr(type, name) && type.attr(name).is(ndarray.attr(name));
}

// One-dimensional arrays of objects, aligned (NumPy's loop reads an
// unaligned operand from a buffered copy), whose `!=` is NumPy's own.
NeighbourRule neighbour_rule(const py::object& aux) {
  if (!py::isinstance<py::array>(aux)) return NeighbourRule::Own;
  const auto plain_objects = [](const py::array& a) {
    return a.ndim() == 1 && a.dtype().kind() == 'O' && (a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
  };
  const py::handle type = py::type::handle_of(aux);
  py::object ma = np().attr("ma");
  if (type.is(ma.attr("MaskedArray"))) {
    py::object data = ma.attr("getdata")(aux);
    if (is_exact_ndarray(data) && plain_objects(py::reinterpret_borrow<py::array>(data))) return NeighbourRule::Masked;
    return NeighbourRule::Own;
  }
  if (py::isinstance(aux, ma.attr("MaskedArray")) || !plain_objects(py::reinterpret_borrow<py::array>(aux)))
    return NeighbourRule::Own;
  for (const char* name : {"__getitem__", "__ne__", "__array_ufunc__", "__array_wrap__", "__array_prepare__",
                           "__array_finalize__"})
    if (!keeps_ndarray_attr(type, name)) return NeighbourRule::Own;
  return NeighbourRule::Ndarray;
}

// run_lengths of an array that sorted itself, whose `!=` is NumPy's own:
// `aux[1:] != aux[:-1]` read from the array as it stands, each pair when
// the comparison reaches it, every entry read held to the end of the call.
// A masked array compares its data so, then, as NumPy's MaskedArray
// does, answers for the pairs where either entry was masked (the two masks
// read before the comparisons): unequal where exactly one is masked now.
// A comparison NumPy gave up on is its bare True, which stands where
// nothing was masked, gives `masked` for a single masked pair and is no
// truth for several.
py::object run_lengths_read_live(const py::object& aux, NeighbourRule rule, std::vector<py::object>& reads) {
  const py::ssize_t n = py::len(aux);
  py::object starts = run_starts(n);
  if (n == 0) return marked_run_lengths(starts);
  py::object tail = aux.attr("__getitem__")(py::slice(1, n, 1));
  py::object head = aux.attr("__getitem__")(py::slice(0, n - 1, 1));
  py::object differ;
  if (rule == NeighbourRule::Ndarray) {
    differ = objects_not_equal(py::reinterpret_borrow<py::array>(tail), py::reinterpret_borrow<py::array>(head), reads);
  } else {
    py::object ma = np().attr("ma");
    py::object head_mask = ma.attr("getmask")(head);
    py::object tail_mask = tail.attr("mask");
    py::object either = ma.attr("mask_or")(tail_mask, head_mask, py::arg("copy") = true);
    py::object head_data = ma.attr("getdata")(head);
    py::object tail_data = tail.attr("data");
    differ = objects_not_equal(py::reinterpret_borrow<py::array>(tail_data),
                               py::reinterpret_borrow<py::array>(head_data), reads);
    if (PyBool_Check(differ.ptr())) {
      if (ql::truth(either)) differ = ma.attr("masked");
    } else if (!either.is(ma.attr("nomask"))) {
      differ = np().attr("where")(either, ql::rich_compare(tail_mask, head_mask, Py_NE), differ);
    }
  }
  starts.attr("__setitem__")(py::slice(1, n, 1), differ);
  return marked_run_lengths(starts);
}

// NumPy's copy of a sorted array, its class kept (NumPy's PyArray_NewCopy:
// the class's array finalizer runs from the original, as for any copy, then
// every entry is copied at once, running nothing). Nobody but this call
// holds it, so what the comparisons of its entries write elsewhere frees
// none of them, however often they write.
py::object private_copy(const py::object& sorted) {
  constexpr int kKeepOrder = 2;
  return steal(py::detail::npy_api::get().PyArray_NewCopy_(sorted.ptr(), kKeepOrder));
}

// Whether NumPy's sort reorders `a` where it lies, rather than in a buffer
// copied back only when the sort succeeds: it does so for an aligned array
// whose last axis is contiguous. A sort that raises part-way leaves such an
// array partly reordered, any other as it was.
bool sorted_where_it_lies(const py::array& a) {
  return a.ndim() > 0 && a.strides(a.ndim() - 1) == a.itemsize() &&
         (a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
}

}  // namespace

py::object custom_unique(py::object aux) {
  // NumPy sorts and compares: the order and the equality of arbitrary values are its own.
  // An ndarray of objects is sorted and compared as the private copy that
  // holds its entries, its order written back last, so the caller's array
  // ends up sorted in place all the same, whatever their comparisons wrote,
  // and where the sort raises, left as NumPy's sort of it would leave it.
  // A read-only array gets NumPy's refusal from the sort itself, before
  // anything is compared. Anything else (a masked array, a subclass with a
  // sort of its own) is sorted by its own sort, its entries held meanwhile,
  // then compared as it stands, its entries read as NumPy's `!=` reads them
  // and held from then on; an array whose class compares by rules of its
  // own is compared as a copy of what its sort left.
  const EntriesHeld held(aux);
  if (held.copies().empty() || !is_exact_ndarray(aux) || !py::reinterpret_borrow<py::array>(aux).writeable()) {
    aux.attr("sort")(py::arg("kind") = "stable");
    if (held.copies().empty()) return run_lengths(aux);
    const NeighbourRule rule = neighbour_rule(aux);
    if (rule == NeighbourRule::Own) {
      // The sort may have written entries of its own comparisons' making,
      // which the hold above does not keep.
      if (py::isinstance<py::array>(aux)) return run_lengths(private_copy(aux));
      return run_lengths(aux);
    }
    py::object entries = rule == NeighbourRule::Masked ? np().attr("ma").attr("getdata")(aux) : aux;
    if (entries_run_no_code(py::reinterpret_borrow<py::array>(entries))) return run_lengths(aux);
    std::vector<py::object> reads;
    return run_lengths_read_live(aux, rule, reads);
  }
  const py::object& own = held.copies().front();
  bool sorted = false;
  py::object counts;
  try {
    own.attr("sort")(py::arg("kind") = "stable");
    sorted = true;
    counts = run_lengths(own);
  } catch (py::error_already_set&) {
    if (sorted || sorted_where_it_lies(py::reinterpret_borrow<py::array>(aux)))
      aux.attr("__setitem__")(py::ellipsis(), own);
    throw;
  }
  aux.attr("__setitem__")(py::ellipsis(), own);
  return counts;
}

py::object SmallDataTextDetector::_is_text(py::object self, py::object column, py::object return_counts,
                                           py::object max_sentences) {
  const bool counts = ql::truth(return_counts);
  py::object arr = np().attr("asarray")(column);
  const py::ssize_t n = py::len(arr);
  // The sample is drawn even when it is the whole column: the rows come in
  // drawn order, and the shared generator advances alike whatever the size.
  py::object size = ql::truth(ql::rich_compare(py::int_(n), max_sentences, Py_LE)) ? py::object(py::int_(n))
                                                                                  : max_sentences;
  const std::vector<std::int64_t> drawn = draw_positions(n, size);
  std::vector<py::object> values = column_values(arr, &drawn);
  // Numeric test first. A float's text always reads back as a number, except
  // NaN's, which is blanked: no text needs making for them.
  bool numeric = true;
  std::vector<py::object> texts(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const py::object& v = values[i];
    if (PyFloat_CheckExact(v.ptr())) {
      if (std::isnan(PyFloat_AS_DOUBLE(v.ptr()))) {
        numeric = false;
        break;
      }
      continue;
    }
    py::object t = numpy_text(v);
    if (is_nan_text(t.ptr())) t = py::str("");
    texts[i] = t;
    PyObject* f = PyFloat_FromString(t.ptr());
    if (f) {
      Py_DECREF(f);
      continue;
    }
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    numeric = false;
    break;
  }
  if (numeric) return verdict(false, py::int_(0), counts);
  // Every value gets its text, so that a value without one fails here as it
  // would in any column.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (texts[i]) continue;
    py::object t = numpy_text(values[i]);
    texts[i] = is_nan_text(t.ptr()) ? py::str("") : t;
  }
  values.clear();
  // Fewer than four rows leave no row to count words on (the word-count
  // sample, still drawn, is empty): such a column is too short to call text.
  if (texts.size() < 4) {
    draw_positions(static_cast<std::int64_t>(texts.size()), py::int_(0));
    return verdict(false, py::int_(0), counts);
  }

  // A subclass's own word count is given the sample as a text array.
  py::object own = globals("SmallDataTextDetector").attr("compute_num_words");
  py::object mean;
  if (py::getattr(py::type::handle_of(self), "compute_num_words").is(own)) {
    mean = sampled_word_mean(texts);
  } else {
    py::array_t<std::int64_t> idx(static_cast<py::ssize_t>(drawn.size()));
    std::copy(drawn.begin(), drawn.end(), idx.mutable_data());
    py::object sample = arr.attr("__getitem__")(idx).attr("astype")(py::str("str"));
    sample.attr("__setitem__")(sample.attr("__eq__")(py::str("nan")), py::str(""));
    mean = self.attr("compute_num_words")(sample);
  }
  py::set distinct;
  for (const py::object& t : texts) distinct.add(t);
  const double m = static_cast<double>(texts.size());
  const double n_distinct = static_cast<double>(distinct.size());
  if (n_distinct < m / 5.0) return verdict(false, mean, counts);
  if (std::trunc(as_double(mean)) == 1.0) return verdict(std::trunc(m / n_distinct) != 1.0, mean, counts);
  return verdict(true, mean, counts);
}

py::object SmallDataTextDetector::_is_sentence(py::object self, py::object column, py::object min_num_words) {
  py::tuple answer = self.attr("_is_text")(column, py::arg("return_counts") = true);
  if (!ql::truth(answer[0])) return py::bool_(false);
  // round(): halves go to the even neighbour.
  py::object rounded = py::module_::import("builtins").attr("round")(answer[1]);
  return py::bool_(ql::truth(ql::rich_compare(rounded, min_num_words, Py_GE)));
}

py::object SmallDataTextDetector::compute_num_words(py::object, py::object column, py::object) {
  py::object arr = np().attr("asarray")(column);
  const std::int64_t n = static_cast<std::int64_t>(py::len(arr));
  const std::int64_t k = n > 100000 ? 30000 : static_cast<std::int64_t>(0.3 * static_cast<double>(n));
  const std::vector<std::int64_t> drawn = draw_positions(n, py::int_(k));
  std::uint64_t total = 0, count = 0;
  for (const py::object& v : column_values(arr, &drawn)) {
    py::object t = numpy_text(v);
    if (is_nan_text(t.ptr())) continue;
    total += word_count(t.ptr());
    ++count;
  }
  return mean_of_counts(total, count);
}

py::object SmallDataTextDetector::detect_string_type(py::object self, py::object data) {
  // Any array-like is scanned as the array NumPy makes of it; a matrix
  // without columns has no text column.
  py::object arr = np().attr("asanyarray")(data);
  std::vector<std::int64_t> found;
  const py::ssize_t w = column_count(arr);
  for (py::ssize_t i = 0; i < w; ++i)
    if (ql::truth(self.attr("_is_text")(column_at(arr, i)))) found.push_back(i);
  return positions_array(found);
}

py::object SmallDataTextDetector::detect_sentence_type(py::object self, py::object data, py::object min_num_words) {
  std::vector<std::int64_t> found;
  const py::ssize_t w = column_count(data);
  for (py::ssize_t i = 0; i < w; ++i)
    if (ql::truth(self.attr("_is_sentence")(column_at(data, i), min_num_words))) found.push_back(i);
  return positions_array(found);
}

py::object SmallDataTextDetector::fit(py::object self, py::object X, py::object) {
  py::object found = self.attr("detect_string_type")(X);
  self.attr("text_columns") = found;
  return self;
}

}  // namespace ql::word_stages
