// class TB2: a fresh transformer fitted on every feasible column pair.
#include "brisel/transforms/feature_forge/transform_common.hpp"

namespace ql::feature_forge {

struct TB2 {
  static void init(py::object self, py::object tans_class, py::object name, py::object datatypes1,
                   py::object feat_constraints1, py::object datatypes2, py::object feat_constraints2,
                   py::object tgraph, py::object apply_all) {
    self.attr("tans_class") = tans_class;
    self.attr("name") = name_of_estimator(name, tans_class);
    self.attr("datatypes1") = datatypes1;
    self.attr("feat_constraints1") = own_list(feat_constraints1);
    self.attr("datatypes2") = datatypes2;
    self.attr("feat_constraints2") = own_list(feat_constraints2);
    self.attr("tgraph") = tgraph;
    self.attr("apply_all") = apply_all;
    set_identity(self, "TB2-", name);
  }
};

void register_TB2(py::module_& m) {
  ql::Class(m, "TB2")
      .bases({m.attr("BriselTransformer")})
      .init(TB2::init, {"tans_class", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                        {"tgraph", py::none()}, {"apply_all", py::bool_(true)}})
      .finish();
}

}  // namespace ql::feature_forge
