// class TA2: a two-argument function applied to every feasible column pair.
#include "brisel/transforms/feature_forge/transform_common.hpp"

namespace ql::feature_forge {

struct TA2 {
  static void init(py::object self, py::object fun, py::object name, py::object datatypes1,
                   py::object feat_constraints1, py::object datatypes2, py::object feat_constraints2,
                   py::object tgraph, py::object apply_all, py::object col_names, py::object col_dtypes,
                   py::object col_as_json_objects) {
    self.attr("fun") = fun;
    self.attr("name") = name_of_function(name, fun);
    self.attr("datatypes1") = datatypes1;
    self.attr("feat_constraints1") = own_list(feat_constraints1);
    self.attr("datatypes2") = datatypes2;
    self.attr("feat_constraints2") = own_list(feat_constraints2);
    self.attr("tgraph") = tgraph;
    self.attr("apply_all") = apply_all;
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_as_json_objects") = col_as_json_objects;
    self.attr("_datatypes_converted") = py::bool_(false);
    set_identity(self, "TA2-", name);
  }
};

void register_TA2(py::module_& m) {
  const py::object None = py::none();
  ql::Class(m, "TA2")
      .bases({m.attr("BriselTransformer")})
      .init(TA2::init, {"fun", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                        {"tgraph", None}, {"apply_all", py::bool_(true)}, {"col_names", None},
                        {"col_dtypes", None}, {"col_as_json_objects", None}})
      .finish();
}

}  // namespace ql::feature_forge
