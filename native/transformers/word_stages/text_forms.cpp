// Texts of column values as the text features read them, walked on the
// interpreter's own text objects rather than on fixed-width text arrays.
#include <string>

#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"
#include "kernels/column_view.hpp"
#include "kernels/text_words.hpp"
#include "transformers/word_stages/word_stages.hpp"

namespace ql::word_stages {

namespace {

// An exact str holding the same code points as `s` (a str or a subclass).
py::object exact_str(py::object s) {
  if (PyUnicode_CheckExact(s.ptr())) return s;
  if (!PyUnicode_Check(s.ptr()))
    ql::raise(PyExc_TypeError, "__str__ returned non-string (type " + ql::type_name(s) + ")");
  return steal(PyUnicode_Substring(s.ptr(), 0, PyUnicode_GET_LENGTH(s.ptr())));
}

// A fixed-width text array cannot hold trailing NUL characters.
py::object without_trailing_nuls(py::object s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s.ptr());
  Py_ssize_t end = n;
  while (end > 0 && PyUnicode_READ_CHAR(s.ptr(), end - 1) == 0) --end;
  if (end == n) return s;
  return steal(PyUnicode_Substring(s.ptr(), 0, end));
}

// The text of a value before the width of an array plays any part, as a
// NumPy text array takes it in: a zero-dimensional array by its element, a
// sequence not at all, bytes read as ASCII, everything else through str().
py::object text_of(const py::object& value) {
  PyObject* v = value.ptr();
  if (PyUnicode_CheckExact(v)) return value;
  if (PyUnicode_Check(v)) return exact_str(steal(PyObject_Str(v)));
  if (PyBytes_Check(v))
    return steal(PyUnicode_DecodeASCII(PyBytes_AS_STRING(v), PyBytes_GET_SIZE(v), nullptr));
  if (py::isinstance<py::array>(value) && py::reinterpret_borrow<py::array>(value).ndim() == 0)
    return text_of(value.attr("__getitem__")(py::tuple()));
  if (PySequence_Check(v)) ql::raise(PyExc_ValueError, "setting an array element with a sequence");
  return exact_str(steal(PyObject_Str(v)));
}

}  // namespace

bool is_nan_text(PyObject* s) {
  return PyUnicode_GET_LENGTH(s) == 3 && PyUnicode_READ_CHAR(s, 0) == 'n' && PyUnicode_READ_CHAR(s, 1) == 'a' &&
         PyUnicode_READ_CHAR(s, 2) == 'n';
}

py::object np() { return globals("np"); }

std::vector<py::object> column_values(const py::object& column, const std::vector<std::int64_t>* positions) {
  py::array a = np().attr("asarray")(column);
  if (a.ndim() != 1) ql::raise(PyExc_ValueError, "a column must be one-dimensional");
  const std::int64_t n = a.shape(0);
  std::vector<py::object> out;
  if (a.dtype().kind() == 'O') {
    // Strong references first: converting a value may run code that changes the array.
    const char* base = static_cast<const char*>(a.data());
    const py::ssize_t stride = a.strides(0);
    auto at = [&](std::int64_t i) {
      if (i < 0 || i >= n) ql::raise(PyExc_IndexError, "row position out of range");
      return py::reinterpret_borrow<py::object>(kernels::load<PyObject*>(base + i * stride));
    };
    if (positions) {
      out.reserve(positions->size());
      for (std::int64_t i : *positions) out.push_back(at(i));
    } else {
      out.reserve(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) out.push_back(at(i));
    }
    return out;
  }
  // Typed columns: text arrays already hold texts; any other type is turned
  // into texts by NumPy itself.
  py::object part = a;
  if (positions) {
    py::array_t<std::int64_t> idx(static_cast<py::ssize_t>(positions->size()));
    std::copy(positions->begin(), positions->end(), idx.mutable_data());
    part = a.attr("__getitem__")(idx);
  }
  if (a.dtype().kind() != 'U') part = part.attr("astype")(py::str("str"));
  py::list items = part.attr("tolist")();
  out.reserve(items.size());
  for (py::handle item : items) out.push_back(py::reinterpret_borrow<py::object>(item));
  return out;
}

py::object numpy_text(const py::object& value) { return without_trailing_nuls(text_of(value)); }

py::object clean_text_form(const py::object& value) {
  py::object t = numpy_text(value);
  if (is_nan_text(t.ptr())) return py::str("");
  return t;
}

py::object ascii_text(const py::object& text) {
  PyObject* s = text.ptr();
  if (!PyUnicode_CheckExact(s))
    return text.attr("encode")("ascii", "ignore").attr("decode")("utf-8");
  if (PyUnicode_IS_ASCII(s)) return text;
  const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
  std::string buf(n, '\0');
  const std::size_t k =
      with_code_units(s, [&](auto p, std::size_t len) { return kernels::keep_ascii(p, len, buf.data()); });
  return steal(PyUnicode_DecodeASCII(buf.data(), static_cast<Py_ssize_t>(k), nullptr));
}

std::size_t word_count(PyObject* text) {
  return with_code_units(text, [](auto p, std::size_t n) { return kernels::space_separated_count(p, n); });
}

std::vector<std::int64_t> draw_positions(std::int64_t n, const py::object& k) {
  py::object drawn = ql::np_random().attr("choice")(n, k, py::arg("replace") = false);
  py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> idx(drawn);
  return std::vector<std::int64_t>(idx.data(), idx.data() + idx.size());
}

py::array object_array(const std::vector<py::object>& values) {
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(values.size())});
  PyObject** slots = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* old = slots[i];
    slots[i] = values[i].inc_ref().ptr();
    Py_XDECREF(old);
  }
  return out;
}

}  // namespace ql::word_stages
