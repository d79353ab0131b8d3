// Cleaning of text columns (text forms, "nan" blanked, ASCII only) and the
// row-batch arithmetic shared with the word-embedding features. Every text is
// kept whole: results are object arrays of the interpreter's texts, never
// fixed-width text arrays whose width one column would set for all.
#include "common/live_objects.hpp"
#include "common/pyinterop.hpp"
#include "transformers/word_stages/word_stages.hpp"

namespace ql::word_stages {

namespace {

constexpr py::ssize_t kNanBatch = 10000;

// Writes texts into rows [start, start + texts.size()) of a column as it
// stands now: natively into a writeable object array that still has those
// rows, through the column's own item assignment otherwise (which refuses
// rows the column no longer has, as NumPy does).
void write_rows(const py::object& column, py::ssize_t start, const std::vector<py::object>& texts) {
  const py::ssize_t end = start + static_cast<py::ssize_t>(texts.size());
  if (py::isinstance<py::array>(column)) {
    py::array a = py::reinterpret_borrow<py::array>(column);
    if (a.ndim() == 1 && a.dtype().kind() == 'O' && end <= a.shape(0)) {
      // The entries replaced are released once the batch is written: a
      // release may run code of its own too.
      LiveObjects rows(a);
      for (std::size_t k = 0; k < texts.size(); ++k) rows.replace(start + static_cast<py::ssize_t>(k), 0, texts[k]);
      return;
    }
  }
  column.attr("__setitem__")(py::slice(start, end, 1), object_array(texts));
}

// replace_nan's work on one column: the cleaned text forms of all its rows,
// also written back into the column itself from 10000 rows on. `column()`
// gives the column as the array holding it now stands: the cells' own text
// may resize that array, so the column is asked for again for each batch
// written.
template <class Column>
std::vector<py::object> nan_blanked(const Column& column) {
  std::vector<py::object> values = column_values(column(), nullptr);
  std::vector<py::object> texts;
  texts.reserve(values.size());
  const py::ssize_t n = static_cast<py::ssize_t>(values.size());
  if (n < kNanBatch) {
    for (const py::object& v : values) texts.push_back(clean_text_form(v));
    return texts;
  }
  for (py::ssize_t start = 0; start < n; start += kNanBatch) {
    const py::ssize_t end = start + kNanBatch < n ? start + kNanBatch : n;
    std::vector<py::object> batch;
    batch.reserve(static_cast<std::size_t>(end - start));
    for (py::ssize_t i = start; i < end; ++i) batch.push_back(clean_text_form(values[static_cast<std::size_t>(i)]));
    write_rows(column(), start, batch);
    texts.insert(texts.end(), batch.begin(), batch.end());
  }
  return texts;
}

}  // namespace

py::object replace_nan(py::object column) {
  if (py::len(column) >= kNanBatch) {
    nan_blanked([&] { return column; });
    return column;
  }
  // A short column comes back as a new text array, NumPy's own text forms,
  // as wide as the longest of them before the blanking.
  py::object texts = column.attr("astype")(py::str("str"));
  texts.attr("__setitem__")(texts.attr("__eq__")(py::str("nan")), py::str(""));
  return texts;
}

py::object _compute_num_batches(py::object column, py::object batch_size) {
  py::int_ n(py::len(column));
  py::object rem = steal(PyNumber_Remainder(n.ptr(), batch_size.ptr()));
  py::object quotient = steal(PyNumber_FloorDivide(n.ptr(), batch_size.ptr()));
  if (rem.equal(py::int_(0))) return quotient;
  return steal(PyNumber_Add(quotient.ptr(), py::int_(1).ptr()));
}

py::object _compute_end_index(py::object column, py::object index, py::object num_batches, py::object batch_size) {
  py::object last = steal(PyNumber_Subtract(num_batches.ptr(), py::int_(1).ptr()));
  if (index.equal(last)) return py::int_(py::len(column));
  py::object next = steal(PyNumber_Add(index.ptr(), py::int_(1).ptr()));
  return steal(PyNumber_Multiply(next.ptr(), batch_size.ptr()));
}

py::object replace_unicode(py::object text) { return ascii_text(text); }

py::object TextTransformer::replace_special_chars(py::object, py::object X) {
  py::object arr = np().attr("asanyarray")(X);
  py::tuple shape = arr.attr("shape");
  const py::ssize_t rows = py::cast<py::ssize_t>(shape[0]);
  const py::ssize_t cols = py::cast<py::ssize_t>(shape[1]);
  if (cols == 0) ql::raise(PyExc_ValueError, "Cannot apply_along_axis when any iteration dimensions are 0");
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{rows, cols});
  PyObject** slots = static_cast<PyObject**>(out.mutable_data());
  for (py::ssize_t j = 0; j < cols; ++j) {
    // The column is taken from the array afresh each time: a view kept from
    // before a cell's text ran may point into a buffer that text freed.
    std::vector<py::object> texts = nan_blanked(
        [&] { return arr.attr("__getitem__")(py::make_tuple(py::slice(py::none(), py::none(), py::none()), j)); });
    if (static_cast<py::ssize_t>(texts.size()) != rows) raise_resized();
    for (py::ssize_t i = 0; i < rows; ++i) {
      PyObject*& slot = slots[i * cols + j];
      PyObject* old = slot;
      // As a text array would hold it: trailing NUL characters dropped.
      slot = numpy_text(ascii_text(texts[static_cast<std::size_t>(i)])).release().ptr();
      Py_XDECREF(old);
    }
  }
  return out;
}

}  // namespace ql::word_stages
