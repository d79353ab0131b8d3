// The candidate search-space descriptors: the tree and cumulative maps as
// Python structures (what the descriptor shows of itself), and the native
// space that answers get_size and get_candidate.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

// The abstract base: its two methods do nothing, a subclass answers them.
struct AbstractCandidatesSpaceDescriptor {
  static void get_size(py::object self);
  static void get_candidate(py::object self, py::object index);
};

// A space of the one candidate it was made with.
struct SingletonCandidateSpaceDescriptor {
  static void init(py::object self, py::object candidate);
  static py::int_ get_size(py::object self);
  static py::object get_candidate(py::object self, py::object index);
};

struct CandidatesSpaceDescriptor {
  static void init(py::object self);
  static py::object get_size(py::object self);
  static py::object _get_size(py::object self);
  static void add_dimension_spec(py::object self, py::object matching_colids);
  static py::object get_tree_desc(py::object self);
  static py::object _build_tree_desc(py::object self, py::object arg_index, py::object colids_on_path,
                                     py::object current_tree, py::object current_node_id);
  static py::object compute_cumul_left_tree_size(py::object self, py::object tree);
  static py::object _compute_cumul_left_tree_size(py::object self, py::object tree_desc,
                                                  py::object current_node_id, py::object current_cumul_tree,
                                                  py::object current_cumul);
  static py::object _get_node_id(py::object self, py::object cumul_tree, py::object current_node_id,
                                 py::object index);
  static py::object get_candidate(py::object self, py::object index);
  static py::object _get_candidate(py::object self, py::object cumul_tree, py::object desc_tree,
                                   py::object index);
};

// The native space of a descriptor, kept beside it and rebuilt when its
// dimensions change. Answers false when the space is out of its reach (ids
// that are not plain integers, counts beyond 128 bits) and when another query
// on the same descriptor came in while this one ran; the caller then takes
// the tree maps.
bool native_size(const py::object& self, py::object& size);
bool native_candidate(const py::object& self, const py::object& index, py::object& candidate);

}  // namespace ql::feature_forge
