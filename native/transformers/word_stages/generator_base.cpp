// SmallDataTextTransformer: what every text feature generator shares — its
// name, the header list and the text columns, and the transform that appends
// one block of generated columns per text column and names them.
#include "common/pyinterop.hpp"
#include "transformers/word_stages/word_stages.hpp"

namespace ql::word_stages {

namespace {

// The fields are a prefix, the text column, the transformer name and the source header; for
// example, ("NewTextFeature", 2, name, "h") gives "NewTextFeature_2_<name>(h)".
const char* const kNameFormat = "{}_{}_{}({})";

py::object all_rows(const py::object& X, const py::object& col) {
  return X.attr("__getitem__")(py::make_tuple(py::slice(py::none(), py::none(), py::none()), col));
}

py::ssize_t width(const py::object& a) { return py::cast<py::ssize_t>(a.attr("shape")[py::int_(1)]); }

}  // namespace

// first_time stays true until the first transform has extended the header list, and
// additional_columns is refilled by every transform.
void SmallDataTextTransformer::init(py::object self, py::object transformer_name) {
  self.attr("transformer_name") = transformer_name;
  self.attr("additional_columns") = py::dict();
  self.attr("first_time") = true;
  self.attr("columns_added_flag") = false;
}

py::object SmallDataTextTransformer::get_column_headers_list(py::object self) {
  return self.attr("_column_headers_list");
}

void SmallDataTextTransformer::set_column_headers_list(py::object self, py::object value) {
  // A missing or empty list becomes a list of this instance's own.
  self.attr("_column_headers_list") = ql::truth(value) ? value : py::list();
}

py::object SmallDataTextTransformer::get_text_columns(py::object self) { return self.attr("_text_columns"); }

// columns_added_flag becomes true only when the stored value is neither None nor empty, and
// nothing here ever sets it back to false.
void SmallDataTextTransformer::set_text_columns(py::object self, py::object value) {
  self.attr("_text_columns") = value;
  py::object stored = self.attr("text_columns");
  if (!stored.is_none() && py::len(stored) != 0) self.attr("columns_added_flag") = true;
}

py::object SmallDataTextTransformer::fit(py::object self, py::object, py::object) { return self; }

py::object SmallDataTextTransformer::transform(py::object self, py::object X, py::object) {
  py::object np_ = np();
  const py::ssize_t W = width(X);
  py::object text_columns = self.attr("text_columns");
  const py::ssize_t k = static_cast<py::ssize_t>(py::len(text_columns));
  // A copy is taken so that padding and extending it never change the stored header list until
  // transform assigns the new one.
  py::list prev_col_list = list_copy(self.attr("column_headers_list"));
  // Without headers every text column is named by an empty text.
  if (py::len(prev_col_list) == 0)
    for (py::ssize_t j = 0; j < k; ++j) prev_col_list.append(py::str(""));
  const bool first = ql::truth(self.attr("first_time"));
  const bool drop = ql::truth(self.attr("drop_columns"));
  py::object name = self.attr("transformer_name");
  py::object additional = self.attr("additional_columns");
  py::list new_headers;
  py::object result = X;
  py::ssize_t i = 0;
  for (py::handle entry : text_columns) {
    py::object col = py::reinterpret_borrow<py::object>(entry);
    const py::ssize_t before = width(result);
    py::object block = self.attr("generate_feature")(py::int_(i), all_rows(X, col));
    // A text column index past the end of the header list falls back to the loop position; with
    // headers ["a","b"], column 5 at i=0 takes header "a".
    py::object col_index =
        ql::truth(ql::rich_compare(col, py::int_(py::len(prev_col_list)), Py_LT)) ? col : py::object(py::int_(i));
    result = np_.attr("hstack")(py::make_tuple(result, block));
    const py::ssize_t after = width(result);
    // With W=4, one text column and a 3-column block, before=4 and after=7. Without drop the
    // numbers are 0,1,2, counted among the new columns. With drop they are 3,4,5, the positions
    // after the text column is deleted.
    const py::ssize_t shift = drop ? k : W;
    py::list numbers;
    for (py::ssize_t p = before - shift; p < after - shift; ++p) numbers.append(py::int_(p));
    py::object source = prev_col_list[col_index];
    // The key depends only on the column, name and header, so a later transform overwrites the
    // entry left by an earlier one.
    additional[py::str(kNameFormat).format("NewTextFeature", col, name, source)] = numbers;
    if (first)
      for (py::handle p : numbers) new_headers.append(py::str(kNameFormat).format("NewTextFeature", p, name, source));
    ++i;
  }
  // The new names are appended only once, and clearing first_time keeps later transforms from
  // extending the headers again.
  if (first) {
    py::list headers = list_copy(prev_col_list);
    for (py::handle h : new_headers) headers.append(h);
    self.attr("column_headers_list") = headers;
    self.attr("first_time") = false;
  }
  // Deletion waits until every block has been appended at the end, so the text column indices
  // still point at the original columns.
  if (drop) result = np_.attr("delete")(result, text_columns, py::arg("axis") = 1);
  return result;
}

}  // namespace ql::word_stages
