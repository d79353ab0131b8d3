// String compression: whitespace removal or an MD5-derived integer, for one
// text and for a column of texts.
#include <cstring>
#include <optional>
#include <vector>

#include "common/interpreter_compat.hpp"
#include "kernels/md5.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/list_membership.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

namespace {

bool whitespace_mode(Obj compress_type) { return compress_type.equal(py::str("string")); }

// "".join(s.split()) for a text object.
py::object strip_all_whitespace(PyObject* s) {
  if (compat::text_ready(s) < 0) throw py::error_already_set();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  const int kind = PyUnicode_KIND(s);
  const void* data = PyUnicode_DATA(s);
  std::vector<Py_UCS4> kept;
  kept.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (!Py_UNICODE_ISSPACE(c)) kept.push_back(c);
  }
  PyObject* out = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, kept.data(), static_cast<Py_ssize_t>(kept.size()));
  if (!out) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(out);
}

// The MD5 digest of the text's UTF-8 bytes as an unsigned big-endian integer.
py::object md5_number(PyObject* s) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(s, &size);
  if (!bytes) throw py::error_already_set();
  const auto digest = kernels::md5(bytes, static_cast<size_t>(size));
  PyObject* out = compat::long_from_big_endian(digest.data(), digest.size());
  if (!out) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(out);
}

bool is_text(PyObject* s) { return PyUnicode_CheckExact(s) || is_np_str(s); }

// str.isalnum(): not empty, and every character a letter or a digit.
bool alnum(PyObject* s) {
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  if (n == 0) return false;
  const int kind = PyUnicode_KIND(s);
  const void* data = PyUnicode_DATA(s);
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!Py_UNICODE_ISALNUM(PyUnicode_READ(kind, data, i))) return false;
  return true;
}

// The text NumPy writes for an entry when the column is cast to text
// (trailing NUL characters do not survive a NumPy text array).
py::object numpy_text(PyObject* entry) {
  py::object t = PyUnicode_CheckExact(entry) ? py::reinterpret_borrow<py::object>(entry) : py::str(py::handle(entry));
  const Py_ssize_t n = PyUnicode_GET_LENGTH(t.ptr());
  Py_ssize_t end = n;
  while (end > 0 && PyUnicode_READ_CHAR(t.ptr(), end - 1) == 0) --end;
  if (end != n) t = py::reinterpret_steal<py::object>(PyUnicode_Substring(t.ptr(), 0, end));
  return t;
}

// compress_string once its mode is known.
py::object compress_in_mode(Obj s, bool whitespace) {
  if (whitespace) {
    if (is_text(s.ptr())) return strip_all_whitespace(s.ptr());
    return py::str("").attr("join")(s.attr("split")());
  }
  if (is_text(s.ptr())) return md5_number(s.ptr());
  py::object digest = py::module_::import("hashlib").attr("md5")(s.attr("encode")());
  return py::module_::import("builtins").attr("int")(digest.attr("hexdigest")(), 16);
}

}  // namespace

py::object compress_string(Obj s, Obj compress_type) { return compress_in_mode(s, whitespace_mode(compress_type)); }

py::object compress_str_column(Obj X, Obj misslist, Obj compress_type) {
  py::object Xcol = PyList_Check(X.ptr()) ? np().attr("asarray")(X) : X;
  const std::string kind(1, Xcol.attr("dtype").attr("kind").cast<std::string>()[0]);
  if (std::string("OSUV").find(kind) == std::string::npos) return Xcol;
  const bool strings = whitespace_mode(compress_type);
  // Each text is compressed as compress_string(text, compress_type) does,
  // which compares compress_type with "string" again: a str compares alike
  // every time, so its mode is taken once; any other type is asked each time.
  const bool mode_known = PyUnicode_CheckExact(compress_type.ptr());
  auto compressed_text = [&](const py::object& t) {
    return mode_known ? compress_in_mode(t, strings) : compress_string(t, compress_type);
  };
  ListMembership missing(misslist);

  View v;
  const bool native_objects = view_of(Xcol, v) && v.writeable && v.ndim == 1 && v.kind == 'O' && [&] {
    for (std::ptrdiff_t i = 0; i < v.shape[0]; ++i)
      if (!runs_no_code(v.obj(i))) return false;
    return true;
  }();
  // A marker's comparison (or compress_type's) runs its own code, which may
  // resize the column: its entries are read and written where it then holds
  // them.
  std::optional<LiveObjects> entries;
  if (native_objects) entries.emplace(Xcol);
  // The texts of the entries: ours for plain objects, NumPy's cast otherwise.
  py::object texts;
  View tv;
  if (!native_objects) {
    texts = Xcol.attr("astype")(py::module_::import("builtins").attr("str"));
    view_of(texts, tv);
  }
  const std::ptrdiff_t rows =
      native_objects ? entries->rows() : texts.attr("shape")[py::int_(0)].cast<std::ptrdiff_t>();
  auto text_at = [&](std::ptrdiff_t i) -> py::object {
    if (native_objects) return numpy_text(entries->held(i).ptr());
    return texts[py::int_(i)];
  };
  auto entry_is_null = [&](std::ptrdiff_t i) -> bool {
    if (native_objects) {
      const int r = is_null(entries->held(i).ptr());
      if (r < 0) throw py::error_already_set();
      return r == 1;
    }
    if (kind == "U" || kind == "S") return false;
    return truth(pd().attr("isnull")(Xcol[py::int_(i)]));
  };
  auto missing_text = [&](const py::object& t) {
    const int r = missing.contains(t.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
  };

  if (strings) {
    for (std::ptrdiff_t i = 0; i < rows; ++i) {
      py::object t;
      if (native_objects) {
        // Read once: the null test of a str, a number or None runs no code.
        // Any other entry (a marker's code put it there) is read again.
        py::object e = entries->held(i);
        const int null = is_null(e.ptr());
        if (null < 0) throw py::error_already_set();
        if (null) continue;
        if (!runs_no_code(e.ptr())) e = entries->held(i);
        t = numpy_text(e.ptr());
      } else {
        if (entry_is_null(i)) continue;
        t = text_at(i);
      }
      if (missing_text(t)) continue;
      if (is_text(t.ptr()) ? alnum(t.ptr()) : truth(t.attr("isalnum")())) continue;
      py::object compressed = compressed_text(t);
      if (native_objects) {
        entries->replace(i, 0, std::move(compressed));
      } else {
        Xcol[py::int_(i)] = compressed;
      }
    }
    return Xcol;
  }

  py::list hashes;
  bool beyond_64_bits = false;
  for (std::ptrdiff_t i = 0; i < rows; ++i) {
    if (entry_is_null(i) || missing_text(text_at(i))) {
      hashes.append(py::reinterpret_borrow<py::object>(np_attr("nan")));
      continue;
    }
    py::object h = compressed_text(text_at(i));
    if (!beyond_64_bits && PyLong_Check(h.ptr()) && compat::long_bit_length(h.ptr()) > 64) beyond_64_bits = true;
    hashes.append(h);
  }
  if (!beyond_64_bits) return np().attr("array")(hashes);
  // An integer beyond 64 bits makes NumPy choose the object type for the
  // whole list: fill that array directly.
  py::array out = new_object_array({static_cast<std::ptrdiff_t>(py::len(hashes))});
  for (size_t i = 0; i < py::len(hashes); ++i) set_object(out, static_cast<std::ptrdiff_t>(i), py::object(hashes[i]).release().ptr());
  return out;
}

}  // namespace ql::prep_kernels
