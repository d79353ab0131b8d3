// Interop shared by the FCplus checks: names of the module read at call time,
// NumPy buffers described for the plain loops, nulls recognised on PyObject*
// entries, the found markers with the checks' null rule, and the
// distinct-value count with the interpreter's and NumPy's answers.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "common/live_objects.hpp"
#include "common/module_globals.hpp"
#include "kernels/check_measures.hpp"
#include "utils/prep_kernels/list_membership.hpp"

// The plain kernels, under the names this module uses for them.
namespace ql::prep_kernels {
namespace check_measures = ql::kernels::check_measures;
}  // namespace ql::prep_kernels

namespace ql::prep_kernels::fcplus_interop {

namespace py = pybind11;

// FCplus and FC of prep_kernels as they stand now (`globals`): the checks find
// their neighbours through the module namespace at each call.
py::object fcplus();
py::object fc();

// Describes an ndarray of one or two dimensions whose dtype kind is one of
// `kinds` and that the loops can read: `arr` itself, or for a byte-swapped
// one its copy in native byte order, taken now; `read` holds what the view
// describes for as long as it is read.
bool typed_view(py::handle arr, kernels::StridedView& view, py::object& read, const char* kinds = "biufMm");

// An object ndarray of one or two dimensions: walked entry by entry, each
// entry read from the array as it stands (LiveObjects), since the walks run
// the entries' own code.
bool object_array(py::handle arr);

// pandas' null test of one scalar (None, NaN, NaT, NA), the module's own
// (is_null); arrays are not nulls.
struct NullTest {
  bool operator()(PyObject* obj);
};

// Whether a marker container holds a null marker (such a marker matches every
// null entry of a column).
bool holds_null(py::handle container);

// `value in found` with the interpreter's list membership and, when nulls are
// dropped, every null entry counts as found too.
class FoundOrNull {
 public:
  FoundOrNull(py::object found, bool drop_nulls) : found_(std::move(found)), drop_nulls_(drop_nulls) {}

  bool contains(PyObject* value) {
    const int member = found_.contains(value);
    if (member < 0) throw py::error_already_set();
    return member == 1 || (drop_nulls_ && null_(value));
  }
  // contains(value) runs no code (ListMembership::decides_alone): the null
  // test answers an exact str or a plain number (text_or_plain_number) by its
  // type and value.
  bool decides_alone(PyObject* value) const { return found_.decides_alone(value); }
  // The typed loops may decide membership for NumPy numbers: every marker is a
  // text, None, a Python number or NumPy's float64.
  bool numbers_only() const { return found_.decided_here(); }
  const std::vector<kernels::Num>& numbers() const { return found_.numbers(); }

 private:
  ListMembership found_;
  bool drop_nulls_;
  NullTest null_;
};

// len(np.unique(values)): counted over the buffer (typed or object entries)
// where the count is certain to be NumPy's, else by NumPy itself. With
// skip_nulls the null entries are left out before counting. Errors of NumPy
// propagate.
py::ssize_t distinct_count(const py::object& values, bool skip_nulls);

// `a, b = result`, with the interpreter's errors.
std::pair<py::object, py::object> unpack2(const py::object& result);

// setValueOrDefault(given, global_missing_values_reference_list).
py::object default_markers(const py::object& given);

// numpy_whatis(column, markers), both by position: (missing values found, kind).
std::pair<py::object, py::object> whatis(const py::object& column, const py::object& markers);

// The kind word is "char_str", "int_str" or "float_str" (equality, in that order).
bool is_string_kind(const py::object& kind);

// X[:, j].
py::object column_at(const py::object& X, py::ssize_t j);

// X.ndim == 1.
bool is_one_dimensional(const py::object& X);

// range(X.shape[1]) bound.
py::ssize_t column_count(const py::object& X);

}  // namespace ql::prep_kernels::fcplus_interop
