// The stages the engine drives directly: DatasetS, MakeDFReady, Tproxy,
// TNoOp, DropTransform and PreprocessDF.
#include "brisel/transforms/feature_forge/stages.hpp"

namespace ql::feature_forge {

namespace {

py::object none() { return py::none(); }

// PySequence_Contains gives -1 with a Python error set, which is rethrown; 1 means the item is in
// the container, 0 that it is not.
bool contains(const py::handle& container, const py::handle& item) {
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object frame_of(const py::object& data) { return globals("pd").attr("DataFrame")(native_byte_order(data)); }

// prep_kernels' DatasetS, whose behaviour this module's class shares.
py::object kernels_dataset() { return module_attr("quarn_libs.utils.prep_kernels", "DatasetS"); }

}  // namespace

void DatasetS::init(py::object self, py::object dataframe) { self.attr("df") = dataframe; }

// The kernels class's method is called unbound, with this object passed as self, so it runs
// against this object's attributes.
py::object DatasetS::AddNewColumns(py::object self, py::object fun) {
  return kernels_dataset().attr("AddNewColumns")(self, fun);
}

py::object DatasetS::GetTargetType(py::object y) { return kernels_dataset().attr("GetTargetType")(y); }

// One string serves as name, uid and long_name; run_ stays None until fit, and transform refuses
// to run while it is.
void MakeDFReady::init(py::object self) {
  self.attr("name") = py::str("SkReady-") + uuid_text();
  self.attr("uid") = self.attr("name");
  self.attr("long_name") = self.attr("uid");
  self.attr("run_") = none();
}

// Columns are picked by position with iloc, so X must have its columns in the order seen at fit;
// every row is kept.
py::object MakeDFReady::transform(py::object self, py::object X, py::object /*n_jobs*/) {
  if (self.attr("run_").is_none()) raise(PyExc_ValueError, "MakeDFReady issue");
  try {
    return X.attr("iloc")[py::make_tuple(py::slice(none(), none(), none()), self.attr("numeric_colids_"))];
  } catch (py::error_already_set& e) {
    // Only Exception subclasses are caught; anything deriving from BaseException alone passes
    // through.
    if (!e.matches(PyExc_Exception)) throw;
    ql::print(py::str("present columns: ") + py::str(py::int_(py::len(X.attr("columns")))));
    // Read again: a fit that failed before listing the positions leaves
    // none, and that missing attribute is the error to report.
    ql::print(py::str("numeric columns to keep") + py::str(self.attr("numeric_colids_")));
    raise(PyExc_Exception, "Issue in MakeDFReady.transform");
  }
}

py::object MakeDFReady::fit(py::object self, py::object X, py::object /*y*/) {
  // run_ is set before any work, so a fit that fails later still passes transform's run_ check.
  self.attr("run_") = py::bool_(true);
  py::object frame = frame_of(X);
  const Py_ssize_t n = py::len(frame.attr("columns"));
  py::list numeric;
  // The attribute and the local name share one list, so each append below shows through
  // self.numeric_colids_.
  self.attr("numeric_colids_") = numeric;
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::object column;
    try {
      column = frame.attr("iloc")[py::make_tuple(py::slice(none(), none(), none()), py::int_(i))];
      py::str dtype_text(column.attr("dtype"));
      // The dtype's text is tested for membership in NumericDataTypes(), called afresh per column;
      // with columns int64, object, float64 and a list holding 'int64' and 'float64', the result
      // is [0, 2].
      if (contains(globals("FrameTools").attr("NumericDataTypes")(), dtype_text)) numeric.append(py::int_(i));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      // A column whose check fails is left out; it is printed only when iloc had returned it
      // before the failure.
      if (column) {
        ql::print(column);
        ql::print(py::str("colname=") + py::str(column.attr("name")));
      }
    }
  }
  return self;
}

void Tproxy::init(py::object self, py::object trobj) {
  self.attr("trobj") = trobj;
  self.attr("long_name") = trobj.attr("long_name");
  self.attr("uid") = self.attr("long_name");
  self.attr("name") = trobj.attr("name");
}

// Fit ignores its arguments: the wrapped object is used as it already stands.
py::object Tproxy::fit(py::object self, py::object, py::object, py::object, py::object) { return self; }

py::object Tproxy::transform(py::object self, py::object X, py::object /*n_jobs*/) {
  py::object trobj = self.attr("trobj");
  py::object result = trobj.attr("transform")(X);
  // The metadata is copied after the wrapped transform runs, so it reflects that call; a missing
  // attribute raises after the transform's work is done.
  for (const char* name : {"new_column_names_", "new_column_dtypes_", "new_column_as_json_objects_"})
    self.attr(name) = trobj.attr(name);
  return result;
}

void TNoOp::init(py::object self, py::object fun, py::object name, py::object datatypes,
                 py::object feat_constraints, py::object tgraph) {
  self.attr("tgraph") = tgraph;
  // The function is kept, so that get_params and a clone carry it; a stage
  // without a name is named after it when it has a name of its own.
  self.attr("fun") = fun;
  // With no name given, the function's __name__ is used, or None if it has none.
  self.attr("name") = name.is_none() ? py::getattr(fun, "__name__", none()) : name;
  self.attr("datatypes") = datatypes;
  self.attr("feat_constraints") = feat_constraints.is_none() ? py::object(py::list()) : feat_constraints;
  // The uid is built from the name argument as given, not from the name resolved above.
  self.attr("uid") = named_uid("TNoOp-", name);
  self.attr("long_name") = self.attr("uid");
}

py::object TNoOp::transform(py::object, py::object df, py::object /*n_jobs*/) { return df; }

py::object TNoOp::fit(py::object self, py::object, py::object) {
  self.attr("colids_") = py::list();
  return self;
}

void DropTransform::init(py::object self, py::object columnStrCommaSep) {
  self.attr("columnStrCommaSep") = columnStrCommaSep;
  self.attr("uid") = py::str("Drop_") + uuid_text();
}

py::object DropTransform::transform(py::object self, py::object df, py::object /*n_jobs*/) {
  py::object frame = frame_of(df);
  py::list labels(frame.attr("columns").attr("tolist")());
  // The whole value is removed as one column label; list.remove drops only its first occurrence
  // and raises ValueError when the label is absent.
  labels.attr("remove")(self.attr("columnStrCommaSep"));
  return frame[labels];
}

py::object DropTransform::fit(py::object self, py::object, py::object) { return self; }

void PreprocessDF::init(py::object self) { self.attr("uid") = py::str("T1-") + py::str("preproc") + py::str("_") + uuid_text(); }

py::object PreprocessDF::transform(py::object, py::object df, py::object /*n_jobs*/) {
  py::object frame = frame_of(df);
  // A shallow copy: assigning a column below replaces it in the copy only, leaving the input
  // frame's columns as they were.
  py::object copy = frame.attr("copy")(py::arg("deep") = false);
  py::object to_datetime = globals("pd").attr("to_datetime");
  for (py::handle label : frame.attr("columns")) {
    // Only columns of dtype object are tried; other columns pass through unchanged.
    if (!py::object(copy[label].attr("dtype")).equal(py::str("object"))) continue;
    try {
      copy[label] = to_datetime(frame[label]);
    } catch (py::error_already_set& e) {
      // A column that does not read as dates stays as it is; pandas says so
      // with ValueError or, for some mixed values, TypeError.
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    }
  }
  return copy;
}

py::object PreprocessDF::fit(py::object self, py::object, py::object) { return self; }

}  // namespace ql::feature_forge
