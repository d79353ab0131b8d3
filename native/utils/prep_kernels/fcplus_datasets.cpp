// Dataset checks and column finders: one value-kind inference or categorical
// check per column, and the class counts of a label vector.
#include <pybind11/numpy.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/pyinterop.hpp"
#include "kernels/distinct_keys.hpp"
#include "utils/prep_kernels/fcplus_members.hpp"
#include "utils/prep_kernels/fcplus_values.hpp"

namespace ql::prep_kernels::FCplus {

namespace {

py::object reshaped_column(const py::object& X) { return X.attr("reshape")(-1, 1); }

// Positions of the columns the check accepts; a one-dimensional X is one
// column, handed over as n rows by one column.
py::list find_columns(const py::object& X, const py::object& markers, const char* check) {
  py::list found;
  py::object test = fcplus_interop::fcplus().attr(check);
  auto accepts = [&](const py::object& column) {
    return truth(test(column, py::arg("missing_values_reference_list") = markers));
  };
  if (fcplus_interop::is_one_dimensional(X)) {
    if (accepts(reshaped_column(X))) found.append(py::int_(0));
    return found;
  }
  const py::ssize_t n = fcplus_interop::column_count(X);
  for (py::ssize_t j = 0; j < n; ++j)
    if (accepts(fcplus_interop::column_at(X, j))) found.append(py::int_(j));
  return found;
}

// Calls `visit(position, missing values found, kind)` for each column in
// order, with the default markers applied once for the whole call; stops when
// visit returns false. Returns whether every column was visited.
template <class Visit>
bool each_column_kind(const py::object& X, const py::object& given, Visit&& visit) {
  py::object markers = fcplus_interop::default_markers(given);
  py::object whatis = globals("numpy_whatis");
  auto kind_of = [&](const py::object& column) { return fcplus_interop::unpack2(whatis(column, markers)); };
  if (fcplus_interop::is_one_dimensional(X)) {
    auto [found, kind] = kind_of(X);
    return visit(0, found, kind);
  }
  const py::ssize_t n = fcplus_interop::column_count(X);
  for (py::ssize_t j = 0; j < n; ++j) {
    auto [found, kind] = kind_of(fcplus_interop::column_at(X, j));
    if (!visit(j, found, kind)) return false;
  }
  return true;
}

// --- getClasses ---

// Counts hashable labels as collections.Counter does: a dict keyed by the
// labels themselves, in order of first appearance.
class LabelCounter {
 public:
  // An entry of an array: a label seen before under the same object is that
  // dict key, found without hashing. The objects seen are held here, since
  // the array's own hold ends when a label's __eq__ or __hash__ replaces
  // them, and a freed address may come back as another object.
  void add_held(PyObject* label) {
    if (!add_seen(label)) add_unseen(label);
  }

  // Counts a label seen before under the same object, running no code;
  // false for any other.
  bool add_seen(PyObject* label) {
    const std::int64_t object = seen_.find(address(label));
    if (object < 0) return false;
    ++counts_[label_of_[static_cast<size_t>(object)]];
    return true;
  }

  // Counts a held label that add_seen refused: through the dict, which may
  // run its __hash__ and __eq__.
  void add_unseen(PyObject* label) {
    add(label);
    seen_.insert(address(label));
    label_of_.push_back(last_);
    seen_held_.push_back(py::reinterpret_borrow<py::object>(label));
  }

  void add(PyObject* label) {
    PyObject* slot = PyDict_GetItemWithError(index_.ptr(), label);
    if (slot) {
      last_ = PyLong_AsSize_t(slot);
      ++counts_[last_];
      return;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::int_ at(counts_.size());
    if (PyDict_SetItem(index_.ptr(), label, at.ptr()) < 0) throw py::error_already_set();
    labels_.push_back(py::reinterpret_borrow<py::object>(label));
    last_ = counts_.size();
    counts_.push_back(1);
  }

  py::list result() const {
    py::list out;
    for (size_t k = 0; k < labels_.size(); ++k)
      out.append(py::make_tuple(labels_[k], py::float_(static_cast<double>(counts_[k]))));
    return out;
  }

 private:
  static std::uint64_t address(PyObject* label) { return reinterpret_cast<std::uintptr_t>(label); }

  py::dict index_;
  // The objects seen, numbered in order of first appearance (open
  // addressing: a look-up hashes once and divides by nothing), each
  // object's label by that number, and the objects themselves held.
  kernels::DistinctKeys<std::uint64_t> seen_;
  std::vector<size_t> label_of_;
  std::vector<py::object> seen_held_;
  size_t last_ = 0;
  std::vector<py::object> labels_;
  std::vector<size_t> counts_;
};

}  // namespace

py::object is_dataset_for_classification(const py::object& y, const py::object& /*X*/, const py::object& markers) {
  return fcplus_interop::fcplus().attr("is_column_categorical")(y, py::arg("missing_values_reference_list") = markers);
}

bool is_numerical(const py::object& y, const py::object& markers) {
  return !truth(
      fcplus_interop::fcplus().attr("is_column_categorical")(y, py::arg("missing_values_reference_list") = markers));
}

py::list find_categorical_columns(const py::object& X, const py::object& markers) {
  return find_columns(X, markers, "is_column_categorical");
}

py::list find_numerical_columns(const py::object& X, const py::object& markers) {
  return find_columns(X, markers, "is_numerical");
}

bool is_dataset_preprocessed(const py::object& X, const py::object& markers) {
  return each_column_kind(X, markers, [](py::ssize_t, const py::object& found, const py::object& kind) {
    return !truth(found) && !fcplus_interop::is_string_kind(kind);
  });
}

bool is_dataset_missing(const py::object& X, const py::object& markers) {
  return each_column_kind(X, markers, [](py::ssize_t, const py::object& found, const py::object&) {
    return !truth(found);
  });
}

py::list get_dataset_missing_columns(const py::object& X, const py::object& markers) {
  py::list positions;
  each_column_kind(X, markers, [&](py::ssize_t j, const py::object& found, const py::object&) {
    if (truth(found)) positions.append(py::int_(j));
    return true;
  });
  return positions;
}

bool is_dataset_numeric(const py::object& X, const py::object& markers) {
  return each_column_kind(X, markers, [](py::ssize_t, const py::object&, const py::object& kind) {
    return !fcplus_interop::is_string_kind(kind);
  });
}

py::list get_dataset_non_numeric_columns(const py::object& X, const py::object& markers) {
  py::list positions;
  each_column_kind(X, markers, [&](py::ssize_t j, const py::object&, const py::object& kind) {
    if (fcplus_interop::is_string_kind(kind)) positions.append(py::int_(j));
    return true;
  });
  return positions;
}

py::list getClasses(const py::object& y, const py::object& exclude_missing_class_flag, const py::object& given) {
  py::object markers = fcplus_interop::default_markers(given);
  auto [found, kind] = fcplus_interop::whatis(y, markers);
  const bool exclude = truth(found) && truth(exclude_missing_class_flag);
  // A null label is not a class once a null marker is in force, although NaN
  // equals no marker.
  const bool drop_nulls = exclude && (fcplus_interop::holds_null(found) || fcplus_interop::holds_null(markers));
  fcplus_interop::FoundOrNull missing(exclude ? found : py::list(), drop_nulls);

  if (ql::is_exact_ndarray(y)) {
    kernels::StridedView view;
    py::object read;
    if (fcplus_interop::typed_view(y, view, read, "biuf") && view.ndim == 1 && (!exclude || missing.numbers_only())) {
      std::vector<std::uint8_t> keep;
      std::vector<std::pair<size_t, size_t>> groups;
      if (exclude) {
        // The mask's loop polls for signals: it and the grouping read a copy.
        const kernels::OwnedColumn column(view);
        check_measures::keep_mask(column, missing.numbers(), drop_nulls, keep);
        groups = check_measures::group_first_appearance(column.view(), &keep);
      } else {
        groups = check_measures::group_first_appearance(view, nullptr);
      }
      py::list out;
      // y[first] through the interpreter, which refuses a position that a
      // handler's resize took away.
      for (const auto& [first, count] : groups)
        out.append(py::make_tuple(y[py::int_(first)], py::float_(static_cast<double>(count))));
      return out;
    }
    if (fcplus_interop::object_array(y) && py::reinterpret_borrow<py::array>(y).ndim() == 1) {
      const LiveObjects objects(y);
      LabelCounter counter;
      // The rows are read where the array stands, taken afresh after each
      // call that may run code (a marker test of any other entry, the dict's
      // hash and equality). A marker test of an exact str or a plain number
      // runs none, nor does counting a label seen before: such a row is
      // tested and counted where it lies, without being held.
      std::optional<LiveObjects::Rows> rows;
      for (py::ssize_t i = 0; i < objects.rows(); ++i) {
        if (!rows) rows = objects.rows_now();
        PyObject* const entry = (*rows)[i];
        const bool alone = !exclude || missing.decides_alone(entry);
        if (alone) {
          if (exclude && missing.contains(entry)) continue;
          if (counter.add_seen(entry)) continue;
        }
        const py::object label = py::reinterpret_borrow<py::object>(entry);
        rows.reset();
        if (alone) {
          counter.add_unseen(label.ptr());
          continue;
        }
        if (missing.contains(label.ptr())) continue;
        counter.add_held(label.ptr());
      }
      return counter.result();
    }
  }
  LabelCounter counter;
  const py::ssize_t n = py::cast<py::ssize_t>(y.attr("shape")[py::int_(0)]);
  for (py::ssize_t i = 0; i < n; ++i) {
    py::object label = y[py::int_(i)];
    if (exclude && missing.contains(label.ptr())) continue;
    counter.add(label.ptr());
  }
  return counter.result();
}

}  // namespace ql::prep_kernels::FCplus
