#include "utils/prep_kernels/constant_columns.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "kernels/one_value.hpp"
#include "kernels/signalling_nan.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/plain_number.hpp"
#include "utils/prep_kernels/set_membership.hpp"
#include "utils/prep_kernels/unique_engine.hpp"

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

namespace {

// A one-dimensional array of entries, in either byte order, whose numbers
// the membership's loops read: integers, float32 and float64.
bool typed_view(const py::object& column, View& v) {
  if (!(view_of(column, v) || swapped_view_of(column, v)) || v.ndim != 1 || v.size == 0) return false;
  return ((v.kind == 'i' || v.kind == 'u') && v.itemsize <= 8) || (v.kind == 'f' && (v.itemsize == 4 || v.itemsize == 8));
}

template <class T>
kernels::OneValue one_value_of(const View& v, const SetMembership* markers) {
  std::vector<std::uint8_t> mask;
  // The membership's own loop over a packed run of the values asked about:
  // what it leaves out is what it leaves out of the whole column.
  auto left_out = [&](const T* values, size_t m, std::uint8_t* out) {
    if (!markers) {
      std::fill(out, out + m, std::uint8_t{0});
      return true;
    }
    View run;
    run.data = reinterpret_cast<char*>(const_cast<T*>(values));
    run.ndim = 1;
    run.shape = {static_cast<std::ptrdiff_t>(m)};
    run.strides = {static_cast<std::ptrdiff_t>(sizeof(T))};
    run.kind = v.kind;
    run.itemsize = v.itemsize;
    run.size = static_cast<std::ptrdiff_t>(m);
    if (!markers->mask_into(run, mask)) return false;
    std::copy(mask.begin(), mask.end(), out);
    return true;
  };
  return kernels::one_value<T>(v.data, v.strides[0], static_cast<size_t>(v.shape[0]), v.swapped,
                               markers && markers->has_null(), left_out);
}

// Undecided where the column is no longer one typed_view reads (the
// markers' code may have changed it) or the membership leaves its look-ups
// to the interpreter.
ConstantAnswer typed_column_constant(const py::object& column, const SetMembership* markers) {
  View v;
  if (!typed_view(column, v)) return ConstantAnswer::Undecided;
  kernels::OneValue r = kernels::OneValue::Undecided;
  switch (v.kind == 'f' ? 100 + v.itemsize : v.kind == 'i' ? v.itemsize : -v.itemsize) {
    case 1: r = one_value_of<std::int8_t>(v, markers); break;
    case 2: r = one_value_of<std::int16_t>(v, markers); break;
    case 4: r = one_value_of<std::int32_t>(v, markers); break;
    case 8: r = one_value_of<std::int64_t>(v, markers); break;
    case -1: r = one_value_of<std::uint8_t>(v, markers); break;
    case -2: r = one_value_of<std::uint16_t>(v, markers); break;
    case -4: r = one_value_of<std::uint32_t>(v, markers); break;
    case -8: r = one_value_of<std::uint64_t>(v, markers); break;
    case 104: r = one_value_of<float>(v, markers); break;
    case 108: r = one_value_of<double>(v, markers); break;
    default: break;
  }
  switch (r) {
    case kernels::OneValue::One: return ConstantAnswer::Constant;
    case kernels::OneValue::None:
    case kernels::OneValue::Several: return ConstantAnswer::NotConstant;
    case kernels::OneValue::Undecided: break;
  }
  return ConstantAnswer::Undecided;
}

bool one_of(const py::object& distinct) { return py::len(distinct) == 1; }

}  // namespace

bool one_distinct_value(const py::object& column, const py::object& markers) {
  const py::bool_ no(false), yes(true);
  View v;
  if (!typed_view(column, v)) return one_of(get_unique_values(column, markers, no, no, no, yes));
  if (!truth(markers)) {
    const ConstantAnswer a = typed_column_constant(column, nullptr);
    if (a != ConstantAnswer::Undecided) return a == ConstantAnswer::Constant;
    return one_of(get_unique_values(column, py::none(), no, no, no, yes));
  }
  const SetMembership membership(markers);
  // Leaving the markers out casts the entries to objects unless every
  // marker is null, and NumPy reports a float32 signalling NaN in that cast
  // (kernels/signalling_nan.hpp): such a column is left to it, wherever the
  // NaN lies.
  const bool casts = !membership.has_null() || membership.has_members();
  if (casts && typed_view(column, v) && v.kind == 'f' && v.itemsize == 4 &&
      kernels::any_signalling_single(v.data, v.strides[0], static_cast<std::size_t>(v.shape[0]), v.swapped))
    return one_of(unique_values_excluding(column, membership, UniqueRequest{}, no, no, no, yes));
  const ConstantAnswer a = typed_column_constant(column, &membership);
  if (a != ConstantAnswer::Undecided) return a == ConstantAnswer::Constant;
  return one_of(unique_values_excluding(column, membership, UniqueRequest{}, no, no, no, yes));
}

}  // namespace ql::prep_kernels
