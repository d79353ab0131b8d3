// class TAM: one transformer fitted on the whole matrix.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"

namespace ql::feature_forge {

namespace {

// The tuple (0, 1, ..., n-1) of the column positions of df.
py::tuple all_positions(const py::object& df) {
  const Py_ssize_t n = column_count(df);
  py::tuple out(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = py::int_(i);
  return out;
}

// The columns of X at the positions of a candidate, as a new array.
py::object selected(const py::object& X, const py::object& candidate) {
  py::list positions;
  for (py::handle c : candidate) positions.append(c);
  return X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)];
}

}  // namespace

void TAM::init(py::object self, py::object tans_class, py::object name, py::object tgraph,
               py::object apply_all, py::object col_names, py::object col_dtypes,
               py::object col_as_json_objects) {
  store_input_columns(self, col_names, col_dtypes, col_as_json_objects);
  self.attr("apply_all") = apply_all;
  self.attr("tgraph") = tgraph;
  self.attr("tans_class") = tans_class;
  // Without a name, a class is named after itself ("PCA", never its
  // metaclass "ABCMeta") and an estimator object after its class.
  if (name.is_none()) {
    const bool is_class = PyType_Check(tans_class.ptr()) != 0;
    self.attr("name") = is_class ? tans_class.attr("__name__") : py::type::handle_of(tans_class).attr("__name__");
  } else {
    self.attr("name") = name;
  }
  set_identity(self, "TAM-", name);
}

py::object TAM::get_candidates_space_descriptor(py::object /*self*/, py::object df, py::object /*col_names*/,
                                                py::object /*col_dtypes*/) {
  return globals("SingletonCandidateSpaceDescriptor")(all_positions(df));
}

py::list TAM::get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
  py::list from_descriptor;
  from_descriptor.append(self.attr("get_candidates_space_descriptor")(df, col_names, col_dtypes)
                             .attr("get_candidate")(py::int_(0)));
  py::list expected;
  expected.append(all_positions(df));
  py_assert(from_descriptor.equal(expected));
  return expected;
}

py::object TAM::fit(py::object self, py::object X, py::object /*y*/, py::object col_names,
                    py::object col_dtypes, py::object col_as_json_objects) {
  FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
  self.attr("trans_class_obj_") = self.attr("get_obj_clone_or_new_class_obj")(self.attr("tans_class"));
  py::object cands = self.attr("get_candidates")(X, in.names, in.dtypes);
  self.attr("cands") = cands;
  py::object r = self.attr("trans_class_obj_").attr("fit")(selected(X, cands[py::int_(0)]));
  if (!r.is_none()) self.attr("trans_class_obj_") = r;
  return self;
}

py::object TAM::transform(py::object self, py::object X, py::object /*n_jobs*/,
                          py::object return_new_cols_only) {
  py::object selection = selected(X, self.attr("cands")[py::int_(0)]);
  py::object Xtr = self.attr("trans_class_obj_").attr("transform")(selection);
  Xtr = globals("FrameTools").attr("replace_nan_and_inf")(Xtr);
  const Py_ssize_t k = Xtr.attr("shape")[py::int_(1)].cast<Py_ssize_t>();
  py::object input_names = self.attr("col_names_");
  py::list names, dtypes, jsons;
  if (k > 0 && !PyList_Check(input_names.ptr())) {
    // The names generated so far are joined with the input names as lists;
    // anything else is refused as that join refuses it.
    PyObject* joined = PyNumber_Add(py::list().ptr(), input_names.ptr());
    if (!joined) throw py::error_already_set();
    Py_DECREF(joined);
  }
  UniqueNames unique(input_names);
  py::object get_json = globals("FrameTools").attr("get_json_for_name");
  py::object name = self.attr("name");
  for (Py_ssize_t i = 0; i < k; ++i) {
    py::object new_name = unique.take(indexed_name(name, i));
    names.append(new_name);
    dtypes.append(Xtr[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))].attr("dtype"));
    jsons.append(get_json(new_name));
  }
  store_new_columns(self, names, dtypes, jsons);
  if (truth(return_new_cols_only)) return Xtr;
  return globals("np").attr("concatenate")(py::make_tuple(X, Xtr), py::arg("axis") = 1);
}

}  // namespace ql::feature_forge
