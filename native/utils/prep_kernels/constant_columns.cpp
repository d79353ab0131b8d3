#include "utils/prep_kernels/constant_columns.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/interpreter_compat.hpp"
#include "common/text_rules.hpp"
#include "kernels/column_view.hpp"
#include "kernels/one_value.hpp"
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

// The interpreter's `a == b` of two exact numbers (int, float, bool): exact
// across types, and it runs no code of the caller's.
bool same_number(PyObject* a, PyObject* b) {
  const int r = PyObject_RichCompareBool(a, b, Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

// What one column has shown so far.
struct ColumnState {
  bool undecided = false, any_kept = false, differ = false;
  // The first value kept: a number (its double, or the int itself when no
  // double holds it), or an exact str (held).
  double first = 0;
  py::object first_int, first_text;

  void see(PyObject* e, const PlainMarkers& mk) {
    PlainNumber n;
    if (plain_number(e, n) && !std::isnan(n.value)) {
      if (mk.members && mk.members->number_member(n.value)) return;
      if (first_text) {
        undecided = true;  // a number kept beside texts: ordering them fails, which the full route reports
      } else if (!any_kept) {
        first = n.value;
        any_kept = true;
      } else if (!differ) {
        // The walk goes on past a second value: a later entry may still
        // need the full route.
        differ = first_int ? !same_number(e, first_int.ptr()) : n.value != first;
      }
      return;
    }
    if (PyLong_CheckExact(e)) {
      // An int no double holds: its membership and equality as the
      // interpreter's, which run no code for an exact int.
      if (mk.members) {
        const int r = mk.members->matches(e);
        if (r < 0) throw py::error_already_set();
        if (r) return;
      }
      if (first_text) {
        undecided = true;
      } else if (!any_kept) {
        first_int = py::reinterpret_borrow<py::object>(e);
        any_kept = true;
      } else if (!differ) {
        differ = !same_number(e, first_int ? first_int.ptr() : py::float_(first).ptr());
      }
      return;
    }
    if (e == Py_None || PyFloat_CheckExact(e)) {  // None or NaN
      if (!mk.null_marker) undecided = true;
      return;
    }
    if (PyUnicode_CheckExact(e)) {
      if (mk.members) {
        const int r = mk.members->matches(e);
        if (r < 0) throw py::error_already_set();
        if (r) return;
      }
      // Texts kept: one value when all are equal as the interpreter's ==
      // of two str says, which NumPy's unique applies to its sorted texts.
      if (any_kept && !first_text) {
        undecided = true;  // a text kept beside numbers
      } else if (!any_kept) {
        if (compat::text_ready(e) < 0) throw py::error_already_set();
        first_text = py::reinterpret_borrow<py::object>(e);
        any_kept = true;
      } else if (!differ) {
        if (compat::text_ready(e) < 0) throw py::error_already_set();
        differ = !same_text(e, first_text.ptr());
      }
      return;
    }
    undecided = true;  // any other value
  }

  ConstantAnswer answer() const {
    if (undecided) return ConstantAnswer::Undecided;
    return any_kept && !differ ? ConstantAnswer::Constant : ConstantAnswer::NotConstant;
  }
};

}  // namespace

ConstantAnswer plain_number_column_constant(const py::object& column, const py::object& markers) {
  View v;
  // A matrix of one column is read as its column: its entries run no code
  // here, so reading them where they lie is reading the rows joined.
  if (!view_of(column, v) || !(v.ndim == 1 || (v.ndim == 2 && v.shape[1] == 1)) || v.kind != 'O' || v.size == 0)
    return ConstantAnswer::Undecided;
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

// A one-dimensional array of entries, in either byte order, that the loops
// below read: booleans, integers, floats of every width NumPy has here, and
// fixed-width texts.
bool typed_view(const py::object& column, View& v) {
  if (!(view_of(column, v) || swapped_view_of(column, v)) || v.ndim != 1 || v.size == 0) return false;
  switch (v.kind) {
    case 'b': return v.itemsize == 1;
    case 'i':
    case 'u': return v.itemsize <= 8;
    case 'f':
      return v.itemsize == 2 || v.itemsize == 4 || v.itemsize == 8 ||
             (v.itemsize == 16 && sizeof(long double) == 16);
    case 'U': return v.itemsize > 0;
    default: return false;
  }
}

// `v` narrowed to its m entries from `from`.
View part_of(const View& v, std::size_t from, std::size_t m) {
  View part = v;
  part.data = v.data + static_cast<std::ptrdiff_t>(from) * v.strides[0];
  part.shape = {static_cast<std::ptrdiff_t>(m)};
  part.size = static_cast<std::ptrdiff_t>(m);
  return part;
}

// Entries of type T (kernels/one_value.hpp; Half and Bool by their stored
// bits). `watch_signalling`: a float32 signalling NaN anywhere in the column
// leaves it Undecided.
template <class T>
kernels::OneValue one_value_of(const View& v, const SetMembership* markers, bool watch_signalling) {
  using S = kernels::Stored<T>;
  std::vector<std::uint8_t> mask;
  // The membership's own loop over a packed run of the values asked about:
  // what it leaves out is what it leaves out of the whole column.
  auto left_out = [&](const S* values, size_t m, std::uint8_t* out) {
    if (!markers) {
      std::fill(out, out + m, std::uint8_t{0});
      return true;
    }
    View run;
    run.data = reinterpret_cast<char*>(const_cast<S*>(values));
    run.ndim = 1;
    run.shape = {static_cast<std::ptrdiff_t>(m)};
    run.strides = {static_cast<std::ptrdiff_t>(sizeof(S))};
    run.kind = v.kind;
    run.itemsize = v.itemsize;
    run.size = static_cast<std::ptrdiff_t>(m);
    if (!markers->mask_into(run, mask)) return false;
    std::copy(mask.begin(), mask.end(), out);
    return true;
  };
  return kernels::one_value<T>(v.data, v.strides[0], static_cast<size_t>(v.shape[0]), v.swapped,
                               markers && markers->has_null(), left_out, watch_signalling);
}

// Fixed-width texts: NumPy pads a text with zeros, so two entries are one
// value exactly when their bytes are (in either byte order, both stored
// alike). The markers' mask is asked for a block only where it holds an
// entry other than the first kept.
kernels::OneValue text_one_value(const View& v, const SetMembership* markers) {
  constexpr std::size_t kBlock = 256;
  const auto n = static_cast<std::size_t>(v.shape[0]);
  const auto words = static_cast<std::size_t>(v.itemsize) / 4;
  std::vector<std::uint8_t> mask(kBlock, 0);
  const auto at = [&](std::size_t i) { return v.data + static_cast<std::ptrdiff_t>(i) * v.strides[0]; };
  const auto ask = [&](std::size_t from, std::size_t m) {
    return !markers || markers->mask_into(part_of(v, from, m), mask);
  };
  std::size_t i = 0;
  const char* first = nullptr;
  while (i < n && !first) {
    const std::size_t m = std::min(kBlock, n - i);
    if (!ask(i, m)) return kernels::OneValue::Undecided;
    std::size_t k = 0;
    while (k < m && markers && mask[k]) ++k;
    if (k < m) first = at(i + k);
    i += k < m ? k + 1 : m;
  }
  if (!first) return kernels::OneValue::None;
  const auto differs = [&](std::size_t j) {
    const char* e = at(j);
    std::uint32_t d = 0;
    for (std::size_t w = 0; w < words; ++w) d |= kernels::load<std::uint32_t>(e + 4 * w) ^ kernels::load<std::uint32_t>(first + 4 * w);
    return d != 0;
  };
  while (i < n) {
    const std::size_t m = std::min(kBlock, n - i);
    bool any = false;
    for (std::size_t k = 0; k < m; ++k) any |= differs(i + k);
    if (any) {
      if (!ask(i, m)) return kernels::OneValue::Undecided;
      for (std::size_t k = 0; k < m; ++k)
        if (!(markers && mask[k]) && differs(i + k)) return kernels::OneValue::Several;
    }
    i += m;
  }
  return kernels::OneValue::One;
}

// Integers of the view's width, signed or not.
template <bool Signed>
kernels::OneValue integer_one_value(const View& v, const SetMembership* markers) {
  switch (v.itemsize) {
    case 1: return one_value_of<std::conditional_t<Signed, std::int8_t, std::uint8_t>>(v, markers, false);
    case 2: return one_value_of<std::conditional_t<Signed, std::int16_t, std::uint16_t>>(v, markers, false);
    case 4: return one_value_of<std::conditional_t<Signed, std::int32_t, std::uint32_t>>(v, markers, false);
    default: return one_value_of<std::conditional_t<Signed, std::int64_t, std::uint64_t>>(v, markers, false);
  }
}

// Undecided where the column is no longer one typed_view reads (the
// markers' code may have changed it) or the membership leaves its look-ups
// to the interpreter.
ConstantAnswer typed_column_constant(const py::object& column, const SetMembership* markers, bool watch_signalling) {
  View v;
  if (!typed_view(column, v)) return ConstantAnswer::Undecided;
  kernels::OneValue r = kernels::OneValue::Undecided;
  switch (v.kind) {
    case 'b': r = one_value_of<kernels::Bool>(v, markers, false); break;
    case 'i': r = integer_one_value<true>(v, markers); break;
    case 'u': r = integer_one_value<false>(v, markers); break;
    case 'f':
      r = v.itemsize == 2   ? one_value_of<kernels::Half>(v, markers, false)
          : v.itemsize == 4 ? one_value_of<float>(v, markers, watch_signalling)
          : v.itemsize == 8 ? one_value_of<double>(v, markers, false)
                            : one_value_of<long double>(v, markers, false);
      break;
    case 'U': r = text_one_value(v, markers); break;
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
    const ConstantAnswer a = typed_column_constant(column, nullptr, false);
    if (a != ConstantAnswer::Undecided) return a == ConstantAnswer::Constant;
    return one_of(get_unique_values(column, py::none(), no, no, no, yes));
  }
  const SetMembership membership(markers);
  // Leaving the markers out casts the entries to objects unless every
  // marker is null, and NumPy reports a float32 signalling NaN in that cast
  // (kernels/signalling_nan.hpp), wherever it lies: the scan looks at every
  // entry for one, past the second value too, and such a column is left to
  // that cast.
  const bool casts = !membership.has_null() || membership.has_members();
  const ConstantAnswer a = typed_column_constant(column, &membership, casts);
  if (a != ConstantAnswer::Undecided) return a == ConstantAnswer::Constant;
  return one_of(unique_values_excluding(column, membership, UniqueRequest{}, no, no, no, yes));
}

}  // namespace ql::prep_kernels
