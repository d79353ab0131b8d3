// quarn_libs.utils.row_pick: seeded row samples with their positions,
// stratified on the labels on request.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "utils/row_pick/row_pick.hpp"

QL_MODULE(row_pick, m) {
  using namespace ql::row_pick;
  const py::object none = py::none();
  const py::object yes = py::bool_(true);

  // __all__ exports just the two sampling functions; the modules and names attached below become
  // module attributes, and row_pick.cpp fetches train_test_split and sample by name through
  // globals when called.
  m.attr("__all__") = py::list(py::make_tuple("sample", "numpy_sample_rows"));
  m.attr("numbers") = py::module_::import("numbers");
  ql::import_names(m, "typing", {"Optional", "Union"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");
  ql::import_names(m, "sklearn.model_selection", {"train_test_split"});

  const py::object builtins = py::module_::import("builtins");
  const py::object Optional = m.attr("Optional"), Union = m.attr("Union");
  // These typing objects only annotate the parameters, e.g. data is Union[pd.DataFrame, np.array].
  const py::object data = Union[py::make_tuple(m.attr("pd").attr("DataFrame"), m.attr("np").attr("array"))];
  const py::object size = Optional[Union[py::make_tuple(builtins.attr("int"), builtins.attr("float"))]];
  const py::object seed = Optional[builtins.attr("int")];

  using ql::Param;
  // y and test_size default to None, random_state to 33, shuffle and stratify_flag to True; so
  // sample(X) alone draws nothing and returns X with every row position.
  ql::def(m, "sample", sample,
          {Param("X").annotated(data), Param("y", none).annotated(Optional[data]),
           Param("test_size", none).annotated(size), Param("random_state", py::int_(33)).annotated(seed),
           Param("shuffle", yes).annotated(Optional[builtins.attr("bool")]),
           Param("stratify_flag", yes).annotated(Optional[builtins.attr("bool")])});
  // Only random_state and return_sampled_indices have defaults; the other four arguments must
  // always be passed.
  ql::def(m, "numpy_sample_rows", numpy_sample_rows,
          {Param("X").annotated(data), Param("y").annotated(Optional[data]),
           Param("train_sample_rows_test_size").annotated(size), Param("learning_type").annotated(builtins.attr("str")),
           Param("random_state", py::int_(33)).annotated(seed),
           Param("return_sampled_indices", yes).annotated(builtins.attr("bool"))});
}
