// quarn_libs.brisel.transforms.row_ops: features computed from whole columns.
#include "brisel/transforms/row_ops/row_ops.hpp"
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"

QL_MODULE(row_ops, m) {
  using namespace ql::row_ops;
  m.attr("scipy") = py::module_::import("scipy");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("np") = py::module_::import("numpy");

  ql::def(m, "date_extract", {"epoch"}, [](const ql::Args& a) { return date_extract(a[0]); });
  ql::def(m, "dummyret2", {"x"}, [](const ql::Args& a) { return dummyret2(a[0]); });
  ql::def(m, "hash_pair", {"x", "y"}, [](const ql::Args& a) { return hash_pair(a[0], a[1]); });
  ql::def(m, "distance", {"lat1", "long1", "lat2", "long2"},
          [](const ql::Args& a) { return distance(a[0], a[1], a[2], a[3]); });
  ql::def(m, "m_distance", {"lat1", "long1", "lat2", "long2"},
          [](const ql::Args& a) { return m_distance(a[0], a[1], a[2], a[3]); });
  ql::def(m, "speed", {"distance", "time1", "time2"}, [](const ql::Args& a) { return speed(a[0], a[1], a[2]); });
  ql::def(m, "cube", {"x"}, [](const ql::Args& a) { return cube(a[0]); });
  ql::def(m, "sigmoid", {"x"}, [](const ql::Args& a) { return sigmoid(a[0]); });
}
