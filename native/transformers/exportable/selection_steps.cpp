// ColumnSelector, NumpyColumnSelector, NumpyApplyAlongAxis, NumpyPermuteArray
// and the pass-through step.
#include "transformers/exportable/array_index.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

#include "common/pyinterop.hpp"

namespace ql::exportable {

using namespace pybind11::literals;

namespace {

// A stored default in place of an identity-tested None.
py::object or_default(const py::object& value, const py::object& fallback) {
  // Only None is replaced, so an empty list, 0 or False passed by the caller is kept. The caller
  // builds the fallback at each init, so every instance gets its own empty list rather than a
  // shared one.
  return value.is_none() ? fallback : value;
}

}  // namespace

// ColumnSelector ------------------------------------------------------------

void ColumnSelector::init(const py::object& self, const py::object& columns_indices_list,
                          const py::object& activate_flag) {
  self.attr("activate_flag") = activate_flag;
  self.attr("columns_indices_list") = columns_indices_list;
  // Reports whether the last transform selected anything; it stays False until an active transform
  // sets it from the kernel's result.
  self.attr("columns_selected_flag") = py::bool_(false);
}

py::object ColumnSelector::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"ColumnSelector"};
  f.dim_assertion = true;
  f.list_form = true;
  // The flag's truth value is computed and dropped, so a flag whose truth test raises fails during
  // fit already.
  return fit_frame(self, X, f, [&] { (void)truth(self.attr("activate_flag")); });
}

py::object ColumnSelector::transform(const py::object& self, const py::object& X) {
  Frame f{"ColumnSelector"};
  f.list_form = true;
  f.switched_count = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    // An inactive selector returns X itself and clears the flag, so a flag left by an earlier
    // active run does not linger.
    if (!truth(self.attr("activate_flag"))) {
      self.attr("columns_selected_flag") = py::bool_(false);
      return X;
    }
    // numpy_select_columns is read as a pair: the selection that is returned and the flag that is
    // stored below.
    py::object pair = globals("numpy_select_columns")(X, "columns_indices_list"_a = self.attr("columns_indices_list"));
    // Unpacked as a pair, with the interpreter's errors for anything else.
    py::tuple items = py::tuple(pair);
    // Example: a three-item result raises 'too many values to unpack (expected 2)', and a one-item
    // result raises the message ending 'got 1)'.
    if (items.size() != 2)
      ql::raise(PyExc_ValueError, items.size() > 2 ? "too many values to unpack (expected 2)"
                                                   : "not enough values to unpack (expected 2, got " +
                                                         std::to_string(items.size()) + ")");
    self.attr("columns_selected_flag") = items[1];
    return items[0];
  });
}

// NumpyColumnSelector -------------------------------------------------------

void NumpyColumnSelector::init(const py::object& self, const py::object& columns) {
  // With the empty-list fallback, transform becomes a pass-through.
  self.attr("columns") = or_default(columns, py::list());
}

py::object NumpyColumnSelector::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"NumpyColumnSelector"};
  f.lines = false;
  return fit_frame(self, X, f, [] {});
}

py::object NumpyColumnSelector::transform(const py::object& self, const py::object& X) {
  Frame f{"NumpyColumnSelector"};
  f.dim_assertion = true;
  return transform_frame(self, X, f, [&]() -> py::object {
    py::object columns = self.attr("columns");
    // An empty columns list is false, so transform then returns X itself rather than an empty
    // selection.
    if (truth(columns)) return columns_of(X, columns);
    return X;
  });
}

// NumpyApplyAlongAxis -------------------------------------------------------

void NumpyApplyAlongAxis::init(const py::object& self, const py::object& func1d, const py::object& axis,
                               const py::object& index_list, const py::object& args,
                               const py::object& kwargs) {
  self.attr("func1d") = func1d;
  // The defaults are axis 0 and an empty index_list; with an empty index_list, transform hands X
  // back untouched.
  self.attr("axis") = or_default(axis, py::int_(0));
  self.attr("index_list") = or_default(index_list, py::list());
  self.attr("args") = args;
  self.attr("kwargs") = py::dict(kwargs);
}

py::object NumpyApplyAlongAxis::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"NumpyApplyAlongAxis"};
  f.lines = false;
  return fit_frame(self, X, f, [] {});
}

py::object NumpyApplyAlongAxis::transform(const py::object& self, const py::object& X) {
  Frame f{"NumpyApplyAlongAxis"};
  f.dim_assertion = true;
  f.timing = false;
  return transform_frame(self, X, f, [&]() -> py::object {
    py::object index_list = self.attr("index_list");
    if (!truth(index_list)) return X;
    py::object axis = self.attr("axis");
    py::object selection;
    int along;
    // axis is compared with Python equality, so True counts as 1 and 0.0 counts as 0. Axis 0
    // selects the listed columns and applies func1d to each column; axis 1 selects the listed rows
    // and applies it to each row.
    if (axis.equal(py::int_(0))) {
      selection = columns_of(X, index_list);
      along = 0;
    } else if (axis.equal(py::int_(1))) {
      selection = rows_of(X, index_list);
      along = 1;
    } else {
      // Only 0 and 1 have a meaning; anything else would leave no result.
      ql::raise(PyExc_ValueError, "NumpyApplyAlongAxis: axis must be 0 or 1, got " +
                                      std::string(py::repr(axis)));
    }
    // The call is apply_along_axis(func1d, along, selection, *args, **kwargs). The result covers
    // only the selected slices and is not merged back into X: with axis 0, index_list [1, 3] and
    // np.mean, it holds one mean for each of columns 1 and 3.
    py::tuple call_args = py::make_tuple(self.attr("func1d"), along, selection) + py::tuple(self.attr("args"));
    py::dict call_kwargs(self.attr("kwargs"));
    return globals("np").attr("apply_along_axis")(*call_args, **call_kwargs);
  });
}

// A stored argument for the repr below: the extra positional and keyword
// arguments element by element (an exact tuple and an exact dict, read from a
// copy of its items), so one odd element does not hide the others.
namespace {
// Exact tuples and dicts are spelled out item by item; subclasses and every other value go to
// display_repr whole.
py::object shown(const py::object& value) {
  if (PyTuple_CheckExact(value.ptr())) {
    py::list parts;
    for (py::handle item : value) parts.append(display_repr(item));
    // A single element keeps Python's trailing comma, so a one-item tuple shows as (item,).
    const std::string trailing = py::len(parts) == 1 ? "," : "";
    return py::str("(") + py::str(", ").attr("join")(parts) + py::str(trailing + ")");
  }
  if (PyDict_CheckExact(value.ptr())) {
    // PyDict_Items takes a snapshot list, so a repr that changes the dict cannot disturb this
    // loop.
    auto items = py::reinterpret_steal<py::list>(PyDict_Items(value.ptr()));
    if (!items) throw py::error_already_set();
    py::list parts;
    for (py::handle item : items)
      parts.append(display_repr(PyTuple_GET_ITEM(item.ptr(), 0)) + py::str(": ") +
                   display_repr(PyTuple_GET_ITEM(item.ptr(), 1)));
    return py::str("{") + py::str(", ").attr("join")(parts) + py::str("}");
  }
  return display_repr(value);
}
}  // namespace

// The constructor takes *args and **kwargs, so scikit-learn's repr (built on
// get_params) refuses the class. This one shows the stored arguments by name
// and never fails over an odd value: one whose repr raises shows as
// unprintable, containers that hold themselves as Python shows them, and a
// step found again among its own arguments as "Name(...)". An attribute that
// cannot be read is left out.
py::str NumpyApplyAlongAxis::repr(const py::object& self) {
  const std::string name = type_name(self);
  // Py_ReprEnter returns a positive value when this object is already being shown on this thread,
  // and a negative value on error.
  const int entered = Py_ReprEnter(self.ptr());
  if (entered < 0) throw py::error_already_set();
  if (entered > 0) return py::str(name + "(...)");
  // Leave is built only after a zero return, so Py_ReprLeave runs exactly once for each successful
  // entry, even when an exception leaves the function.
  struct Leave {
    PyObject* obj;
    ~Leave() { Py_ReprLeave(obj); }
  } leave{self.ptr()};
  py::list parts;
  for (const char* field : {"func1d", "axis", "index_list", "args", "kwargs"}) {
    auto value = py::reinterpret_steal<py::object>(PyObject_GetAttrString(self.ptr(), field));
    if (!value) {
      // Only Exception subclasses are swallowed; KeyboardInterrupt, SystemExit and other
      // BaseException errors propagate.
      if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
      PyErr_Clear();
      continue;
    }
    // Each part reads name=value, for example axis=0.
    parts.append(py::str(field) + py::str("=") + shown(value));
  }
  return py::str(name + "(") + py::str(", ").attr("join")(parts) + py::str(")");
}

// NumpyPermuteArray ---------------------------------------------------------

void NumpyPermuteArray::init(const py::object& self, const py::object& permutation_indices,
                             const py::object& axis) {
  self.attr("permutation_indices") = or_default(permutation_indices, py::list());
  self.attr("axis") = or_default(axis, py::int_(0));
}

py::object NumpyPermuteArray::fit(const py::object& self, const py::object& X, const py::object&) {
  Frame f{"NumpyPermuteArray"};
  f.lines = false;
  return fit_frame(self, X, f, [] {});
}

py::object NumpyPermuteArray::transform(const py::object& self, const py::object& X) {
  Frame f{"NumpyPermuteArray"};
  f.dim_assertion = true;
  f.ending_blank_line = true;
  f.ending_shows_x = true;
  return transform_frame(
      self, X, f,
      [&]() -> py::object {
        // The arguments go in positionally, in the order X, permutation_indices, axis.
        return globals("numpy_permute_array")(X, self.attr("permutation_indices"), self.attr("axis"));
      },
      [](py::object Y) -> py::object { return Y.attr("reshape")(Y.attr("shape")[py::int_(0)], -1); });
}

// AllPassPreprocessingTransformer -------------------------------------------

void AllPassPreprocessingTransformer::init(const py::object&) {}

py::object AllPassPreprocessingTransformer::fit(const py::object& self, const py::object& X,
                                                const py::object&) {
  // A default Frame with no field changed; fit learns nothing.
  return fit_frame(self, X, Frame{"AllPassPreprocessingTransformer"}, [] {});
}

py::object AllPassPreprocessingTransformer::transform(const py::object& self, const py::object& X) {
  Frame f{"AllPassPreprocessingTransformer"};
  f.dim_assertion = true;
  // Returns X itself, not a copy.
  return transform_frame(self, X, f, [&]() -> py::object { return X; });
}

}  // namespace ql::exportable
