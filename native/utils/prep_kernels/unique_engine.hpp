// The native side of get_unique_values, shared with the value-kind inference:
// distinct values of a one-dimensional NumPy buffer, optionally restricted to
// the entries a keep mask marks.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "kernels/distinct_values.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/set_membership.hpp"

// The plain kernels, under the names this module uses for them.
namespace ql::prep_kernels {
namespace distinct = ql::kernels::distinct;
}  // namespace ql::prep_kernels

namespace ql::prep_kernels {

struct UniqueRequest {
  bool index = false, inverse = false, counts = false;
};

enum class UniqueOutcome {
  Done,           // `groups` and `taken` hold the answer
  Fallback,       // not decided here: ask NumPy's unique
  OrderingError,  // NumPy's sort would fail: `ordering_error` holds its exception
};

// `taken` receives the positions (in the view) of the entries considered, and
// the groups' positions count among those entries.
UniqueOutcome unique_native(const View& v, const std::vector<std::uint8_t>* keep, const UniqueRequest& req,
                            distinct::Groups& groups, std::vector<std::int64_t>& taken, py::object& ordering_error);

// Groups entries that are all exact texts (and, with `allow_nulls`, None or
// float NaN, which join no group: inverse -1). False, with nothing decided, at
// the first entry of another kind. Groups come in code-point order; the
// inverse gives each entry's rank; `sorted_reps` (optional) receives each
// group's first text, in group order.
bool group_texts(const std::vector<PyObject*>& items, bool want_inverse, bool allow_nulls, distinct::Groups& out,
                 std::vector<PyObject*>* sorted_reps);

// NumPy's unique result: the distinct values (taken from `source` at the
// representatives' positions), then the requested index, inverse and counts.
py::object assemble_unique(const py::object& source, const distinct::Groups& g, const std::vector<std::int64_t>& taken,
                           const UniqueRequest& req);

// get_unique_values of a one-dimensional array `y` that holds entries, its
// exclusion list already read into `membership` (its truth tested and found
// true): the caller that reads the list itself hands it on without reading
// it again. `req` is what the three switches say.
py::object unique_values_excluding(const py::object& y, const SetMembership& membership, const UniqueRequest& req,
                                   const py::object& return_index, const py::object& return_inverse,
                                   const py::object& return_counts, const py::object& fast_str_conversion_flag);

}  // namespace ql::prep_kernels
