// Flattening, membership masks, the per-marker missing indicator, masked
// replacement.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/interpreter_compat.hpp"
#include "common/interrupt.hpp"
#include "common/pyinterop.hpp"
#include "kernels/signalling_nan.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/masked_objects.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/set_membership.hpp"

namespace ql::prep_kernels {

namespace {

py::object wall_clock() { return py::module_::import("time").attr("time")(); }

// min(X.shape[0], 50).
py::object head_limit(Obj X) { return py::module_::import("builtins").attr("min")(X.attr("shape")[py::int_(0)], 50); }

// X[list(range(limit))] as text; the limit defaults to X's own.
py::str head_text(Obj X, py::object limit = py::object()) {
  if (!limit) limit = head_limit(X);
  py::list idx = py::list(py::module_::import("builtins").attr("range")(limit));
  return py::str(X[idx]);
}

py::object elapsed_since(const py::object& start) { return wall_clock() - start; }

// A one-element list holding `value`: the reference of one marker.
py::list single(const py::handle& value) {
  py::list l;
  l.append(value);
  return l;
}

bool any_set(const std::vector<std::uint8_t>& m) {
  return !m.empty() && std::memchr(m.data(), 1, m.size()) != nullptr;
}

}  // namespace

py::object numpy_remove_second_dim(Obj X) {
  const long ndim = X.attr("ndim").cast<long>();
  if (ndim > 1 && py::object(X.attr("shape")[py::int_(1)]).equal(py::int_(1))) return X.attr("reshape")(-1);
  return X;
}

py::object numpy_flatten_column(Obj X, Obj remove_second_dim) {
  py::object first = X[py::int_(0)];
  if (!PyObject_TypeCheck(first.ptr(), ndarray_type())) return X;
  if (!py::object(first.attr("shape")[py::int_(0)]).equal(py::int_(1))) return X;
  py::object flat;
  if (Py_TYPE(X.ptr()) == ndarray_type() && X.attr("ndim").cast<long>() >= 2) {
    // Joining the rows of an ndarray whose second axis has length 1 is its
    // copy in row-major order; skip the per-row views.
    flat = X.attr("flatten")();
  } else {
    flat = np().attr("concatenate")(X).attr("ravel")();
  }
  if (truth(remove_second_dim)) flat = numpy_remove_second_dim(flat);
  return flat;
}

py::object column_in_place(Obj X, Obj references) {
  if (Py_TYPE(X.ptr()) != ndarray_type()) return py::object();
  const auto arr = py::reinterpret_borrow<py::array>(X);
  if (arr.ndim() != 2 || arr.shape(1) != 1 || arr.shape(0) == 0 || std::strchr("OV", arr.dtype().kind())) return {};
  if (!references.is_none() && !plain_markers(references)) return py::object();
  // X[:, 0], made here: NumPy's indexing takes as long as the search of a
  // column answered at its second entry.
  return py::array(arr.dtype(), {arr.shape(0)}, {arr.strides(0)}, arr.data(), X);
}

py::object indicator_mask(Obj reference_set, Obj l) {
  if (!reference_set.is_none() && !PySet_CheckExact(reference_set.ptr())) {
    raise(PyExc_TypeError, "Argument 'reference_set' has incorrect type (expected set, got " +
                               std::string(Py_TYPE(reference_set.ptr())->tp_name) + ")");
  }
  // A private copy: the entries' hashes and comparisons run their own code,
  // which may resize or free the caller's array; the copy holds every entry.
  py::array objects = np().attr("array")(l, py::arg("dtype") = py::dtype("O"));
  std::vector<std::ptrdiff_t> shape(objects.shape(), objects.shape() + objects.ndim());
  py::object flat = objects.attr("ravel")();
  View v;
  if (!view_of(flat, v) || v.ndim != 1) raise(PyExc_TypeError, "expected a NumPy array of objects");
  std::vector<std::uint8_t> out(static_cast<size_t>(v.size), 0);
  for (std::ptrdiff_t i = 0; i < v.size; ++i) {
    if (reference_set.is_none()) raise(PyExc_TypeError, compat::not_iterable("NoneType"));
    const int r = PySequence_Contains(reference_set.ptr(), v.held(i).ptr());
    if (r < 0) throw py::error_already_set();
    out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(r);
  }
  return bool_array(out, shape);
}

py::object numpy_isin(Obj X, Obj values_reference_list, Obj debug) {
  const bool dbg = truth(debug);
  py::object start, limit;
  if (dbg) {
    // The limit is the caller's row count, also for the flattened column.
    limit = head_limit(X);
    ql::print(py::str("Starting numpy_isin(): Starting\n X column: ") + head_text(X, limit) + py::str("\n"));
    start = wall_clock();
  }
  // With debug on, the caller's standard output runs between the
  // flattening and the search.
  py::object l_X = dbg ? py::object() : column_in_place(X, values_reference_list);
  if (!l_X) l_X = numpy_flatten_column(X, py::bool_(true));
  SetMembership membership(values_reference_list);
  if (dbg && membership.has_null() && membership.has_members()) {
    ql::print(head_text(l_X, limit));
    ql::print(py::str(membership.member_set()));
  }
  py::object result = membership.mask(l_X);
  if (dbg) ql::print(py::str("Ending numpy_isin(): Ending, elapsed time (s)") + py::str(elapsed_since(start)));
  return result;
}

namespace {

// The marker search as it reads: one membership mask per marker, in order.
py::tuple missing_indicator_by_marker(Obj X, Obj missing_values_list, bool stop, bool dbg) {
  py::list masks, found;
  if (dbg) ql::print(py::str("numpy_compute_missing_indicator(): Column: ") + head_text(X) + py::str("\n\n"));
  // The markers as they are now: a comparison below may change the list.
  const py::list markers = list_copy(missing_values_list);
  for (py::handle item : markers) {
    py::object marker = py::reinterpret_borrow<py::object>(item);
    py::object t0;
    if (dbg) {
      t0 = wall_clock();
      ql::print(py::str("\n\nnumpy_compute_missing_indicator():Checking for missing_value=") + py::str(marker));
    }
    py::object mask = numpy_isin(X, single(marker), py::bool_(false));
    py::object occurs = np().attr("any")(mask);
    if (truth(occurs)) {
      found.append(marker);
      masks.append(mask);
      if (stop) break;
    }
    if (dbg) {
      ql::print(py::str("numpy_compute_missing_indicator():missing_value=") + py::str(marker) + py::str(" found: ") +
                py::str(occurs) + py::str("\nelapsed_time: numpy_isin_elapsed_end(s): ") + py::str(elapsed_since(t0)));
    }
  }
  if (py::len(masks) > 0) {
    py::object cum = masks[0];
    for (size_t k = 1; k < py::len(masks); ++k) cum = cum | masks[k];
    return py::make_tuple(cum, masks, found);
  }
  py::object cum = np().attr("zeros")(py::make_tuple(X.attr("shape")[py::int_(0)]), py::arg("dtype") = py::dtype("bool"));
  return py::make_tuple(cum, py::list(), py::list());
}

// Whether a search of `markers` markers over `rows` rows polls for signals:
// over a few markers it takes no longer than a few searches of one marker,
// which poll for no signal either, and over many only when it is long (a
// few milliseconds and more). A search that polls reads a private copy of
// the column, since a poll may run a handler that resizes or refills X.
bool polls_for_signals(size_t markers, size_t rows) {
  constexpr size_t kUnpolledMarkers = 8;
  constexpr size_t kUnpolledWork = size_t{1} << 25;
  return markers > kUnpolledMarkers && rows * markers >= kUnpolledWork;
}

// The three results over a column of floats (`v`, of X) when every marker is
// a plain number or a null (kernels/float_mask.hpp): one pass that reads
// every entry once for all markers and runs nothing of the caller's writes
// each mask, and their OR, straight into the arrays returned; a marker that
// no float can match (a text) is not searched. Nothing, and nothing made,
// for any other column or marker.
std::optional<py::tuple> float_indicator(const std::vector<SetMembership>& memberships, const py::list& markers,
                                         const View& v, bool stop, Obj X) {
  if (v.kind != 'f' || v.ndim != 1) return std::nullopt;
  const size_t k = memberships.size();
  std::vector<kernels::FloatMarks> marks(k, kernels::FloatMarks(static_cast<size_t>(v.itemsize)));
  std::vector<size_t> searched;
  for (size_t m = 0; m < k; ++m) {
    if (!memberships[m].float_marks(marks[m])) return std::nullopt;
    if (marks[m].matches_nan() || marks[m].count() > 0) searched.push_back(m);
  }
  const auto n = static_cast<size_t>(v.shape[0]);
  std::vector<kernels::FloatMarks> used;
  std::vector<py::array> arrays;
  std::vector<std::uint8_t*> outs;
  for (size_t m : searched) {
    used.push_back(marks[m]);
    // Written only where the pass finds the marker: the pages of a marker
    // that no entry matches are never touched (but for one marker alone,
    // whose array is returned either way).
    arrays.push_back(new_array("bool", static_cast<std::ptrdiff_t>(n)));
    outs.push_back(static_cast<std::uint8_t*>(arrays.back().mutable_data()));
  }
  // The OR of the masks, written by the pass once two markers are found;
  // with the flag only the first marker found is kept, its mask the OR.
  const bool or_written = !stop && used.size() > 1;
  const py::object cum = or_written ? py::object(new_array("bool", static_cast<std::ptrdiff_t>(n))) : py::object();
  std::uint8_t* const cum_data =
      or_written ? static_cast<std::uint8_t*>(py::reinterpret_borrow<py::array>(cum).mutable_data()) : nullptr;
  // The pass runs nothing of the caller's and reads X where it lies. Over
  // a few markers it takes no longer than a few searches of one marker,
  // which poll for no signal either, and over many it polls only when it
  // is long (a few milliseconds and more). A poll may run a signal
  // handler, which may resize or refill X: a pass that polls reads a
  // private copy of the column (the copy costs about as much as testing a
  // few markers, and the pass tests more), and the masks are those of the
  // column as the call met it (as for the typed columns below).
  const bool polled = polls_for_signals(used.size(), n);
  std::optional<kernels::OwnedColumn> copy;
  if (polled) copy.emplace(v.strided());
  const View col = copy ? View::of(copy->view()) : v;
  StopPoll poll(std::size_t{1} << 14);
  std::unique_ptr<bool[]> found(new bool[used.size() + 1]());
  bool signalling = kernels::FloatMarks::mask_found(
      used.data(), used.size(), col.data, col.strides[0], n, col.swapped, outs.data(), found.get(),
      cum_data, polled ? &poll : nullptr);
  // A marker that is not null has its search cast the entries to objects,
  // a cast NumPy reports a float32 signalling NaN in (kernels/
  // signalling_nan.hpp): such a column is searched marker by marker, each
  // search making that cast.
  if (used.empty() && k > 0 && v.itemsize == 4)
    signalling = kernels::any_signalling_single(col.data, col.strides[0], n, col.swapped);
  if (signalling) return std::nullopt;
  py::list masks, found_markers;
  for (size_t s = 0; s < searched.size(); ++s) {
    if (!found[s]) continue;
    found_markers.append(markers[searched[s]]);
    masks.append(arrays[s]);
    if (stop) break;
  }
  const size_t occurring = py::len(masks);
  if (occurring == 1) return py::make_tuple(masks[0], masks, found_markers);
  if (occurring > 1) return py::make_tuple(cum, masks, found_markers);
  // No marker found: a searched marker's array becomes the zeros, which
  // the pass wrote where it searched one marker alone (kernels/
  // float_mask.hpp). (A second array of n bytes made beside it would have
  // the allocator give back and take again fresh pages at each call.)
  if (!arrays.empty()) {
    if (used.size() > 1) std::memset(outs[0], 0, n);
    return py::make_tuple(arrays[0], py::list(), py::list());
  }
  py::object zeros = np().attr("zeros")(py::make_tuple(X.attr("shape")[py::int_(0)]), py::arg("dtype") = py::dtype("bool"));
  return py::make_tuple(zeros, py::list(), py::list());
}

// The one column the marker search reads, as X now stands: X itself when
// one-dimensional, its view as n entries when n-by-1 (what each marker's
// search would flatten it to); None for any other X. `v` describes it.
py::object searched_column(Obj X, View& v) {
  if (!view_of(X, v) && !swapped_view_of(X, v)) return py::none();
  if (v.ndim == 2 && v.shape[1] == 1) {
    py::object column = X.attr("reshape")(-1);
    return (view_of(column, v) || swapped_view_of(column, v)) && v.ndim == 1 ? column : py::none();
  }
  return v.ndim == 1 ? py::object(X) : py::none();
}

}  // namespace

py::tuple numpy_compute_missing_indicator(Obj X, Obj missing_values_list, Obj stop_at_one_missing_value_flag,
                                          Obj debug) {
  const bool stop = truth(stop_at_one_missing_value_flag);
  const bool dbg = truth(debug);
  View v;
  // A column without entries goes marker by marker too: each marker's search
  // reads the first entry and fails there.
  if (dbg || searched_column(X, v).is_none() || v.shape[0] == 0)
    return missing_indicator_by_marker(X, missing_values_list, stop, dbg);

  // All markers in one pass over the entries; a marker's mask is what its own
  // one-element search gives. Whatever this pass cannot decide is handed to
  // the search marker by marker. An error is the call's own, and it is the
  // one that search would meet first: that search takes marker after marker,
  // each through all entries, and with the flag ends at the first marker
  // found. So once a marker fails, the markers before it are searched to the
  // last entry, and the error comes out unless one of them fails first or,
  // with the flag, is found.
  // The markers as they are now, walked and reported from this copy: an
  // entry's or a marker's comparison may change the caller's list.
  const py::list markers = list_copy(missing_values_list);
  // A marker whose null test, hash or comparison may run code of the
  // caller's, which may write the column, is met in its turn: every marker
  // searched on its own, against the column as the markers before it left
  // it, none read before the code of one before it ran.
  if (!SetMembership::plain_references(markers.ptr())) return missing_indicator_by_marker(X, markers, stop, false);
  const size_t k = py::len(markers);
  std::vector<SetMembership> memberships;
  // Object columns: each marker's verdicts; typed columns: the mask of each
  // marker found, written where it is returned.
  std::vector<std::vector<std::uint8_t>> hits(k);
  std::vector<py::object> found_masks(k);
  // The error that comes out, and the marker that met it: only the markers
  // before that one are searched.
  std::optional<py::error_already_set> error;
  size_t failed = k;
  // Runs `step` for marker m (as it stands when the step fails); false once
  // it failed, its error kept. A signal's error, or one that is no
  // Exception, ends the call at once.
  const auto attempt = [&](const size_t& m, auto&& step) {
    try {
      step();
      return true;
    } catch (SignalRaised&) {
      throw;
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      error = e;
      failed = m;
      return false;
    }
  };
  memberships.reserve(k);
  for (size_t m = 0; m < k; ++m) {
    if (!attempt(m, [&] { memberships.emplace_back(single(markers[m])); })) break;
  }
  if (error && failed == 0) throw *error;
  // A marker's hash may have run Python code that changed X: the column
  // is taken afresh from X.
  py::object column = searched_column(X, v);
  if (column.is_none() || v.shape[0] == 0) return missing_indicator_by_marker(X, markers, stop, false);
  const std::ptrdiff_t n = v.shape[0];
  if (!error) {
    if (std::optional<py::tuple> answer = float_indicator(memberships, markers, v, stop, X)) return *answer;
  }
  // Rows times markers, polled for signals. A poll, like an entry's own
  // comparison, may run code that resizes or refills X and frees the
  // buffer under any view of it: entries are read from X as it then
  // stands, typed passes read a private copy when they poll between
  // markers (polls_for_signals), and a marker left to the interpreter
  // searches the column taken from X anew.
  StopPoll poll(std::size_t{1} << 14);
  if (v.kind == 'O') {
    const LiveObjects entries(X);
    // Entry i against marker m; `null` is the entry's null test, once taken.
    const auto decide = [&](std::ptrdiff_t i, const py::object& held, size_t m, int& null) {
      int r;
      if (memberships[m].has_null()) {
        if (null < 0) null = is_null(held.ptr());
        r = null;
      } else {
        r = memberships[m].contains(held.ptr());
      }
      if (r < 0) throw py::error_already_set();
      hits[m][static_cast<size_t>(i)] = static_cast<std::uint8_t>(r);
    };
    for (size_t m = 0; m < failed; ++m) hits[m].assign(static_cast<size_t>(n), 0);
    std::ptrdiff_t row = n;  // where an entry's error stopped the pass
    for (std::ptrdiff_t i = 0; i < n && row == n; ++i) {
      poll(failed + 1);
      size_t m = 0;
      const bool done = attempt(m, [&] {
        // Held: a marker's or the entry's own comparison may replace it.
        const py::object held = entries.held(i);
        int null = -1;
        for (; m < failed; ++m) decide(i, held, m, null);
      });
      if (!done) row = i;
    }
    // The search marker by marker reads the entries after the failing one
    // with the markers before the failing marker first.
    for (size_t m = 0; m < failed && row < n; ++m) {
      for (std::ptrdiff_t i = row + 1; i < n; ++i) {
        poll(2);
        const bool done = attempt(m, [&] {
          int null = -1;
          decide(i, entries.held(i), m, null);
        });
        if (!done) break;
      }
      if (stop && any_set(hits[m])) break;
    }
  } else {
    const bool polled = polls_for_signals(failed, static_cast<size_t>(n));
    std::optional<kernels::OwnedColumn> copy;
    if (polled && failed > 1) copy.emplace(v.strided());
    View col = copy ? View::of(copy->view()) : v;
    py::object col_owner;  // the column `col` reads once taken from X anew
    // A marker searched through the interpreter takes far longer than the
    // native loops: the markers after it poll too, and with no private copy
    // read the column from X as the poll left it.
    bool interpreted = false;
    // Each marker's mask is written into an array of its own, kept (and
    // returned) only when the marker is found: a marker not found leaves
    // its array to the next.
    py::object spare;  // null until made (a default py::array is an empty one)
    const auto bytes = [](const py::object& a) {
      return static_cast<std::uint8_t*>(py::reinterpret_borrow<py::array>(a).mutable_data());
    };
    for (size_t m = 0; m < failed; ++m) {
      const bool polls = m > 0 && (polled || interpreted);
      if (polls) poll(static_cast<size_t>(n) + 1);
      const bool done = attempt(m, [&] {
        if (polls && !copy) {
          View now;
          col_owner = searched_column(X, now);
          if (col_owner.is_none() || now.shape[0] != n) raise_resized();
          col = now;
        }
        if (!spare) spare = new_array("bool", n);
        if (memberships[m].mask_into(col, bytes(spare))) return;
        // Through the interpreter, on the column as X now stands: one whose
        // length changed meanwhile is refused.
        interpreted = true;
        View now;
        py::object current = searched_column(X, now);
        if (current.is_none()) raise_resized();
        py::array mask = memberships[m].mask(current);
        if (mask.size() != n) raise_resized();
        spare = mask;
      });
      if (!done) break;
      if (std::memchr(bytes(spare), 1, static_cast<size_t>(n))) {
        found_masks[m] = std::move(spare);
        spare = py::object();
        if (stop) break;
      }
    }
  }
  if (error) {
    bool found = false;
    for (size_t m = 0; m < failed && !found; ++m) found = stop && (any_set(hits[m]) || found_masks[m]);
    if (!found) throw *error;
  }

  py::list masks, found;
  // The OR of the masks, written into the array returned once a second
  // marker is found.
  py::object cum;
  std::uint8_t* either = nullptr;
  const std::uint8_t* first = nullptr;
  const std::vector<std::ptrdiff_t> shape{v.shape[0]};
  for (size_t m = 0; m < failed; ++m) {
    if (!found_masks[m] && any_set(hits[m])) found_masks[m] = bool_array(hits[m], shape);
    if (!found_masks[m]) continue;
    found.append(markers[m]);
    masks.append(found_masks[m]);
    const auto* mask = static_cast<const std::uint8_t*>(py::reinterpret_borrow<py::array>(found_masks[m]).data());
    if (first == nullptr) {
      first = mask;
    } else {
      if (either == nullptr) {
        py::array written = new_array("bool", n);
        either = static_cast<std::uint8_t*>(written.mutable_data());
        std::memcpy(either, first, static_cast<size_t>(n));
        cum = written;
      }
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) either[i] = static_cast<std::uint8_t>(either[i] | mask[i]);
    }
    if (stop) break;
  }
  if (py::len(masks) == 1) return py::make_tuple(masks[0], masks, found);
  if (py::len(masks) > 1) return py::make_tuple(cum, masks, found);
  py::object zeros = np().attr("zeros")(py::make_tuple(X.attr("shape")[py::int_(0)]), py::arg("dtype") = py::dtype("bool"));
  return py::make_tuple(zeros, py::list(), py::list());
}

py::object numpy_putmask(Obj X, Obj replace_values_mask, Obj filling_value) {
  py::object Y = X.attr("astype")(py::dtype("O"));
  np().attr("putmask")(Y, replace_values_mask, filling_value);
  return Y;
}

py::object numpy_replace_values(Obj X, Obj filling_value, Obj reference_values_list, Obj invert_flag) {
  if (!truth(reference_values_list)) return X;
  const bool per_column = PyList_Check(py::object(reference_values_list[py::int_(0)]).ptr());
  const bool invert = truth(invert_flag);
  py::object shape = X.attr("shape");
  py::object rows = shape[py::int_(0)];
  const long ndim = X.attr("ndim").cast<long>();
  const long cols = ndim == 1 ? 1 : shape[py::int_(1)].cast<long>();
  py::object Y;
  if (ndim != 1) Y = np().attr("empty")(py::make_tuple(rows, cols), py::arg("dtype") = py::dtype("O"));
  py::object result = X;
  py::object everything = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
  for (long j = 0; j < cols; ++j) {
    py::object column = ndim == 1 ? X : py::object(X[py::make_tuple(everything, j)]);
    py::object reference = per_column ? py::object(reference_values_list[py::int_(j)]) : reference_values_list;
    py::array mask = numpy_isin(column, reference, py::bool_(false));
    if (invert) mask = np().attr("logical_not")(mask);
    const bool any = truth(np().attr("any")(mask));
    if (ndim == 1) {
      if (any) {
        result = masked_objects(column, mask, filling_value);
        if (!result) result = numpy_putmask(column, mask, filling_value);
      }
      continue;
    }
    // The search ran the entries' own code, which may have resized X and
    // freed the buffer under `column`: the column is taken from X anew
    // (IndexError once X has lost it; a mask that no longer fits is refused).
    column = X[py::make_tuple(everything, j)];
    py::object target = Y[py::make_tuple(everything, j)];
    if (!any) {
      target.attr("__setitem__")(everything, column);
      continue;
    }
    // The column's objects, and the filling value, written once into the
    // result (no object copy of the column first).
    if (!put_masked_objects(target, column, mask, filling_value))
      target.attr("__setitem__")(everything, numpy_putmask(column, mask, filling_value));
  }
  return ndim == 1 ? result : Y;
}

}  // namespace ql::prep_kernels
