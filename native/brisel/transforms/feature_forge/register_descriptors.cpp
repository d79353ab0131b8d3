// The candidate search-space descriptors: the abstract base, the one-candidate
// space and the product space of column lists.
#include "brisel/transforms/feature_forge/descriptors.hpp"

namespace ql::feature_forge {

// The abstract base is finished first, and its returned class object is handed to the two concrete
// classes as their base, so this order cannot change; m must already hold ABC.
void register_descriptors(py::module_& m) {
  using C = CandidatesSpaceDescriptor;
  // abstract_base marks the class abstract over ABC, with get_size and get_candidate(index) as the
  // abstract methods each class below defines.
  py::object abstract_base = ql::Class(m, "AbstractCandidatesSpaceDescriptor")
                                 .bases({m.attr("ABC")})
                                 .abstract_base()
                                 .abstract_method("get_size", AbstractCandidatesSpaceDescriptor::get_size, {})
                                 .abstract_method("get_candidate", AbstractCandidatesSpaceDescriptor::get_candidate,
                                                  {"index"})
                                 .finish();

  using S = SingletonCandidateSpaceDescriptor;
  // Takes its candidate at init and answers get_size and get_candidate(index) as the abstract base
  // requires.
  ql::Class(m, "SingletonCandidateSpaceDescriptor")
      .bases({abstract_base})
      .init(S::init, {"candidate"})
      .method("get_size", S::get_size, {})
      .method("get_candidate", S::get_candidate, {"index"})
      .finish();

  // Built empty, with no init arguments; each add_dimension_spec(matching_colids) adds one
  // dimension, as make_descriptor does once per list of positions. The tree description
  // (_build_tree_desc, four-part entries) and its cumulative left sizes
  // (_compute_cumul_left_tree_size, pairs) are the arguments _get_node_id and _get_candidate take
  // to find a candidate from an index.
  ql::Class(m, "CandidatesSpaceDescriptor")
      .bases({abstract_base})
      .init(C::init, {})
      .method("get_size", C::get_size, {})
      .method("_get_size", C::_get_size, {})
      .method("add_dimension_spec", C::add_dimension_spec, {"matching_colids"})
      .method("get_tree_desc", C::get_tree_desc, {})
      .method("_build_tree_desc", C::_build_tree_desc,
              {"arg_index", "colids_on_path", "current_tree", "current_node_id"},
              "Fills current_tree for the argument positions from arg_index on, below current_node_id.\n"
              "Each entry is a tuple of four parts:\n"
              "  1. the size of the subset associated with the branch (a difference or an\n"
              "     intersection of column-id sets);\n"
              "  2. the current size of the sub-search space for the decisions along the path;\n"
              "  3. the sequence of column-id subsets along the path;\n"
              "  4. the sequence of subset sizes along the path after duplicates are handled.")
      .method("compute_cumul_left_tree_size", C::compute_cumul_left_tree_size, {"tree"})
      .method("_compute_cumul_left_tree_size", C::_compute_cumul_left_tree_size,
              {"tree_desc", "current_node_id", "current_cumul_tree", "current_cumul"},
              "Fills current_cumul_tree for current_node_id and every node below it.\n"
              "Each entry is the pair (cumulative size of all left sub-trees,\n"
              "cumulative size for the current node).")
      .method("_get_node_id", C::_get_node_id, {"cumul_tree", "current_node_id", "index"})
      .method("get_candidate", C::get_candidate, {"index"})
      .method("_get_candidate", C::_get_candidate, {"cumul_tree", "desc_tree", "index"})
      .finish();
}

}  // namespace ql::feature_forge
