#include "utils/col_checks/col_checks.hpp"

#include <pybind11/numpy.h>

#include "common/pyinterop.hpp"

namespace ql::col_checks {

namespace {

py::module_ numpy() { return py::module_::import("numpy"); }

// np.unique of the column, with the four diagnostic lines on failure. The
// prints come before the re-raise so the engine's log shows what the column held.
size_t guarded_distinct_count(const py::object& dfc) {
  try {
    return py::len(numpy().attr("unique")(dfc));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    ql::print(py::str("exception ") + py::str(e.value()));
    ql::print(py::type::handle_of(dfc));
    ql::print(dfc);
    ql::print(dfc.attr("isnull")().attr("any")());
    throw;
  }
}

double ratio(size_t distinct, const py::object& dfc) {
  const size_t rows = py::len(dfc);
  if (rows == 0) raise(PyExc_ZeroDivisionError, "float division");
  return static_cast<double>(distinct) / static_cast<double>(rows);
}

// Name and type tests stay on the interpreter's text objects: a column name
// may hold characters (lone surrogates) that have no UTF-8 form.
// The dtype's name in native byte order: a byte-swapped column has the same
// kind and values as its native twin, and gets the same answers.
py::str dtype_text(const py::object& column) {
  return py::str(native_dtype(column.attr("dtype")));
}

bool text_is(const py::str& text, const char* word) { return text.equal(py::str(word)); }

bool contains(const py::object& text, const char* part) {
  const int found = PySequence_Contains(text.ptr(), py::str(part).ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object name_prefix(const py::object& name) { return name.attr("split")("(")[py::int_(0)]; }

// The interpreter's `in` on the (possibly rebound) list of type names.
bool listed(const py::str& text, const py::object& names) {
  const int found = PySequence_Contains(names.ptr(), text.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

// Every entry of a random sample (1000 draws with replacement, NumPy's global
// generator through pandas) lies in [-bound, bound]. Float buffers are compared
// directly; other entries through the interpreter's comparisons, so a text
// raises the same TypeError it would in Python.
bool sample_within(const py::object& column, long bound) {
  py::object sample = column.attr("sample")(1000, py::arg("replace") = true);
  // In native byte order: a byte-swapped float64 buffer is compared here too.
  py::object values = native_byte_order(sample.attr("values"));
  if (py::isinstance<py::array>(values)) {
    auto arr = py::reinterpret_borrow<py::array>(values);
    if (arr.ndim() == 1 && arr.dtype().equal(py::dtype::of<double>())) {
      auto view = arr.unchecked<double, 1>();
      const double b = static_cast<double>(bound);
      for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        const double x = view(i);
        if (!(x <= b && x >= -b)) return false;
      }
      return true;
    }
  }
  const py::int_ hi(bound), lo(-bound);
  for (py::handle h : values) {
    py::object x = py::reinterpret_borrow<py::object>(h);
    if (!truth(rich_compare(x, hi, Py_LE)) || !truth(rich_compare(x, lo, Py_GE))) return false;
  }
  return true;
}

bool coordinate(const py::object& column, const py::object& name_arg, const char* word, const char* shortword,
                long bound) {
  py::object name = name_arg.is_none() ? py::object(py::str(column.attr("name"))) : name_arg;
  py::object first = column[py::int_(0)];
  if (!PyFloat_Check(first.ptr()) &&
      !listed(dtype_text(column), globals("FrameTools").attr("FloatDataTypes")()))
    return false;
  const py::object prefix = name_prefix(name);
  if (!contains(prefix, word) && !contains(prefix, shortword)) return false;
  return sample_within(column, bound);
}

}  // namespace

py::object is_positive(const py::object& dfc) {
  const EntriesHeld held = entries_held(dfc);
  return rich_compare(numpy().attr("min")(held.values()), py::int_(0), Py_GT);
}

py::object is_non_negative(const py::object& dfc) {
  const EntriesHeld held = entries_held(dfc);
  return rich_compare(numpy().attr("min")(held.values()), py::int_(0), Py_GE);
}

bool is_not_all_non_negative(const py::object& dfc) {
  return !truth(globals("is_non_negative")(dfc).attr("bool")());
}

bool is_categorical(const py::object& dfc) {
  const size_t d = guarded_distinct_count(dfc);
  const double r = ratio(d, dfc);
  if (d <= 19 && r < 0.1) return true;
  return d == 2;
}

bool is_lt80pc_unique_int(const py::object& dfc) {
  const size_t d = guarded_distinct_count(dfc);
  return ratio(d, dfc) < 0.8;
}

bool is_constant(const py::object& dfc) { return py::len(numpy().attr("unique")(dfc)) == 1; }

bool is_categorical_mult_cats(const py::object& dfc) {
  if (!truth(globals("is_categorical")(dfc))) return false;
  return py::len(numpy().attr("unique")(dfc)) > 2;
}

bool is_not_categorical(const py::object& dfc) { return !truth(globals("is_categorical")(dfc)); }

bool is_string_in_datetime_format(const py::object& column) {
  const py::str type = dtype_text(column);
  if (!text_is(type, "object") && !text_is(type, "datetime64[ns]")) return false;
  try {
    py::module_::import("pandas").attr("to_datetime")(ql::native_byte_order(column));
  } catch (py::error_already_set& e) {
    // Interrupts and exits are not "not a date": let them through.
    if (!e.matches(PyExc_Exception)) throw;
    return false;
  }
  return true;
}

bool is_epoch(const py::object& column) {
  if (!text_is(dtype_text(column), "int64")) return false;
  // The name is read afresh for every test.
  auto name = [&] { return py::object(py::str(column.attr("name"))); };
  if (truth(name().attr("endswith")("__dt"))) return true;
  return contains(name().attr("lower")(), "date") || contains(name().attr("lower")(), "time") ||
         contains(name().attr("lower")(), "epoch");
}

bool is_longitude(const py::object& column, const py::object& name) {
  return coordinate(column, name, "longitude", "long", 180);
}

bool is_latitude(const py::object& column, const py::object& name) {
  return coordinate(column, name, "latitude", "lat", 90);
}

bool is_distance(const py::object& column) {
  if (!listed(dtype_text(column), globals("FrameTools").attr("NumericDataTypes")())) return false;
  return contains(name_prefix(py::str(column.attr("name"))), "distance");
}

}  // namespace ql::col_checks
