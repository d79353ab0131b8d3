// Feasibility of columns for the arguments of a feature transform, decided in
// one pass: the dtype text of each column is read once, compared with the
// argument's expanded datatypes, and only then are the argument's predicates
// asked, through the graph's predicate cache when a graph is given. The
// candidate lists and descriptors of the transforms are all derived from the
// positions this pass finds.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql::feature_forge {

using Positions = std::vector<Py_ssize_t>;

// What is printed before an unreadable dtype is raised again.
enum class DtypeGuard {
  None,             // nothing
  CountAndColumn,   // the column count, then the column's values
  NamesAndColumn,   // the column-name list, then the column's values
};

// One column of a two-dimensional matrix, all rows: df[:, i].
py::object column_of(const py::handle& df, Py_ssize_t i);

// The same column as a transform's function is handed it, with what holds its
// entries (ql::entries_held) for as long as the caller keeps the pair: the
// column itself, its entries of objects held by the package's own copy, so
// that entries whose comparisons write over the matrix cannot free what the
// function still reads.
ql::EntriesHeld held_column_of(const py::handle& df, Py_ssize_t i);

// The column a fitted transform's candidate entry names: df[:, entry], the
// entry handed to the matrix's own indexing as it stands, so that an entry of
// another kind (a text, a float, None) gets the matrix's own answer, as the
// same step in Python does (NumPy's IndexError for a text or a float).
// Handed a data frame's `iloc`, it is df.iloc[:, entry], pandas answering.
py::object column_at(const py::handle& df, const py::handle& entry);

// column_at as a transform's function is handed it (held_column_of).
ql::EntriesHeld held_column_at(const py::handle& df, const py::handle& entry);

// The column count of a matrix (df.shape[1]).
Py_ssize_t column_count(const py::handle& df);

// A predicate's answer rejects a column when it is the boolean False or
// NumPy's boolean False; 0, None and empty values do not reject.
bool rejects(const py::handle& result, const py::handle& numpy_false);

// The predicates of one argument, tested in list order with the graph's cache
// (predicate name first, column name second); stops at the first rejection.
// Predicates that judge a column by its name get it as a pandas Series named
// after the column.
bool predicates_pass(const py::object& tgraph, const py::object& predicates, const py::object& dfc,
                     const py::object& col_name);

// Reads the dtype texts of the columns of one matrix, each at most once.
class DtypeTexts {
 public:
  DtypeTexts(py::object df, py::object col_names, py::object col_dtypes, DtypeGuard guard);

  const std::string* text(Py_ssize_t i);   // nullptr when the text is not plain UTF-8
  py::object text_object(Py_ssize_t i);
  Py_ssize_t count() const { return count_; }

 private:
  void read(Py_ssize_t i);
  py::object df_, names_, dtypes_;
  DtypeGuard guard_;
  Py_ssize_t count_;
  std::vector<std::optional<py::object>> objects_;
  std::vector<std::optional<std::string>> texts_;
};

// The ascending positions feasible for one argument: dtype text among the
// expanded datatypes, then the predicates. Names are read only for columns
// whose dtype matches.
Positions feasible_positions(DtypeTexts& texts, const py::object& df, const py::object& col_names,
                             const py::list& resolved_datatypes, const py::object& predicates,
                             const py::object& tgraph);

// A new CandidatesSpaceDescriptor with one dimension per list.
py::object make_descriptor(const std::vector<Positions>& dims);

// A Python list of the positions (ints).
py::list positions_list(const Positions& p);

// The names, dtypes and input lineage descriptors a fit works with: its own
// arguments win over the instance's; descriptors missing in both are built
// from the names when names are known. Stores col_names, col_dtypes,
// col_names_, col_dtypes_ and col_as_json_objects_, in this order.
struct FitInputs {
  py::object names, dtypes, jsons;
};
FitInputs resolve_fit_inputs(const py::object& self, const py::object& col_names, const py::object& col_dtypes,
                             const py::object& col_as_json_objects);

}  // namespace ql::feature_forge
