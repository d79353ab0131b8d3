// NXOR, ClusterDBSCAN and IsolationForestAnomaly: numeric components around
// NumPy arithmetic and scikit-learn models; and Pair, which cannot be built.
#include "brisel/transforms/feature_forge_more/components.hpp"
#include "common/pyinterop.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

namespace {

// Column i of X, as the NumPy index `X[:, i]` selects it: a one-dimensional slice holding every
// row.
py::object column(const py::object& X, int i) { return X[py::make_tuple(py::slice(), i)]; }

// A trailing axis, shape (n, 1).
py::object as_column(const py::object& values) { return globals("np").attr("expand_dims")(values, "axis"_a = 1); }

}  // namespace

// NXOR -----------------------------------------------------------------------

py::object NXOR::fit(py::object self, py::object X, py::object) {
  // Learns only the means of the first two columns and ignores any further columns. Transform
  // centres new data with these fit-time values rather than its own means.
  py::object np = globals("np");
  py::object first = column(X, 0), second = column(X, 1);
  self.attr("m1") = np.attr("mean")(first);
  self.attr("m2") = np.attr("mean")(second);
  return self;
}

// Centred product per row, (a - m1) * (b - m2): positive where both values sit on the same side of
// their means. For example, m1 = 2, m2 = 5 and the row (3, 4) give 1 * -1 = -1. Fit must run
// first, or m1 and m2 do not exist.
py::object NXOR::transform(py::object self, py::object X) {
  py::object first = column(X, 0), second = column(X, 1);
  py::object left = first - self.attr("m1");
  py::object right = second - self.attr("m2");
  return left * right;
}

// ClusterDBSCAN --------------------------------------------------------------

py::object ClusterDBSCAN::fit(py::object self, py::object X, py::object) {
  // The scaler is fitted once and stored, so transform scales new rows with the training mean and
  // spread.
  py::object scaler = globals("StandardScaler")();
  scaler.attr("fit")(X);
  py::object scaled = scaler.attr("transform")(X);
  // DBSCAN cannot predict unseen points. Its training labels, with -1 for noise, therefore train a
  // 7-neighbour classifier that assigns new rows to a cluster.
  py::object labels = globals("DBSCAN")("min_samples"_a = 10).attr("fit")(scaled).attr("labels_");
  self.attr("scaler") = scaler;
  self.attr("knn") = globals("KNeighborsClassifier")("n_neighbors"_a = 7);
  self.attr("knn").attr("fit")(scaled, labels);
  return self;
}

py::object ClusterDBSCAN::transform(py::object self, py::object X) {
  py::object scaled = self.attr("scaler").attr("transform")(X);
  // Predict returns one label per row; as_column makes this shape (n, 1), a single feature column.
  return as_column(self.attr("knn").attr("predict")(scaled));
}

// IsolationForestAnomaly -----------------------------------------------------

py::object IsolationForestAnomaly::fit(py::object self, py::object X, py::object) {
  // The fixed random_state makes repeated fits on the same data build the same forest and give the
  // same flags.
  self.attr("isoforest") = globals("IsolationForest")("random_state"_a = 0);
  self.attr("isoforest").attr("fit")(X);
  return self;
}

py::object IsolationForestAnomaly::transform(py::object self, py::object X) {
  // Predict gives 1 for inliers and -1 for anomalies, returned as an (n, 1) column.
  return as_column(self.attr("isoforest").attr("predict")(X));
}

// Pair -----------------------------------------------------------------------
// Kept only so that importing it by name works; nothing can construct one.

void Pair::init(py::object) { ql::raise(PyExc_ValueError, "Class def not complete"); }

// Indexing the first two column labels only checks that they exist; it raises when X has fewer
// than two columns, and nothing is learned.
py::object Pair::fit(py::object self, py::object X, py::object) {
  py::object columns = X.attr("columns");
  (void)columns[py::int_(0)];
  (void)columns[py::int_(1)];
  return self;
}

py::object Pair::transform(py::object self, py::object X) {
  // Maps the values of X's first column, taken by position through iloc, through get_hsh.
  return self.attr("get_hsh")(X.attr("iloc")[py::make_tuple(py::slice(), 0)]);
}

py::object Pair::get_hsh(py::object self, py::object x) { return self.attr("hsh_")[x]; }

}  // namespace ql::feature_forge_more
