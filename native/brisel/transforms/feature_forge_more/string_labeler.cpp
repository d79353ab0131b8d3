// StringLabeler: every text column becomes epoch integers (dates), integer
// labels learned at fit (categories) or nothing (free text); every other
// column passes through in its declared type.
//
// Missing entries (None, NaN, NaT) never enter a label map and are labelled
// -1 like unseen values; a missing date is NaN in a float64 epoch column.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "brisel/transforms/feature_forge_more/components.hpp"
#include "common/pyinterop.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

namespace {

py::object column(const py::object& X, py::ssize_t i) { return X[py::make_tuple(py::slice(), i)]; }

// One flag per entry of a one-dimensional column, by the frame library's
// notion of missing; none when the column is not a flat sequence of scalars.
// The column is tested in native byte order: pandas finds no NaT in a
// byte-swapped one.
std::vector<std::uint8_t> missing_flags(const py::object& values, std::size_t n) {
  py::array_t<bool, py::array::c_style | py::array::forcecast> mask =
      globals("np").attr("asarray")(globals("pd").attr("isna")(ql::native_byte_order(values)), "dtype"_a = "bool");
  std::vector<std::uint8_t> flags(n, 0);
  if (mask.ndim() != 1 || static_cast<std::size_t>(mask.size()) != n) return flags;
  const bool* m = mask.data();
  for (std::size_t i = 0; i < n; ++i) flags[i] = m[i] ? 1 : 0;
  return flags;
}

bool contains(const py::object& container, const py::object& item) {
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::str suffixed(const py::object& name, const char* suffix) { return py::str(py::str(name) + py::str(suffix)); }

// Whether a column of objects is read in place (by `entry`) rather than
// through a copy: a flat array that owns its buffer. Code run by hashing may
// resize an array and free its buffer, which a view of it would still
// point into.
bool in_place(const py::array& objects) { return objects.ndim() == 1 && objects.owndata(); }

// Entry i of a one-dimensional object array, read where the array holds it
// now (hashing and comparing may run code that rewrites or resizes it);
// None once i is past its end.
py::object entry(const py::array& objects, std::size_t i) {
  if (objects.ndim() != 1 || static_cast<py::ssize_t>(i) >= objects.shape(0)) return py::object();
  const char* at = static_cast<const char*>(objects.data()) + static_cast<py::ssize_t>(i) * objects.strides(0);
  PyObject* item = nullptr;
  std::memcpy(&item, at, sizeof item);
  return py::reinterpret_borrow<py::object>(item == nullptr ? Py_None : item);
}

}  // namespace

void StringLabeler::init(py::object self, py::object drop_string_cols, py::object datetime_to_epoch, py::object col_names,
                         py::object col_dtypes) {
  self.attr("drop_string_cols") = drop_string_cols;
  self.attr("datetime_to_epoch") = datetime_to_epoch;
  self.attr("name") = "StringLabeler";
  self.attr("uid") = py::str("TA2-") + py::str(self.attr("name")) + py::str("_") + py::str(globals("uuid").attr("uuid4")());
  self.attr("long_name") = self.attr("uid");
  self.attr("col_names") = col_names;
  self.attr("col_dtypes") = col_dtypes;
}

py::object StringLabeler::fit(py::object self, py::object X, py::object, py::object col_names, py::object col_dtypes) {
  if (col_names.is_none()) col_names = self.attr("col_names");
  if (col_dtypes.is_none()) col_dtypes = self.attr("col_dtypes");
  self.attr("col_names_") = col_names;
  self.attr("col_dtypes_") = col_dtypes;
  const auto count = X.attr("shape")[py::int_(1)].cast<py::ssize_t>();
  self.attr("col_count_") = count;
  py::list strings, categorical, dates;
  py::dict label_maps;
  self.attr("string_feats_") = strings;
  self.attr("string_categorical_feats_") = categorical;
  self.attr("string_datetime_feats_") = dates;
  self.attr("label_maps_") = label_maps;
  py::object FC = globals("FC");
  const bool epochs = py::object(self.attr("datetime_to_epoch")).ptr() == Py_True;
  for (py::ssize_t i = 0; i < count; ++i) {
    if (!ql::truth(ql::rich_compare(col_dtypes[py::int_(i)], py::str("object"), Py_EQ))) continue;
    strings.append(i);
    // A copy: the checks below run the entries' own code, which may resize X
    // and free the buffer that a view of its column would still point into.
    py::object values = column(X, i);
    if (py::isinstance<py::array>(values)) values = values.attr("copy")();
    if (epochs && ql::truth(FC.attr("is_string_in_datetime_format")(values))) {
      dates.append(i);
      continue;
    }
    // The categorical test sees the present values only: missing ones
    // cannot be ordered with texts.
    const auto n = static_cast<std::size_t>(py::len(values));
    std::vector<std::uint8_t> missing = missing_flags(values, n);
    std::size_t present = 0;
    for (auto m : missing) present += m ? 0 : 1;
    // A column of missing entries only holds no category.
    if (present == 0 && n > 0) continue;
    py::object tested = values;
    if (present != n) {
      py::array_t<bool> keep(static_cast<py::ssize_t>(n));
      bool* k = keep.mutable_data();
      for (std::size_t r = 0; r < n; ++r) k[r] = missing[r] == 0;
      tested = values[keep];
    }
    if (ql::truth(FC.attr("is_categorical")(tested))) {
      categorical.append(i);
      label_maps[py::int_(i)] = get_label_map(values);
    }
  }
  return self;
}

py::object StringLabeler::transform(py::object self, py::object X) {
  py::object np = globals("np");
  const auto count = X.attr("shape")[py::int_(1)].cast<py::ssize_t>();
  py::object rows = X.attr("shape")[py::int_(0)];
  py::list parts, names, dtypes;
  self.attr("new_column_names_") = names;
  self.attr("new_column_dtypes_") = dtypes;
  py::object fitted = self.attr("col_count_");
  if (!py::int_(count).equal(fitted))
    ql::raise(PyExc_ValueError, "Input dimensions not the same as in fit (" + std::string(py::str(fitted)) +
                                    ") and predict (" + std::to_string(count) + ")");
  py::object strings = self.attr("string_feats_"), categorical = self.attr("string_categorical_feats_"),
             dates = self.attr("string_datetime_feats_");
  py::object col_names = self.attr("col_names_"), col_dtypes = self.attr("col_dtypes_");
  for (py::ssize_t i = 0; i < count; ++i) {
    py::int_ at(i);
    py::object part;
    if (contains(categorical, at)) {
      part = get_labels(column(X, i), self.attr("label_maps_")[at]);
      names.append(suffixed(col_names[at], "__catlist"));
      dtypes.append(np.attr("dtype")("int16"));
    } else if (contains(dates, at)) {
      part = self.attr("get_epochs_from_datetime")(column(X, i));
      names.append(suffixed(col_names[at], "__dt"));
      dtypes.append(part.attr("dtype"));
    } else if (contains(strings, at)) {
      continue;
    } else {
      part = column(X, i).attr("astype")(col_dtypes[at]);
      names.append(col_names[at]);
      dtypes.append(col_dtypes[at]);
    }
    parts.append(part.attr("reshape")(-1, 1));
  }
  // With no column left the result still has X's rows.
  py::object Xtr = py::len(parts) == 0 ? np.attr("empty")(py::make_tuple(rows, 0))
                                       : np.attr("concatenate")(parts, "axis"_a = 1);
  const auto expected = count - static_cast<py::ssize_t>(py::len(strings)) + static_cast<py::ssize_t>(py::len(categorical)) +
                        static_cast<py::ssize_t>(py::len(dates));
  ql::py_assert(Xtr.attr("shape")[py::int_(1)].cast<py::ssize_t>() == expected);
  return Xtr;
}

py::object StringLabeler::get_epochs_from_datetime(py::object, py::object column) {
  py::object np = globals("np");
  py::object moments = globals("pd").attr("to_datetime")(ql::native_byte_order(column));
  py::object missing = np.attr("asarray")(globals("pd").attr("isna")(moments), "dtype"_a = "bool");
  py::object epochs = np.attr("asarray")(moments.attr("astype")("int64"));
  if (!ql::truth(missing.attr("any")())) return epochs;
  // Nanoseconds as float64, so that a missing date can be NaN.
  py::object out = epochs.attr("astype")("float64");
  out[missing] = np.attr("nan");
  return out;
}

py::object StringLabeler::get_labels(py::object column, py::object label_map) {
  py::object np = globals("np");
  // The entries as the vectorising wrapper hands them over: the column as an
  // array of objects, walked flat; the result takes the column's shape.
  py::array objects = np.attr("asarray")(column, "dtype"_a = "object");
  py::object shape = objects.attr("shape");
  py::array values = in_place(objects) ? objects : py::array(objects.attr("ravel")().attr("copy")());
  const auto n = static_cast<std::size_t>(values.size());
  std::vector<std::uint8_t> missing = missing_flags(values, n);
  // An exact dict is read natively; any other map, a dict subclass with
  // lookups of its own included, through `in` and indexing.
  const bool is_dict = PyDict_CheckExact(label_map.ptr());
  std::vector<std::int64_t> labels(n, -1);
  std::vector<py::object> others;  // labels that are not 64-bit integers
  bool all_int = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (missing[i]) continue;
    // A strong reference: hashing and comparing may run code that rewrites the column.
    py::object value = entry(values, i);
    if (!value) break;
    py::object label;
    if (is_dict) {
      PyObject* found = PyDict_GetItemWithError(label_map.ptr(), value.ptr());
      if (found == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        continue;
      }
      label = py::reinterpret_borrow<py::object>(found);
    } else {
      if (!contains(label_map, value)) continue;
      label = label_map[value];
    }
    if (all_int && PyLong_CheckExact(label.ptr())) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(label.ptr(), &overflow);
      if (overflow == 0) {
        labels[i] = v;
        continue;
      }
    }
    if (all_int) {
      others.assign(n, py::int_(-1));
      for (std::size_t j = 0; j < i; ++j) others[j] = py::int_(labels[j]);
      all_int = false;
    }
    others[i] = label;
  }
  if (all_int) {
    // Integer labels (every map get_label_map makes): 64-bit integers, as
    // the wrapper gives them; an empty column gives an empty column.
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(n));
    std::copy(labels.begin(), labels.end(), out.mutable_data());
    return out.attr("reshape")(shape);
  }
  // Labels of other types: the wrapper's own typing (the first label's type,
  // the others cast to it), by running it over the labels already found.
  py::array_t<py::object> found(static_cast<py::ssize_t>(n));
  for (std::size_t i = 0; i < n; ++i) found.attr("__setitem__")(py::int_(i), others[i]);
  py::object same = py::cpp_function([](py::object o) { return o; });
  return np.attr("vectorize")(same)(found.attr("reshape")(shape));
}

namespace {

// One value of a column is missing (None, NaN, NaT) by the frame library's test.
bool is_missing(const py::handle& value) {
  py::object test = globals("pd").attr("isna")(value);
  return test.ptr() == Py_True || (py::isinstance(test, globals("np").attr("bool_")) && ql::truth(test));
}

}  // namespace

py::object StringLabeler::get_label_map(py::object dfc) {
  py::dict label_map;
  long long next = 0;
  auto add = [&](const py::object& value) {
    const int known = PyDict_Contains(label_map.ptr(), value.ptr());
    if (known < 0) throw py::error_already_set();
    if (!known) label_map[value] = py::int_(next++);
  };
  const bool flat = py::isinstance<py::array>(dfc) && py::reinterpret_borrow<py::array>(dfc).ndim() == 1;
  if (flat && py::reinterpret_borrow<py::array>(dfc).dtype().kind() == 'O') {
    // A column of objects: its entries read one at a time, since hashing
    // and comparing may rewrite it.
    py::array values = py::reinterpret_borrow<py::array>(dfc);
    if (!in_place(values)) values = values.attr("copy")();
    const auto n = static_cast<std::size_t>(values.size());
    std::vector<std::uint8_t> missing = missing_flags(values, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (missing[i]) continue;
      py::object value = entry(values, i);
      if (!value) break;
      add(value);
    }
    return label_map;
  }
  if (flat) {
    // A column of numbers or fixed-width texts: its scalars as iterated,
    // missing ones told for the whole column at once.
    const auto n = static_cast<std::size_t>(py::len(dfc));
    std::vector<std::uint8_t> missing = missing_flags(dfc, n);
    std::size_t i = 0;
    for (py::handle item : dfc) {
      if (i < n && !missing[i]) add(py::reinterpret_borrow<py::object>(item));
      ++i;
    }
    return label_map;
  }
  // Anything else is walked as the interpreter iterates it (a text by its
  // characters, a matrix by its rows).
  for (py::handle item : dfc) {
    py::object value = py::reinterpret_borrow<py::object>(item);
    if (is_missing(value)) continue;
    add(value);
  }
  return label_map;
}

}  // namespace ql::feature_forge_more
