// Word2VecTransformer: one word-embedding model per text column, trained in
// fit; every row becomes the mean vector of its known tokens, reduced by a PCA
// that fit learns once, so that the same rows always give the same features.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/live_objects.hpp"
#include "common/pyinterop.hpp"
#include "kernels/column_view.hpp"
#include "kernels/text_words.hpp"
#include "kernels/token_table.hpp"
#include "transformers/word_stages/word_stages.hpp"

namespace ql::word_stages {

namespace {

constexpr py::ssize_t kWidth = 50;          // the models' vector width
constexpr py::ssize_t kFeatureBatch = 8000;  // rows per batch of the reduction's transform
constexpr py::ssize_t kPcaMaxSize = 50000;   // rows a reduction is fitted on at most, by default
// The trainer's worker threads: a fixed count, so that the component asks
// the same of gensim on every machine.
constexpr int kTrainingWorkers = 4;

// How a model's vocabulary is looked up: through its own dict, or through a
// native table of every token, built once (worth it for a column of many
// rows, not for one sentence).
enum class Lookup { ByDict, Indexed };

py::object all_rows(const py::object& X, const py::object& col) {
  return X.attr("__getitem__")(py::make_tuple(py::slice(py::none(), py::none(), py::none()), col));
}

// The whitespace tokens of one cell, as `cell.split()` gives them. A cell of
// another type hands out a list of its own, which a token's code (its hash,
// asked by the vocabulary) may change while the tokens are read: they are
// read from a copy, as the list stood.
py::list tokens_of(const py::object& cell) {
  PyObject* s = cell.ptr();
  if (!PyUnicode_CheckExact(s)) return list_copy(cell.attr("split")());
  py::list out;
  with_code_units(s, [&](auto p, std::size_t n) {
    kernels::for_each_token(p, n, [&](std::size_t b, std::size_t e) {
      out.append(steal(PyUnicode_Substring(s, static_cast<Py_ssize_t>(b), static_cast<Py_ssize_t>(e))));
    });
  });
  return out;
}

// The table entry of an exact str token, made with `fresh` when new.
std::int64_t& entry_of(kernels::TokenTable& table, PyObject* s, std::int64_t fresh) {
  return *with_code_units(s, [&](auto p, std::size_t n) { return &table.slot(p, n, fresh); });
}

// Running sum of token vectors for one row.
struct MeanVector {
  double vec[kWidth] = {};
  std::int64_t count = 0;

  void add(const double* v) {
    for (py::ssize_t j = 0; j < kWidth; ++j) vec[j] += v[j];
    ++count;
  }
  // The mean as NumPy's division gives it.
  void write(double* out) const {
    const double c = static_cast<double>(count == 0 ? 1 : count);
    for (py::ssize_t j = 0; j < kWidth; ++j) out[j] = vec[j] / c;
  }
};

// NumPy's nan_to_num of one row of mean vectors, in place.
void finite_row(double* row) {
  for (py::ssize_t j = 0; j < kWidth; ++j) {
    double& x = row[j];
    if (std::isnan(x)) x = 0.0;
    else if (std::isinf(x)) x = x > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  }
}

py::object keyed_vectors_class() {
  return py::module_::import("gensim.models.keyedvectors").attr("KeyedVectors");
}

// A model's keyed vectors read in place: the token-to-row mapping and the
// vector matrix. Float32 rows are read as float64 one element at a time,
// which is exactly NumPy's float64 + float32 addition.
class Vocabulary {
 public:
  // False when the model does not expose its arrays as gensim 4 does, or has
  // vectors of another width; the caller then asks the model token by token.
  bool load(const py::object& model, Lookup lookup) {
    wv_ = model.attr("wv");
    // Only gensim's own keyed vectors are known to answer membership and
    // lookup of a text token from these two arrays; any other object is
    // asked token by token.
    if (!py::type::handle_of(wv_).is(keyed_vectors_class())) return false;
    if (!py::hasattr(wv_, "key_to_index") || !py::hasattr(wv_, "vectors")) return false;
    mapping_ = wv_.attr("key_to_index");
    if (!PyDict_CheckExact(mapping_.ptr())) return false;
    // Byte-swapped vectors are read from their copy in native order, at
    // their own precision.
    vectors_ = native_byte_order(np().attr("asarray")(wv_.attr("vectors")));
    if (vectors_.ndim() != 2 || vectors_.shape(1) != kWidth) return false;
    const py::dtype dt = vectors_.dtype();
    if (!(dt.kind() == 'f' && (dt.itemsize() == 4 || dt.itemsize() == 8)))
      vectors_ = np().attr("ascontiguousarray")(vectors_, py::arg("dtype") = "float64");
    single_ = vectors_.dtype().itemsize() == 4;
    bool indexed = false;
    if (lookup == Lookup::Indexed) {
      // The native table stands for the dict only when every key is an exact
      // text and every row an exact int; otherwise the dict itself is asked.
      py::dict mapping = py::reinterpret_borrow<py::dict>(mapping_);
      indexed = std::all_of(mapping.begin(), mapping.end(), [](const std::pair<py::handle, py::handle>& item) {
        return PyUnicode_CheckExact(item.first.ptr()) && PyLong_CheckExact(item.second.ptr());
      });
      if (indexed)
        for (auto item : mapping) entry_of(index_, item.first.ptr(), row_of(item.second.ptr()));
    }
    indexed_ = indexed;
    return true;
  }

  // Adds the vector of a token given as code units, when it is known.
  template <class U>
  bool add(MeanVector& acc, const U* p, std::size_t n) {
    if (!indexed_) {
      constexpr int kind = sizeof(U) == 1 ? PyUnicode_1BYTE_KIND
                           : sizeof(U) == 2 ? PyUnicode_2BYTE_KIND
                                            : PyUnicode_4BYTE_KIND;
      py::object token = steal(PyUnicode_FromKindAndData(kind, p, static_cast<Py_ssize_t>(n)));
      return add(acc, token.ptr());
    }
    const std::int64_t* row = index_.find(p, n);
    return row && add_row(acc, *row);
  }
  // The same for an exact str token; a row that is no exact int is left to
  // the keyed vectors themselves.
  bool add(MeanVector& acc, PyObject* token) {
    if (indexed_) return with_code_units(token, [&](auto p, std::size_t n) { return add(acc, p, n); });
    PyObject* row = PyDict_GetItemWithError(mapping_.ptr(), token);
    if (!row) {
      if (PyErr_Occurred()) PyErr_Clear();
      return false;
    }
    if (!PyLong_CheckExact(row)) return add_slow(acc, token);
    return add_row(acc, row_of(row));
  }
  bool add_slow(MeanVector& acc, PyObject* token);
  const py::object& keyed_vectors() const { return wv_; }

 private:
  // An int past 64 bits names no row. Told without raising: an exception
  // may be made at once (an allocation), while the vocabulary's keys are
  // read borrowed.
  static std::int64_t row_of(PyObject* value) {
    if (!PyLong_Check(value)) return -1;
    int overflow = 0;
    const long long row = PyLong_AsLongLongAndOverflow(value, &overflow);
    return overflow ? -1 : row;
  }
  // The row is read where the vectors lie now: a token's or a cell's own
  // code (a hash, a text) runs between two reads and may resize the matrix.
  bool add_row(MeanVector& acc, std::int64_t row) {
    if (vectors_.ndim() != 2 || vectors_.shape(1) != kWidth || vectors_.itemsize() != (single_ ? 4 : 8))
      raise_resized();
    if (row < 0 || row >= vectors_.shape(0)) return false;
    const char* r = static_cast<const char*>(vectors_.data()) + row * vectors_.strides(0);
    const py::ssize_t col_stride = vectors_.strides(1);
    for (py::ssize_t j = 0; j < kWidth; ++j)
      acc.vec[j] += single_ ? static_cast<double>(kernels::load<float>(r + j * col_stride))
                            : kernels::load<double>(r + j * col_stride);
    ++acc.count;
    return true;
  }

  py::object wv_, mapping_;
  py::array vectors_;
  bool single_ = true, indexed_ = false;
  kernels::TokenTable index_;
};

// Adds one token the way the model answers for it; a token the model cannot
// test or give is skipped (interrupts pass).
bool add_token_slow(MeanVector& acc, const py::object& wv, const py::handle& token) {
  try {
    if (!ql::truth(wv.attr("__contains__")(token))) return false;
    py::array_t<double, py::array::c_style | py::array::forcecast> v(wv.attr("__getitem__")(token));
    if (v.ndim() != 1 || v.shape(0) != kWidth) return false;
    acc.add(v.data());
    return true;
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    return false;
  }
}

bool Vocabulary::add_slow(MeanVector& acc, PyObject* token) {
  return add_token_slow(acc, wv_, py::handle(token));
}

// The cells of a column as its rows hold them: the objects of an object
// column, the texts of a text column, and the array's own elements otherwise
// (numbers, which cannot be split into tokens).
std::vector<py::object> cells_of(const py::object& column) {
  py::array a = np().attr("asarray")(column);
  if (a.ndim() != 1) ql::raise(PyExc_ValueError, "a column must be one-dimensional");
  const char kind = a.dtype().kind();
  if (kind == 'O' || kind == 'U') return column_values(a, nullptr);
  std::vector<py::object> out;
  for (py::handle item : a) out.push_back(py::reinterpret_borrow<py::object>(item));
  return out;
}

// Whether `self`'s class replaces the named method of Word2VecTransformer.
bool overridden(const py::object& self, const char* name) {
  return !py::getattr(py::type::handle_of(self), name).is(globals("Word2VecTransformer").attr(name));
}

// The N x kWidth mean vectors of a column's cells.
py::array_t<double> mean_vectors(const py::object& self, const py::object& model, const py::object& column) {
  std::vector<py::object> cells = cells_of(column);
  const py::ssize_t N = static_cast<py::ssize_t>(cells.size());
  py::array_t<double> out(std::vector<py::ssize_t>{N, kWidth});
  double* rows = out.mutable_data();
  std::fill(rows, rows + N * kWidth, 0.0);
  if (model.is_none()) {
    // An empty vocabulary knows no token; every cell must still be a text.
    for (const py::object& cell : cells)
      if (!PyUnicode_CheckExact(cell.ptr())) tokens_of(cell);
    return out;
  }
  Vocabulary vocab;
  // A subclass's own mean of a sentence is asked row by row.
  const bool fast = !overridden(self, "w2v_for_sentence") && vocab.load(model, Lookup::Indexed);
  for (py::ssize_t i = 0; i < N; ++i) {
    const py::object& cell = cells[static_cast<std::size_t>(i)];
    if (!fast) {
      py::array_t<double, py::array::c_style | py::array::forcecast> v(
          self.attr("w2v_for_sentence")(model, tokens_of(cell)));
      if (v.ndim() != 1 || v.shape(0) != kWidth)
        ql::raise(PyExc_ValueError, "a mean vector must hold " + std::to_string(kWidth) + " values");
      std::copy(v.data(), v.data() + kWidth, rows + i * kWidth);
      finite_row(rows + i * kWidth);
      continue;
    }
    MeanVector acc;
    PyObject* s = cell.ptr();
    if (PyUnicode_CheckExact(s)) {
      with_code_units(s, [&](auto p, std::size_t n) {
        kernels::for_each_token(p, n, [&](std::size_t b, std::size_t e) { vocab.add(acc, p + b, e - b); });
      });
    } else {
      for (py::handle token : tokens_of(cell)) {
        if (PyUnicode_CheckExact(token.ptr())) {
          vocab.add(acc, token.ptr());
        } else {
          add_token_slow(acc, vocab.keyed_vectors(), token);
        }
      }
    }
    acc.write(rows + i * kWidth);
    finite_row(rows + i * kWidth);
  }
  return out;
}

// Whether any token of the corpus occurs at least min_count times, so that
// the model's vocabulary is not empty.
bool has_vocabulary(const std::vector<py::list>& corpus, const py::object& min_count) {
  kernels::TokenTable counts;
  std::int64_t most = 0;
  bool any = false;
  for (const py::list& row : corpus)
    for (py::handle token : row) {
      if (!PyUnicode_Check(token.ptr())) return true;  // the trainer decides
      any = true;
      most = std::max(most, ++entry_of(counts, token.ptr(), 0));
    }
  return any && ql::truth(ql::rich_compare(py::int_(most), min_count, Py_GE));
}

// An integer setting as an index (TypeError for anything that is no integer).
py::ssize_t index_value(const py::object& value) {
  const Py_ssize_t v = PyNumber_AsSsize_t(value.ptr(), PyExc_OverflowError);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// Fits the column's reduction on the mean vectors of the fit rows (a random
// sample of 50000 when there are more). Fewer rows or a smaller width than
// output_dim give the components there are; the rest stay zero columns.
void fit_reduction(const py::object& self, py::ssize_t index, const py::array_t<double>& embeddings) {
  const py::ssize_t N = embeddings.shape(0);
  py::object subset = embeddings;
  // The cap is the component's own setting, read when the reduction is fitted.
  py::object cap = self.attr("pca_max_size");
  if (!ql::truth(ql::rich_compare(py::int_(N), cap, Py_LT))) {
    py::object drawn = ql::np_random().attr("choice")(N, cap, py::arg("replace") = false);
    subset = embeddings.attr("__getitem__")(drawn);
  }
  const py::ssize_t rows = py::cast<py::ssize_t>(subset.attr("shape")[py::int_(0)]);
  const py::ssize_t wanted = index_value(self.attr("output_dim"));
  const py::ssize_t available = rows < 2 ? 0 : std::min({wanted, kWidth, rows});
  if (available <= 0) return;
  py::list reductions = self.attr("truncated_svd");
  if (available < wanted) reductions[static_cast<size_t>(index)] = globals("PCA")(py::arg("n_components") = available);
  reductions[static_cast<size_t>(index)].attr("fit")(subset);
  py::list(self.attr("is_svd_fit"))[static_cast<size_t>(index)] = true;
  py::list(self.attr("prev_fit_size"))[static_cast<size_t>(index)] = py::int_(rows);
}

}  // namespace

py::object& Word2VecTransformer::shared_header_default() {
  static py::object* list = new py::object();  // lives as long as the process
  return *list;
}

void Word2VecTransformer::init(py::object self, py::object output_dim, py::object column_headers_list,
                               py::object svd_num_iter, py::object drop_columns, py::object activate_flag,
                               py::object min_count, py::object text_columns, py::object text_processing_options) {
  self.attr("output_dim") = output_dim;
  self.attr("svd_num_iter") = svd_num_iter;
  self.attr("text_columns") = text_columns;
  self.attr("activate_flag") = activate_flag;
  self.attr("w2v_models") = py::list();
  self.attr("truncated_svd") = py::list();
  self.attr("min_count") = min_count;
  self.attr("column_headers_list") = column_headers_list;
  // Only None and the shared default need a list of this instance's own; an
  // empty list the caller made is theirs already and is held as given, as
  // every other parameter is (so that a clone receives what it passed).
  if (PyList_CheckExact(column_headers_list.ptr()) && PyList_GET_SIZE(column_headers_list.ptr()) == 0 &&
      !column_headers_list.is(shared_header_default()))
    self.attr("_column_headers_list") = column_headers_list;
  self.attr("is_svd_fit") = py::list();
  self.attr("prev_fit_size") = py::list();
  self.attr("drop_columns") = drop_columns;
  // Kept as given, so that get_params and repr see every parameter.
  self.attr("text_processing_options") = text_processing_options;
  if (py::len(text_processing_options) > 0) {
    static const char* const overrides[][2] = {{"output_dim", "output_dim"},
                                               {"column_headers_list", "column_headers_list"},
                                               {"svm_num_iter", "svd_num_iter"},
                                               {"drop_columns", "drop_columns"},
                                               {"text_columns", "text_columns"}};
    for (const auto& o : overrides) {
      py::str key(o[0]);
      if (text_processing_options.contains(key)) self.attr(o[1]) = text_processing_options[key];
    }
  }
  self.attr("pca_max_size") = py::int_(kPcaMaxSize);
  SmallDataTextTransformer::init(self, py::str("word2vec"));
}

py::object Word2VecTransformer::fit(py::object self, py::object X, py::object) {
  if (self.attr("text_columns").is_none())
    self.attr("text_columns") = globals("SmallDataTextDetector")().attr("detect_string_type")(X);
  py::object text_columns = self.attr("text_columns");
  const py::ssize_t n = static_cast<py::ssize_t>(py::len(text_columns));
  py::list models, reductions, fitted, sizes;
  for (py::ssize_t i = 0; i < n; ++i) {
    models.append(py::none());
    reductions.append(py::none());
    fitted.append(false);
    sizes.append(0);
  }
  self.attr("w2v_models") = models;
  self.attr("truncated_svd") = reductions;
  self.attr("is_svd_fit") = fitted;
  self.attr("prev_fit_size") = sizes;
  for (py::ssize_t i = 0; i < n; ++i)
    reductions[static_cast<size_t>(i)] = globals("PCA")(py::arg("n_components") = self.attr("output_dim"));

  const bool new_keyword = py::cast<long>(globals("gensim_major_version")) >= 4;
  py::object min_count = self.attr("min_count");
  py::ssize_t index = 0;
  // The columns as the list stands now: a cell's own code (its split) or a
  // model's training may change the caller's list.
  for (py::handle col : list_copy(text_columns)) {
    py::object column = all_rows(X, py::reinterpret_borrow<py::object>(col));
    std::vector<py::list> rows;
    py::list corpus;
    for (const py::object& cell : cells_of(column)) {
      rows.push_back(tokens_of(cell));
      corpus.append(rows.back());
    }
    py::object model = py::none();
    // A column whose tokens are all rarer than min_count has no vocabulary to
    // train on: its features stay zero.
    if (has_vocabulary(rows, min_count)) {
      py::dict kwargs;
      kwargs["min_count"] = min_count;
      kwargs[new_keyword ? "vector_size" : "size"] = py::int_(kWidth);
      kwargs["workers"] = py::int_(kTrainingWorkers);
      model = globals("Word2Vec")(corpus, **kwargs);
    }
    models[static_cast<size_t>(index)] = model;
    if (!model.is_none()) fit_reduction(self, index, mean_vectors(self, model, column));
    ++index;
  }
  return self;
}

py::object Word2VecTransformer::generate_feature(py::object self, py::object index, py::object column_val) {
  py::object model = self.attr("w2v_models")[index];
  py::object reduction = self.attr("truncated_svd")[index];
  const bool fitted = ql::truth(self.attr("is_svd_fit")[index]);
  const py::ssize_t N = static_cast<py::ssize_t>(py::len(column_val));
  py::object reduced = np().attr("zeros")(py::make_tuple(N, self.attr("output_dim")));
  py::array_t<double> embeddings = mean_vectors(self, model, column_val);
  if (!fitted) return reduced;
  for (py::ssize_t start = 0; start < N; start += kFeatureBatch) {
    const py::ssize_t end = start + kFeatureBatch < N ? start + kFeatureBatch : N;
    py::object block = reduction.attr("transform")(embeddings.attr("__getitem__")(py::slice(start, end, 1)));
    const py::ssize_t k = py::cast<py::ssize_t>(block.attr("shape")[py::int_(1)]);
    reduced.attr("__setitem__")(py::make_tuple(py::slice(start, end, 1), py::slice(0, k, 1)), block);
  }
  return reduced;
}

py::object Word2VecTransformer::w2v_for_sentence(py::object, py::object train_w2v, py::object words) {
  MeanVector acc;
  Vocabulary vocab;
  const bool fast = vocab.load(train_w2v, Lookup::ByDict);
  py::object wv = fast ? vocab.keyed_vectors() : train_w2v.attr("wv");
  for (py::handle token : words) {
    if (fast && PyUnicode_CheckExact(token.ptr())) {
      vocab.add(acc, token.ptr());
    } else {
      add_token_slow(acc, wv, token);
    }
  }
  py::array_t<double> out(kWidth);
  acc.write(out.mutable_data());
  return out;
}

}  // namespace ql::word_stages
