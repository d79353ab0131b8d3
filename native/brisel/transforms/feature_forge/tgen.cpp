// class TGen: an n-argument function applied to every feasible column tuple,
// or a transformer fitted once per tuple.
#include "brisel/transforms/feature_forge/transform_common.hpp"

namespace ql::feature_forge {

namespace {

bool callable_member(const py::object& obj, const char* name) {
  py::object member = py::getattr(obj, name, py::none());
  return PyCallable_Check(member.ptr()) == 1;
}

}  // namespace

struct TGen {
  static void init(py::object self, py::object fun, py::object name, py::object arg_count,
                   py::object datatypes_list, py::object feat_constraints_list, py::object tgraph,
                   py::object apply_all, py::object col_names, py::object col_dtypes,
                   py::object col_as_json_objects) {
    self.attr("fun") = fun;
    self.attr("transform_type") =
        py::str(callable_member(fun, "fit") && callable_member(fun, "transform") ? "B" : "A");
    self.attr("name") = name_of_function(name, fun);
    self.attr("arg_count") = arg_count;
    self.attr("datatypes_list") = datatypes_list;
    self.attr("feat_constraints_list") = feat_constraints_list;
    self.attr("tgraph") = tgraph;
    self.attr("apply_all") = apply_all;
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_as_json_objects") = col_as_json_objects;
    if (truth(rich_compare(arg_count, py::int_(1), Py_LT)))
      raise(PyExc_ValueError, std::string("Need at least 1 argument. Provided ") + std::string(py::str(arg_count)));
    const py::int_ n_types(py::len(datatypes_list));
    const bool types_differ = !n_types.equal(arg_count);
    const py::int_ n_constraints(py::len(feat_constraints_list));
    if (types_differ || !n_constraints.equal(arg_count))
      raise(PyExc_ValueError, "Argument count does not match datatype_list (" + std::string(py::str(n_types)) +
                                  ") or fc_list (" + std::string(py::str(n_constraints)) + ")");
    set_identity(self, "Tgen-", name);
  }
};

void register_TGen(py::module_& m) {
  const py::object None = py::none();
  ql::Class(m, "TGen")
      .bases({m.attr("BriselTransformer")})
      .init(TGen::init, {"fun", "name", "arg_count", "datatypes_list", "feat_constraints_list", {"tgraph", None},
                         {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                         {"col_as_json_objects", None}})
      .finish();
}

}  // namespace ql::feature_forge
