// TextTransformer: finds the sentence columns, cleans them in place and
// appends the features of every generator its options ask for.
#include "common/pyinterop.hpp"
#include "transformers/word_stages/word_stages.hpp"

namespace ql::word_stages {

namespace {

py::object all_rows_key(const py::object& columns) {
  return py::make_tuple(py::slice(py::none(), py::none(), py::none()), columns);
}

// Cleans the text columns of X and writes the cleaned texts back into them.
void clean_in_place(const py::object& self, const py::object& X) {
  py::object key = all_rows_key(self.attr("text_columns"));
  py::object cleaned = self.attr("replace_special_chars")(X.attr("__getitem__")(key));
  X.attr("__setitem__")(key, cleaned);
}

}  // namespace

void TextTransformer::init(py::object self, py::object text_processing_options, py::object column_headers_list,
                           py::object drop_columns, py::object min_num_words, py::object columns_to_be_deleted,
                           py::object text_columns, py::object activate_flag) {
  self.attr("text_processing_options") = text_processing_options;
  self.attr("column_headers_list") = column_headers_list;
  self.attr("drop_columns") = drop_columns;
  self.attr("is_first") = true;
  self.attr("text_columns") = text_columns;
  self.attr("columns_added_flag") = false;
  self.attr("min_num_words") = min_num_words;
  self.attr("columns_to_be_deleted") = columns_to_be_deleted;
  self.attr("activate_flag") = activate_flag;
  py::dict registry;
  registry[globals("WordStagesList").attr("word2vec")] = globals("Word2VecTransformer");
  self.attr("transformer_map") = registry;
  self.attr("transformer_objs") = py::list();
  self.attr("text_detector") = globals("SmallDataTextDetector")();
}

py::object TextTransformer::fit(py::object self, py::object X, py::object) {
  self.attr("transformer_objs") = py::list();
  if (self.attr("text_columns").is_none()) {
    self.attr("text_columns") = self.attr("text_detector").attr("detect_sentence_type")(X, self.attr("min_num_words"));
    if (py::len(self.attr("text_columns")) == 0) return self;
  }
  py::object text_columns = self.attr("text_columns");
  const bool drop = self.attr("drop_columns").ptr() == Py_True;
  py::object to_delete = self.attr("columns_to_be_deleted");
  if (!to_delete.is_none() && drop) {
    // A new set even when the caller's list is itself a set.
    PyObject* fresh = PySet_New(to_delete.ptr());
    if (!fresh) throw py::error_already_set();
    auto united = py::reinterpret_steal<py::set>(fresh);
    for (py::handle c : text_columns) united.add(c);
    self.attr("columns_to_be_deleted") = list_copy(united);
  } else if (drop) {
    self.attr("columns_to_be_deleted") = text_columns;
  }
  // Text columns given as an empty list leave nothing to clean (the cleaning
  // itself refuses a block without columns).
  if (py::len(text_columns) > 0) clean_in_place(self, X);

  py::object options = self.attr("text_processing_options");
  py::object registry = self.attr("transformer_map");
  py::list generators = self.attr("transformer_objs");
  py::object builtin_dict = py::module_::import("builtins").attr("dict");
  for (py::handle key : options.attr("keys")()) {
    py::object generator_class = registry[key];
    py::dict settings = builtin_dict(options[key]);
    settings["text_columns"] = self.attr("text_columns");
    settings["column_headers_list"] = self.attr("column_headers_list");
    settings["drop_columns"] = false;
    py::object generator = generator_class(py::arg("text_processing_options") = settings);
    generator.attr("fit")(X);
    generators.append(generator);
  }
  return self;
}

py::object TextTransformer::transform(py::object self, py::object X, py::object) {
  const bool first = ql::truth(self.attr("is_first"));
  py::list new_names;
  if (!ql::truth(self.attr("activate_flag")) || py::len(self.attr("text_columns")) == 0) return X;
  clean_in_place(self, X);

  py::object np_ = np();
  const py::ssize_t w = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
  py::object result = X;
  // A copy, which holds the generators: a generator's transform may change
  // the list it came from.
  for (py::handle generator : list_copy(self.attr("transformer_objs"))) {
    py::object transformed = generator.attr("transform")(X);
    const py::ssize_t added = py::cast<py::ssize_t>(transformed.attr("shape")[py::int_(1)]) - w;
    result = np_.attr("hstack")(
        py::make_tuple(result, transformed.attr("__getitem__")(all_rows_key(py::slice(w, PY_SSIZE_T_MAX, 1)))));
    if (first) {
      // The generator names its new columns at the end of its header list;
      // with the headers of X given that is from position w on, and without
      // them the generator's list holds only placeholders before the names.
      py::list names = list_copy(generator.attr("column_headers_list"));
      const py::ssize_t n = static_cast<py::ssize_t>(names.size());
      const py::ssize_t start = added > 0 && added <= n ? n - added : (w < n ? w : n);
      for (py::ssize_t i = start; i < n; ++i) new_names.append(names[static_cast<size_t>(i)]);
    }
  }
  py::object to_delete = self.attr("columns_to_be_deleted");
  if (first) {
    self.attr("is_first") = false;
    if (py::len(self.attr("text_columns")) > 0) self.attr("columns_added_flag") = true;
    py::list given = list_copy(self.attr("column_headers_list"));
    py::list headers = list_copy(given);
    for (py::handle name : new_names) headers.append(name);
    // Deleted columns lose their header only where X's columns have headers.
    if (py::len(to_delete) > 0 && py::len(given) > 0) {
      py::list positions = py::module_::import("builtins").attr("sorted")(to_delete, py::arg("reverse") = true);
      for (py::handle p : positions) headers.attr("__delitem__")(p);
    }
    self.attr("column_headers_list") = headers;
  }
  if (py::len(to_delete) > 0) result = np_.attr("delete")(result, to_delete, py::arg("axis") = 1);
  return result;
}

}  // namespace ql::word_stages
