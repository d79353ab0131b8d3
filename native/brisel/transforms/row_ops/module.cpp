// quarn_libs.brisel.transforms.row_ops: features computed from whole columns.
#include "brisel/transforms/row_ops/row_ops.hpp"
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"

QL_MODULE(row_ops, m) {
  using namespace ql::row_ops;
  // Each import runs when the module loads, so a missing scipy, pandas or numpy stops the load;
  // the three libraries are also kept as the attributes scipy, pd and np.
  m.attr("scipy") = py::module_::import("scipy");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("np") = py::module_::import("numpy");

  // Each name list gives the function's parameters in its C++ order, one name per parameter; for
  // example, distance takes four coordinates.
  ql::def(m, "date_extract", date_extract, {"epoch"});
  ql::def(m, "dummyret2", dummyret2, {"x"});
  ql::def(m, "hash_pair", hash_pair, {"x", "y"});
  ql::def(m, "distance", distance, {"lat1", "long1", "lat2", "long2"});
  ql::def(m, "m_distance", m_distance, {"lat1", "long1", "lat2", "long2"});
  ql::def(m, "speed", speed, {"distance", "time1", "time2"});
  ql::def(m, "cube", cube, {"x"});
  ql::def(m, "sigmoid", sigmoid, {"x"});
}
