// Unique names for generated columns. A transform names its new columns one
// after another, each distinct from the input names and from those generated
// before it in the same call. The taken names are kept in a hash set and
// handed to FrameTools.get_unique_column_name, whose membership test is the
// container's own, so naming m columns is linear in m (a list would be
// scanned at every test) and the names drawn are the same.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

class UniqueNames {
 public:
  // Starts with the input column names (any iterable; None for none).
  explicit UniqueNames(const py::handle& input_names);

  // The unique variant of `proposed`, which is then taken.
  py::object take(const py::object& proposed);

 private:
  void add(const py::handle& name);

  // A set; a list from the first name a set cannot hold (a list used as a
  // column name, a name whose hash fails), compared by equality as the
  // names would be in a list.
  py::object taken_;
};

}  // namespace ql::feature_forge
