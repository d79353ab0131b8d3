// The stages the engine drives directly: DatasetS, MakeDFReady, Tproxy,
// TNoOp, DropTransform and PreprocessDF.
#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

namespace {

py::object none() { return py::none(); }

bool contains(const py::handle& container, const py::handle& item) {
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object frame_of(const py::object& data) { return globals("pd").attr("DataFrame")(data); }

// prep_kernels' DatasetS, whose behaviour this module's class shares.
py::object kernels_dataset() { return module_attr("quarn_libs.utils.prep_kernels", "DatasetS"); }

}  // namespace

struct DatasetS {
  static void init(py::object self, py::object dataframe) { self.attr("df") = dataframe; }
  static py::object AddNewColumns(py::object self, py::object fun) {
    return kernels_dataset().attr("AddNewColumns")(self, fun);
  }
  static py::object GetTargetType(py::object y) { return kernels_dataset().attr("GetTargetType")(y); }
};

struct MakeDFReady {
  static void init(py::object self) {
    self.attr("name") = py::str("SkReady-") + uuid_text();
    self.attr("uid") = self.attr("name");
    self.attr("long_name") = self.attr("uid");
    self.attr("run_") = none();
  }

  static py::object transform(py::object self, py::object X, py::object /*n_jobs*/) {
    if (self.attr("run_").is_none()) raise(PyExc_ValueError, "MakeDFReady issue");
    try {
      return X.attr("iloc")[py::make_tuple(py::slice(none(), none(), none()), self.attr("numeric_colids_"))];
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      ql::print(py::str("present columns: ") + py::str(py::int_(py::len(X.attr("columns")))));
      // Read again: a fit that failed before listing the positions leaves
      // none, and that missing attribute is the error to report.
      ql::print(py::str("numeric columns to keep") + py::str(self.attr("numeric_colids_")));
      raise(PyExc_Exception, "Issue in MakeDFReady.transform");
    }
  }

  static py::object fit(py::object self, py::object X, py::object /*y*/) {
    self.attr("run_") = py::bool_(true);
    py::object frame = frame_of(X);
    const Py_ssize_t n = py::len(frame.attr("columns"));
    py::list numeric;
    self.attr("numeric_colids_") = numeric;
    for (Py_ssize_t i = 0; i < n; ++i) {
      py::object column;
      try {
        column = frame.attr("iloc")[py::make_tuple(py::slice(none(), none(), none()), py::int_(i))];
        py::str dtype_text(column.attr("dtype"));
        if (contains(globals("FrameTools").attr("NumericDataTypes")(), dtype_text)) numeric.append(py::int_(i));
      } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        if (column) {
          ql::print(column);
          ql::print(py::str("colname=") + py::str(column.attr("name")));
        }
      }
    }
    return self;
  }
};

struct Tproxy {
  static void init(py::object self, py::object trobj) {
    self.attr("trobj") = trobj;
    self.attr("long_name") = trobj.attr("long_name");
    self.attr("uid") = self.attr("long_name");
    self.attr("name") = trobj.attr("name");
  }
  static py::object fit(py::object self, py::object, py::object, py::object, py::object) { return self; }
  static py::object transform(py::object self, py::object X, py::object /*n_jobs*/) {
    py::object trobj = self.attr("trobj");
    py::object result = trobj.attr("transform")(X);
    for (const char* name : {"new_column_names_", "new_column_dtypes_", "new_column_as_json_objects_"})
      self.attr(name) = trobj.attr(name);
    return result;
  }
};

struct TNoOp {
  static void init(py::object self, py::object fun, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph) {
    self.attr("tgraph") = tgraph;
    // The function is kept, so that get_params and a clone carry it; a stage
    // without a name is named after it when it has a name of its own.
    self.attr("fun") = fun;
    self.attr("name") = name.is_none() ? py::getattr(fun, "__name__", none()) : name;
    self.attr("datatypes") = datatypes;
    self.attr("feat_constraints") = feat_constraints.is_none() ? py::object(py::list()) : feat_constraints;
    self.attr("uid") = named_uid("TNoOp-", name);
    self.attr("long_name") = self.attr("uid");
  }
  static py::object transform(py::object, py::object df, py::object /*n_jobs*/) { return df; }
  static py::object fit(py::object self, py::object, py::object) {
    self.attr("colids_") = py::list();
    return self;
  }
};

struct DropTransform {
  static void init(py::object self, py::object columnStrCommaSep) {
    self.attr("columnStrCommaSep") = columnStrCommaSep;
    self.attr("uid") = py::str("Drop_") + uuid_text();
  }
  static py::object transform(py::object self, py::object df, py::object /*n_jobs*/) {
    py::object frame = frame_of(df);
    py::list labels(frame.attr("columns").attr("tolist")());
    labels.attr("remove")(self.attr("columnStrCommaSep"));
    return frame[labels];
  }
  static py::object fit(py::object self, py::object, py::object) { return self; }
};

struct PreprocessDF {
  static void init(py::object self) { self.attr("uid") = py::str("T1-") + py::str("preproc") + py::str("_") + uuid_text(); }

  static py::object transform(py::object, py::object df, py::object /*n_jobs*/) {
    py::object frame = frame_of(df);
    py::object copy = frame.attr("copy")(py::arg("deep") = false);
    py::object to_datetime = globals("pd").attr("to_datetime");
    for (py::handle label : frame.attr("columns")) {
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

  static py::object fit(py::object self, py::object, py::object) { return self; }
};

void register_DatasetS(py::module_& m) {
  ql::Class(m, "DatasetS")
      .init(DatasetS::init, {"dataframe"})
      .method("AddNewColumns", DatasetS::AddNewColumns, {"fun"})
      .static_method("GetTargetType", DatasetS::GetTargetType, {"y"})
      .finish();
}

void register_MakeDFReady(py::module_& m) {
  ql::Class(m, "MakeDFReady")
      .init(MakeDFReady::init, {})
      .method("transform", MakeDFReady::transform, {"X", {"n_jobs", py::int_(1)}})
      .method("fit", MakeDFReady::fit, {"X", "y"})
      .finish();
}

void register_Tproxy(py::module_& m) {
  ql::Class(m, "Tproxy")
      .bases({m.attr("BriselTransformer")})
      .init(Tproxy::init, {"trobj"})
      .method("fit", Tproxy::fit, {"X", "y", "col_names", "col_dtypes"})
      .method("transform", Tproxy::transform, {"X", {"n_jobs", py::int_(1)}})
      .finish();
}

void register_TNoOp(py::module_& m) {
  ql::Class(m, "TNoOp")
      .bases({m.attr("BriselTransformer")})
      .init(TNoOp::init, {"fun", "name", "datatypes", "feat_constraints", {"tgraph", py::none()}})
      .method("transform", TNoOp::transform, {"df", {"n_jobs", py::int_(1)}})
      .method("fit", TNoOp::fit, {"X", "y"})
      .finish();
}

void register_DropTransform(py::module_& m) {
  ql::Class(m, "DropTransform")
      .bases({m.attr("BriselTransformer")})
      .init(DropTransform::init, {"columnStrCommaSep"})
      .method("transform", DropTransform::transform, {"df", {"n_jobs", py::int_(1)}})
      .method("fit", DropTransform::fit, {"X", "y"})
      .finish();
}

void register_PreprocessDF(py::module_& m) {
  ql::Class(m, "PreprocessDF")
      .bases({m.attr("BriselTransformer")})
      .init(PreprocessDF::init, {})
      .method("transform", PreprocessDF::transform, {"df", {"n_jobs", py::int_(1)}})
      .method("fit", PreprocessDF::fit, {"X", "y"})
      .finish();
}

}  // namespace ql::feature_forge
