// The feature selectors FS1 (univariate scores), FS2 (model importances) and
// FS3 (removal of listed columns).
#include "brisel/transforms/feature_forge/selectors.hpp"
#include "common/interpreter_compat.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace ql::feature_forge {

namespace {

// Marks a position that is either must-keep or already chosen. The argmax never picks it again,
// and once every position holds it the selection stops.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// Indexes X with the tuple (:, columns), selecting those columns across every row, with whatever
// indexing X's __getitem__ supports.
py::object all_rows(const py::object& X, const py::object& columns) {
  return X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), columns)];
}

// Scores as doubles, NaN turned into 0: one constant column (whose score is
// NaN) must neither win the ranking nor sink the mean rule for the others.
std::vector<double> scores_without_nan(const py::object& scores) {
  std::vector<double> out;
  for (py::handle s : scores) {
    const double v = PyFloat_AsDouble(s.ptr());
    // PyFloat_AsDouble reports failure as -1.0 with an error set, so checking the error keeps a
    // genuine score of -1.0 from being taken for a failure.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    out.push_back(std::isnan(v) ? 0.0 : v);
  }
  return out;
}

py::list as_list(const std::vector<double>& values) {
  py::list out;
  for (double v : values) out.append(py::float_(v));
  return out;
}

// How many columns to choose besides the must-keep ones.
py::object count_to_keep(const py::object& self, const py::object& X, const std::vector<double>& scores) {
  py::object a = self.attr("additional_col_count_to_keep");
  // A value of at least 1 is returned unchanged. A value strictly between 0 and 1 is a fraction of
  // the columns that are not must-keep, truncated by int(): 10 columns, 2 must-keep and 0.3 gives
  // int(8*0.3)=2.
  if (truth(rich_compare(a, py::int_(1), Py_GE))) return a;
  if (truth(rich_compare(a, py::int_(0), Py_GT)) && truth(rich_compare(a, py::int_(1), Py_LT))) {
    py::object free_columns = py::object(X.attr("shape")[py::int_(1)]) - py::int_(py::len(self.attr("cols_ids_must_keep")));
    PyObject* truncated = PyNumber_Long((free_columns * a).ptr());
    if (!truncated) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(truncated);
  }
  // statistics.mean raises on an empty list, so no scores means nothing to keep. Otherwise the
  // count is the scores strictly above the mean: [1, 2, 3] has mean 2, so 1.
  if (scores.empty()) return py::int_(0);
  // The exact mean, so that equal scores never count as above it.
  const double mean = py::module_::import("statistics").attr("mean")(as_list(scores)).cast<double>();
  long above = 0;
  for (double s : scores)
    if (s > mean) ++above;
  return py::int_(above);
}

}  // namespace

py::object find_k_top_indices(py::object self, py::object fs_scores) {
  std::vector<double> working;
  for (py::handle s : fs_scores) {
    const double v = PyFloat_AsDouble(s.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    working.push_back(v);
  }
  py::list kept;
  // The list is stored before it is filled, so self sees the same object being appended to. If a
  // must-keep entry raises, it holds the entries appended up to that point.
  self.attr("cols_to_keep_final_") = kept;
  const Py_ssize_t n = static_cast<Py_ssize_t>(working.size());
  // Each entry is appended as given, before its index is checked. Negative entries wrap from the
  // end as in Python, and a duplicate entry is appended twice.
  for (py::handle entry : self.attr("cols_ids_must_keep")) {
    kept.append(entry);
    PyObject* as_index = PyNumber_Index(entry.ptr());
    if (!as_index) {
      PyErr_Clear();
      raise(PyExc_TypeError, compat::list_indices_type(type_name(entry)));
    }
    py::object index = py::reinterpret_steal<py::object>(as_index);
    Py_ssize_t i = PyLong_AsSsize_t(index.ptr());
    if (i == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      raise(PyExc_IndexError, compat::list_assignment_index_out_of_range());
    }
    if (i < 0) i += n;
    if (i < 0 || i >= n) raise(PyExc_IndexError, compat::list_assignment_index_out_of_range());
    working[static_cast<size_t>(i)] = kNegInf;
  }
  // k_ must support __index__. count_to_keep can return additional_col_count_to_keep unchanged, so
  // a float there raises at this point.
  py::object k = self.attr("k_");
  py::object rounds = py::reinterpret_steal<py::object>(PyNumber_Index(k.ptr()));
  if (!rounds) throw py::error_already_set();
  // A count beyond 64 bits runs out of columns long before its rounds end.
  int overflow = 0;
  long long count = PyLong_AsLongLongAndOverflow(rounds.ptr(), &overflow);
  // A count too large for 64 bits is capped, and one too negative becomes 0 rounds. Any count
  // below 1 runs no rounds at all.
  if (overflow) count = overflow > 0 ? std::numeric_limits<long long>::max() : 0;
  else if (count == -1 && PyErr_Occurred()) throw py::error_already_set();
  // Each round is a linear argmax, and the strict > sends ties to the lowest index. Scores [0.2,
  // 0.9, 0.5] with must-keep [0] and k_=1 become [-inf, 0.9, 0.5], pick 1, and end as [0, 1].
  for (long long round = 0; round < count && n > 0; ++round) {
    size_t best = 0;
    for (size_t i = 1; i < working.size(); ++i)
      if (working[i] > working[best]) best = i;
    if (working[best] == kNegInf) break;
    kept.append(py::int_(best));
    working[best] = kNegInf;
  }
  // Sorted ascending in place, which is why the list stored on self earlier ends up ordered.
  kept.attr("sort")();
  return py::none();
}

namespace {

py::object select_kept(const py::object& self, const py::object& X) {
  try {
    return all_rows(X, self.attr("cols_to_keep_final_"));
  } catch (py::error_already_set& e) {
    // Only Exception subclasses are logged, with the chosen columns and X's width. The same
    // exception is then rethrown, and others such as KeyboardInterrupt pass through untouched.
    if (!e.matches(PyExc_Exception)) throw;
    ql::print(py::str("Error in executing FS") + py::str(e.value()));
    ql::print(py::str("columns to keep") + py::str(self.attr("cols_to_keep_final_")));
    ql::print(py::str("# of columns in df : ") + py::str(X.attr("shape")[py::int_(1)]));
    throw;
  }
}

}  // namespace

void FS1::init(py::object self, py::object cols_ids_must_keep, py::object additional_col_count_to_keep,
               py::object ptype) {
  // uid refers to the same string as long_name, which is FS1- followed by uuid_text().
  self.attr("long_name") = py::str("FS1-") + uuid_text();
  self.attr("uid") = self.attr("long_name");
  self.attr("name") = py::str("FS1");
  self.attr("additional_col_count_to_keep") = additional_col_count_to_keep;
  self.attr("cols_ids_must_keep") = cols_ids_must_keep;
  self.attr("ptype") = ptype;
}

// n_jobs is accepted but unused. The columns are the ones fit stored in cols_to_keep_final_.
py::object FS1::transform(py::object self, py::object X, py::object /*n_jobs*/) { return select_kept(self, X); }

py::object FS1::fit(py::object self, py::object X, py::object y) {
  // Only the exact string "classification" selects f_classif; any other ptype is scored with
  // f_regression.
  const bool classification = py::object(self.attr("ptype")).equal(py::str("classification"));
  py::object score_func = classification ? globals("f_classif") : globals("f_regression");
  // With k="all", SelectKBest scores every column, and the ranking is done by find_k_top_indices
  // afterwards.
  py::object selector = globals("SelectKBest")(py::arg("score_func") = score_func, py::arg("k") = "all");
  py::object fitted = selector.attr("fit")(X, y);
  // If fit returns None rather than the selector, the scores are read from the selector itself.
  if (fitted.is_none()) fitted = selector;
  const std::vector<double> scores = scores_without_nan(fitted.attr("scores_"));
  // k_ must be set before the call below, which reads it through self.
  self.attr("k_") = count_to_keep(self, X, scores);
  self.attr("find_k_top_indices")(as_list(scores));
  return self;
}

void FS2::init(py::object self, py::object cols_ids_must_keep, py::object additional_col_count_to_keep,
               py::object ptype, py::object eval_algo) {
  self.attr("long_name") = py::str("FS2-") + uuid_text();
  self.attr("uid") = self.attr("long_name");
  self.attr("name") = py::str("FS2");
  self.attr("additional_col_count_to_keep") = additional_col_count_to_keep;
  self.attr("cols_ids_must_keep") = cols_ids_must_keep;
  self.attr("ptype") = ptype;
  self.attr("eval_algo") = eval_algo;
}

py::object FS2::transform(py::object self, py::object X, py::object /*n_jobs*/) { return select_kept(self, X); }

py::object FS2::fit(py::object self, py::object X, py::object y) {
  py::object algo = self.attr("eval_algo");
  // A class is instantiated with random_state=7. An instance is deep-copied, so the caller's
  // estimator object is not itself fitted here.
  if (truth(globals("inspect").attr("isclass")(algo)))
    self.attr("eval_algo_") = algo(py::arg("random_state") = 7);
  else
    self.attr("eval_algo_") = globals("copy").attr("deepcopy")(algo);
  self.attr("eval_algo_").attr("fit")(X, y);
  const std::vector<double> importances = scores_without_nan(self.attr("eval_algo_").attr("feature_importances_"));
  self.attr("k_") = count_to_keep(self, X, importances);
  self.attr("find_k_top_indices")(as_list(importances));
  // The fitted estimator is dropped once its importances are read, so self does not keep it. If
  // fit or scoring raises, eval_algo_ stays set.
  py::delattr(self, "eval_algo_");
  return self;
}

void FS3::init(py::object self, py::object colids_to_remove) { self.attr("colids_to_remove") = colids_to_remove; }

// Nothing is learned; transform uses colids_to_remove exactly as given to init.
py::object FS3::fit(py::object self, py::object, py::object) { return self; }

py::object FS3::transform(py::object self, py::object X) {
  const Py_ssize_t n = X.attr("shape")[py::int_(1)].cast<Py_ssize_t>();
  py::list positions;
  for (Py_ssize_t i = 0; i < n; ++i) positions.append(py::int_(i));
  py::list removed(py::module_::import("copy").attr("copy")(self.attr("colids_to_remove")));
  // list.remove drops the first matching position, and it raises ValueError for an id outside
  // 0..n-1, including negative ones, or for one listed twice.
  for (py::handle entry : removed) positions.attr("remove")(entry);
  return all_rows(X, positions);
}

}  // namespace ql::feature_forge
