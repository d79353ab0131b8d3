// quarn_libs.transformers.word_stages: what the binding file declares, and the
// text helpers its parts share.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/module_globals.hpp"
#include "common/text_rules.hpp"

namespace ql::word_stages {

namespace py = pybind11;

// The module's `np` as it stands now.
py::object np();

// A new reference from the C API as an object; its failure raised.
inline py::object steal(PyObject* p) {
  if (!p) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(p);
}

// --- text forms (text_forms.cpp) ---

// The values of a one-dimensional column, each as a strong reference, at the
// given positions (all rows when `positions` is null).
std::vector<py::object> column_values(const py::object& column, const std::vector<std::int64_t>* positions);

// The text NumPy's conversion to strings gives a value, as a fixed-width text
// array would hold it (trailing NUL characters dropped).
py::object numpy_text(const py::object& value);

// The text the cleaning gives a value: its NumPy text form, never cut to
// another text's width, with the text "nan" blanked.
py::object clean_text_form(const py::object& value);

// Whether an exact str is the text "nan", as NumPy writes NaN.
bool is_nan_text(PyObject* s);

// `text.encode("ascii", "ignore").decode("utf-8")`.
py::object ascii_text(const py::object& text);

// `len(text.strip().split(" "))` of an exact str.
std::size_t word_count(PyObject* text);

// k distinct positions out of range(n) drawn by NumPy's process-wide
// generator, without replacement (NumPy judges k).
std::vector<std::int64_t> draw_positions(std::int64_t n, const py::object& k);

// A new one-dimensional object array holding the given objects.
py::array object_array(const std::vector<py::object>& values);

// --- detection (detector.cpp) ---
py::object custom_unique(py::object aux);
struct SmallDataTextDetector {
  static py::object _is_text(py::object self, py::object column, py::object return_counts, py::object max_sentences);
  static py::object _is_sentence(py::object self, py::object column, py::object min_num_words);
  static py::object compute_num_words(py::object self, py::object column, py::object max_sentences);
  static py::object detect_string_type(py::object self, py::object data);
  static py::object detect_sentence_type(py::object self, py::object data, py::object min_num_words);
  static py::object fit(py::object self, py::object X, py::object y);
};

// --- cleaning and row batches (cleaning.cpp) ---
py::object replace_nan(py::object column);
py::object _compute_num_batches(py::object column, py::object batch_size);
py::object _compute_end_index(py::object column, py::object index, py::object num_batches, py::object batch_size);
py::object replace_unicode(py::object text);

// --- the text stage (text_transformer.cpp) ---
struct TextTransformer {
  static void init(py::object self, py::object text_processing_options, py::object column_headers_list,
                   py::object drop_columns, py::object min_num_words, py::object columns_to_be_deleted,
                   py::object text_columns, py::object activate_flag);
  static py::object replace_special_chars(py::object self, py::object X);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X, py::object y);
};

// --- the generator base (generator_base.cpp) ---
struct SmallDataTextTransformer {
  static void init(py::object self, py::object transformer_name);
  static py::object get_column_headers_list(py::object self);
  static void set_column_headers_list(py::object self, py::object value);
  static py::object get_text_columns(py::object self);
  static void set_text_columns(py::object self, py::object value);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X, py::object y);
};

// --- the word-embedding generator (word2vec.cpp) ---
struct Word2VecTransformer {
  static void init(py::object self, py::object output_dim, py::object column_headers_list, py::object svd_num_iter,
                   py::object drop_columns, py::object activate_flag, py::object min_count, py::object text_columns,
                   py::object text_processing_options);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object generate_feature(py::object self, py::object index, py::object column_val);
  static py::object w2v_for_sentence(py::object self, py::object train_w2v, py::object words);
  // The empty list made once as the constructor's header-list default.
  static py::object& shared_header_default();
};

}  // namespace ql::word_stages
