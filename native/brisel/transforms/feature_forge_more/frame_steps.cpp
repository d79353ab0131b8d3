// ImputerWrapper and ToValues: the steps the engine applies to data frames.
#include "brisel/transforms/feature_forge_more/components.hpp"
#include "common/pyinterop.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

namespace {

py::str new_uuid() { return py::str(globals("uuid").attr("uuid4")()); }

bool is_type_error(py::error_already_set& e) { return e.matches(PyExc_TypeError); }

}  // namespace

// ImputerWrapper -------------------------------------------------------------

void ImputerWrapper::init(py::object self) {
  // A column missing throughout fit stays in the output, filled with 0:
  // dropping it would leave fewer columns than X's labels.
  py::object imputer_class = globals("Imputer");
  try {
    self.attr("sklimputr") = imputer_class("keep_empty_features"_a = true);
  } catch (py::error_already_set& e) {
    if (!is_type_error(e)) throw;
    self.attr("sklimputr") = imputer_class();
  }
  self.attr("name") = "Imputer";
  self.attr("uid") = py::str("TA2-") + py::str(self.attr("name")) + py::str("_") + new_uuid();
  self.attr("long_name") = self.attr("uid");
}

py::object ImputerWrapper::fit(py::object self, py::object X, py::object y) {
  self.attr("sklimputr").attr("fit")(X, y);
  self.attr("dtypes_") = X.attr("dtypes");
  return self;
}

namespace {

// An imputer without keep_empty_features drops the columns it learned no
// statistic for; they come back with X's own values, 0 where missing.
py::object with_empty_columns(const py::object& imputer, const py::object& X, const py::object& X_tr) {
  py::object np = globals("np");
  const auto width = py::len(X.attr("columns"));
  if (py::len(X_tr.attr("shape")) != 2 || X_tr.attr("shape")[py::int_(1)].cast<py::ssize_t>() == static_cast<py::ssize_t>(width) ||
      !py::hasattr(imputer, "statistics_"))
    return X_tr;
  py::object learned = np.attr("logical_not")(np.attr("isnan")(imputer.attr("statistics_")));
  if (py::int_(learned.attr("sum")()).cast<py::ssize_t>() != X_tr.attr("shape")[py::int_(1)].cast<py::ssize_t>())
    return X_tr;
  py::object full = np.attr("nan_to_num")(X.attr("to_numpy")("dtype"_a = "float64"), "nan"_a = 0.0);
  full[py::make_tuple(py::slice(), learned)] = X_tr;
  return full;
}

}  // namespace

py::object ImputerWrapper::transform(py::object self, py::object X) {
  py::object imputer = self.attr("sklimputr");
  py::object X_tr = with_empty_columns(imputer, X, imputer.attr("transform")(X));
  py::object frame = globals("pd").attr("DataFrame")(X_tr, "columns"_a = X.attr("columns"), "index"_a = X.attr("index"));
  return frame.attr("astype")("dtype"_a = self.attr("dtypes_").attr("to_dict")());
}

// ToValues -------------------------------------------------------------------

void ToValues::init(py::object self) {
  self.attr("uid") = py::str("TV-_") + new_uuid();
  self.attr("long_name") = self.attr("uid");
  self.attr("name") = self.attr("long_name");
}

py::object ToValues::fit(py::object self, py::object, py::object) { return self; }

py::object ToValues::transform(py::object, py::object X) { return X.attr("values"); }

}  // namespace ql::feature_forge_more
