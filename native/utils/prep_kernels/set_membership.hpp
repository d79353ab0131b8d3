// `x in set(references)` with the null rule, behind every missing-value mask
// of the module (unlike ListMembership's `x in list`): a null reference value
// (NaN, None, NaT) matches every null entry, whatever container holds it;
// every other reference value matches by the interpreter's set membership
// (equal hash and equality, or identity), keeping its own type, so 1, 1.0 and
// True match one another and a text never matches a number.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernels/seeded_hash.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

class SetMembership {
 public:
  // Reads the reference container once, in its own order. Raises TypeError
  // for a container that cannot be iterated or holds an unhashable value.
  explicit SetMembership(const py::handle& references);

  bool has_null() const { return has_null_; }
  bool has_members() const { return PySet_GET_SIZE(set_.ptr()) > 0; }
  const py::object& member_set() const { return set_; }

  // Set membership of one entry among the non-null references: 1, 0, or -1
  // with an exception set (an unhashable entry). The caller holds `e`.
  int contains(PyObject* e) const;
  // The full rule: null entry with a null reference, or member.
  int matches(PyObject* e) const;
  // Set membership of a number by its value among the numeric references (an
  // int, a float or a bool of any type); NaN is a member of nothing.
  bool number_member(double d) const;

  // Mask over any array-like (shape of the array NumPy makes of it); entries
  // matched by `matches`, or only by `contains` when `members_only`.
  py::array mask(const py::handle& column, bool members_only = false) const;
  // The same into a byte vector for a one-dimensional View (no allocation of
  // a NumPy array); false when the view's dtype has no native loop here.
  bool mask_into(const View& v, std::vector<std::uint8_t>& out, bool members_only = false) const;

 private:
  bool typed_member(const View& v, std::ptrdiff_t i) const;
  bool int_member(std::int64_t x) const;
  int str_member(PyObject* e) const;

  py::object set_;
  bool has_null_ = false;
  bool exotic_ = false;  // a member whose equality we leave to the interpreter
  std::vector<PyObject*> strs_;
  std::vector<Py_hash_t> str_hashes_;
  std::vector<PyObject*> identity_;  // numeric members, for the identity rule (NaN)
  std::vector<std::int64_t> ints_;
  std::vector<double> dbls_;
  // Keyed by the process's seed: the references may come from outside.
  std::unordered_set<std::int64_t, kernels::SeededHasher> int_set_;
  std::unordered_set<double, kernels::SeededHasher> dbl_set_;
  std::unordered_set<std::u32string, kernels::SeededHasher> u32_;
};

}  // namespace ql::prep_kernels
