// ExtraMetrics: its constructor registers the scorers; the metrics are its
// static methods.
#include "sklearn/extra_metrics/extra_metrics.hpp"

#include <cstddef>

#include <pybind11/numpy.h>

#include "common/pyinterop.hpp"
#include "kernels/gini.hpp"

namespace ql::extra_metrics {

namespace {

// `value ** 0.5`, with the interpreter's operator rules.
py::object square_root(const py::object& value) {
  PyObject* r = PyNumber_Power(value.ptr(), py::float_(0.5).ptr(), Py_None);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// scikit-learn 1.2 looks names up in a private registry of which SCORERS is
// only a copy; a scorer stored in SCORERS alone is invisible to get_scorer
// and to every model search given a scoring name.
py::object lookup_registry(const py::object& scorers) {
  py::module_ scorer_module = py::module_::import("sklearn.metrics._scorer");
  py::object registry = py::getattr(scorer_module, "_SCORERS", py::none());
  if (registry.is_none() || registry.is(scorers)) return py::none();
  return registry;
}

void store_scorer(const py::object& scorers, const py::object& registry, const char* key, const py::object& scorer) {
  scorers[py::str(key)] = scorer;
  if (!registry.is_none()) registry[py::str(key)] = scorer;
}

// A one-dimensional float64 view of a numeric column, or nothing when NumPy's
// column stacking could treat the values differently (texts, objects,
// complex numbers, other shapes).
py::object numeric_column(const py::object& values) {
  py::module_ np = py::module_::import("numpy");
  py::object arr = values;
  if (!py::isinstance<py::array>(values)) {
    try {
      arr = np.attr("asarray")(values);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;  // an interrupt is the caller's, not a refusal
      return py::none();                       // NumPy's column stacking reports it in its own words
    }
  }
  auto a = py::reinterpret_borrow<py::array>(arr);
  const char kind = a.dtype().kind();
  if (a.ndim() != 1 || a.itemsize() > 8 || (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f'))
    return py::none();
  // Aligned and contiguous, so the kernel reads plain doubles.
  return np.attr("require")(arr, np.attr("float64"), py::make_tuple("C", "A"));
}

// The ranking written with NumPy, for inputs the native kernel does not take.
py::object numpy_gini(const py::object& actual, const py::object& pred, std::size_t n) {
  py::module_ np = py::module_::import("numpy");
  const py::object all_rows = py::slice(py::none(), py::none(), py::none());
  auto column = [&](const py::object& m, int j) { return m[py::make_tuple(all_rows, j)]; };
  py::object table = np.attr("asarray")(np.attr("c_")[py::make_tuple(actual, pred, np.attr("arange")(n))],
                                        py::arg("dtype") = np.attr("float64"));
  py::object order = np.attr("lexsort")(py::make_tuple(column(table, 2), py::int_(-1) * column(table, 1)));
  table = table[order];
  py::object total = column(table, 0).attr("sum")();
  py::object gini_sum = column(table, 0).attr("cumsum")().attr("sum")() / total;
  gini_sum = gini_sum - py::float_((static_cast<double>(n) + 1) / 2.);
  return gini_sum / py::int_(n);
}

}  // namespace

void ExtraMetrics::init(py::object) {
  py::object cls = globals("ExtraMetrics");
  py::object scorers = globals("SCORERS");
  py::object make_scorer = globals("make_scorer");
  py::object registry = lookup_registry(scorers);
  py::object metrics_module = globals("me");
  struct Entry {
    const char* key;
    const char* name;
    bool greater_is_better;
  };
  for (const Entry& entry : {Entry{"neg_root_mean_squared_error", "root_mean_squared_error", false},
                             Entry{"neg_root_mean_squared_log_error", "root_mean_squared_log_error", false},
                             Entry{"normalized_gini_coefficient", "normalized_gini_coefficient", true}}) {
    py::object fn = cls.attr(entry.name);
    store_scorer(scorers, registry, entry.key, make_scorer(fn, py::arg("greater_is_better") = entry.greater_is_better));
    metrics_module.attr(entry.name) = fn;
  }
  try {
    py::object composite = globals("CompositeScorer")(py::arg("use_cache") = false);
    store_scorer(scorers, registry, "CompositeScorer", composite);
  } catch (py::error_already_set& e) {
    // Without a working composite scorer the other scorers still stand.
    if (!e.matches(PyExc_Exception)) throw;
  }
}

py::object ExtraMetrics::root_mean_squared_log_error(py::object y_true, py::object y_pred, py::object sample_weight,
                                                     py::object multioutput) {
  py::object mse = globals("mean_squared_log_error")(y_true, y_pred, py::arg("sample_weight") = sample_weight,
                                                     py::arg("multioutput") = multioutput);
  return square_root(mse);
}

py::object ExtraMetrics::root_mean_squared_error(py::object y_true, py::object y_pred, py::object sample_weight,
                                                 py::object multioutput) {
  py::object mse = globals("mean_squared_error")(y_true, y_pred, py::arg("sample_weight") = sample_weight,
                                                 py::arg("multioutput") = multioutput);
  return square_root(mse);
}

py::object ExtraMetrics::gini(py::object actual, py::object pred) {
  const std::size_t n = py::len(actual);
  py_assert(n == py::len(pred));
  py::object a = n == py::len(pred) ? numeric_column(actual) : py::none();
  py::object p = a.is_none() ? py::none() : numeric_column(pred);
  if (a.is_none() || p.is_none()) return numpy_gini(actual, pred, n);
  auto av = py::reinterpret_borrow<py::array>(a);
  auto pv = py::reinterpret_borrow<py::array>(p);
  if (static_cast<std::size_t>(av.shape(0)) != n || static_cast<std::size_t>(pv.shape(0)) != n)
    return numpy_gini(actual, pred, n);
  py::module_ np = py::module_::import("numpy");
  // A caller that asked NumPy to report underflow gets NumPy's own arithmetic.
  if (!py::str(np.attr("geterr")()[py::str("under")]).equal(py::str("ignore"))) return numpy_gini(actual, pred, n);
  const auto block = py::cast<std::ptrdiff_t>(np.attr("getbufsize")());
  double result = 0.;
  if (!kernels::gini(static_cast<const double*>(av.data()), 1, static_cast<const double*>(pv.data()), 1,
                     static_cast<std::ptrdiff_t>(n), block, &result))
    return numpy_gini(actual, pred, n);
  return np.attr("float64")(result);
}

py::object ExtraMetrics::normalized_gini_coefficient(py::object a, py::object p) {
  py::object gini = globals("ExtraMetrics").attr("gini");
  py::object g = gini(a, p);
  py::object selfg = gini(a, a);
  return g / selfg;
}

}  // namespace ql::extra_metrics
