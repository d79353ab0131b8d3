#include "utils/prep_kernels/constant_columns.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/plain_number.hpp"
#include "utils/prep_kernels/set_membership.hpp"

namespace ql::prep_kernels {

namespace {

// The markers read once, for the full route's rule (set membership with the
// null rule); `ready` false when the full route must decide.
struct PlainMarkers {
  bool ready = false;
  std::optional<SetMembership> members;
  bool null_marker = false;

  explicit PlainMarkers(const py::object& markers) {
    const bool excluding = !markers.is_none() && truth(markers);
    if (excluding && !plain_markers(markers)) return;
    // The entries are plain values and the markers too: no comparison below
    // can run code of its own or change the array. A number matches a marker
    // by its value (1, 1.0 and True alike) and never a text; NaN and None
    // match a null marker.
    if (excluding) {
      PlainNumber n;
      for (py::handle m : markers)
        if (PyLong_CheckExact(m.ptr()) && !plain_number(m.ptr(), n)) return;  // beyond exact doubles
      members.emplace(markers);
      null_marker = members->has_null();
    }
    ready = true;
  }
};

// What one column has shown so far.
struct ColumnState {
  bool undecided = false, any_kept = false, differ = false;
  double first = 0;

  void see(PyObject* e, const PlainMarkers& mk) {
    PlainNumber n;
    if (plain_number(e, n) && !std::isnan(n.value)) {
      if (mk.members && mk.members->number_member(n.value)) return;
      if (!any_kept) {
        first = n.value;
        any_kept = true;
      } else if (n.value != first) {
        differ = true;  // the walk goes on: a later entry may still need the full route
      }
      return;
    }
    if (e == Py_None || PyFloat_CheckExact(e)) {  // None or NaN
      if (!mk.null_marker) undecided = true;
      return;
    }
    if (PyUnicode_CheckExact(e) && mk.members) {
      const int r = mk.members->matches(e);
      if (r < 0) throw py::error_already_set();
      if (!r) undecided = true;
      return;
    }
    undecided = true;  // a kept text, an integer beyond exact doubles, any other value
  }

  ConstantAnswer answer() const {
    if (undecided) return ConstantAnswer::Undecided;
    return any_kept && !differ ? ConstantAnswer::Constant : ConstantAnswer::NotConstant;
  }
};

}  // namespace

ConstantAnswer plain_number_column_constant(const py::object& column, const py::object& markers) {
  View v;
  if (!view_of(column, v) || v.ndim != 1 || v.kind != 'O' || v.size == 0) return ConstantAnswer::Undecided;
  const PlainMarkers mk(markers);
  if (!mk.ready) return ConstantAnswer::Undecided;
  ColumnState st;
  for (std::ptrdiff_t i = 0; i < v.shape[0] && !st.undecided; ++i) st.see(v.obj(i), mk);
  return st.answer();
}

std::vector<ConstantAnswer> plain_number_columns_constant(const py::object& X, const py::object& markers) {
  View v;
  if (!view_of(X, v) || v.ndim != 2 || v.kind != 'O' || v.shape[0] == 0) return {};
  const PlainMarkers mk(markers);
  if (!mk.ready) return {};
  const std::ptrdiff_t rows = v.shape[0], cols = v.shape[1];
  std::vector<ColumnState> st(static_cast<size_t>(cols));
  // Row by row: the entries of a row sit together in memory.
  for (std::ptrdiff_t i = 0; i < rows; ++i) {
    const char* row = v.data + i * v.strides[0];
    for (std::ptrdiff_t j = 0; j < cols; ++j) {
      ColumnState& s = st[static_cast<size_t>(j)];
      if (!s.undecided) s.see(kernels::load<PyObject*>(row + j * v.strides[1]), mk);
    }
  }
  std::vector<ConstantAnswer> out;
  for (const ColumnState& s : st) out.push_back(s.answer());
  return out;
}

}  // namespace ql::prep_kernels
