// class TB1: a fresh transformer fitted on every feasible column.
#include "brisel/transforms/feature_forge/transform_common.hpp"

namespace ql::feature_forge {

struct TB1 {
  static void init(py::object self, py::object tans_class, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph, py::object apply_all, py::object col_names,
                   py::object col_dtypes, py::object col_as_json_objects) {
    self.attr("tans_class") = tans_class;
    self.attr("name") = name_of_estimator(name, tans_class);
    self.attr("datatypes") = datatypes;
    self.attr("feat_constraints") = own_list(feat_constraints);
    self.attr("tgraph") = tgraph;
    self.attr("apply_all") = apply_all;
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_as_json_objects") = col_as_json_objects;
    set_identity(self, "TB1-", name);
  }
};

void register_TB1(py::module_& m) {
  const py::object None = py::none();
  ql::Class(m, "TB1")
      .bases({m.attr("BriselTransformer")})
      .init(TB1::init, {"tans_class", "name", "datatypes", "feat_constraints", {"tgraph", None},
                        {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                        {"col_as_json_objects", None}})
      .finish();
}

}  // namespace ql::feature_forge
