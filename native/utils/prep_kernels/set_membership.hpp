// `x in set(references)` with the null rule, behind every missing-value mask
// of the module (unlike ListMembership's `x in list`): a null reference value
// (NaN, None, NaT) matches every null entry, whatever container holds it;
// every other reference value matches by the interpreter's set membership
// (equal hash and equality, or identity), keeping its own type, so 1, 1.0 and
// True match one another and a text never matches a number.
//
// Numbers and texts are kept in the key table (kernels/member_keys.hpp) and
// looked up there; the interpreter's set is made only when an entry or a
// reference needs the interpreter's own comparison. A reference is read into
// the tables only when its type is exactly one of the plain types below
// (add_plain), whose null test, hash and equality run no code of the
// caller's; any other (a subclass, a timedelta, a date) leaves every look-up
// to the interpreter's set.
//
// An entry's comparison, hash or null test may run the caller's code, which
// may resize or refill the column: object columns are read entry by entry
// from the array as it then stands (LiveObjects), never through a view taken
// before.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "kernels/float_mask.hpp"
#include "kernels/member_keys.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

class SetMembership {
 public:
  // Reads the reference container once, in its own order. Raises TypeError
  // for a container that cannot be iterated or holds an unhashable value.
  explicit SetMembership(const py::handle& references);

  // Whether reading `item` as a reference (its null test, its hash, its
  // comparison with a number or a text) runs no code of the caller's: a
  // value of one of the plain types add_plain reads, None, NaT or NA.
  static bool plain_reference(PyObject* item);
  // The same of every value an exact list holds now.
  static bool plain_references(PyObject* list);

  bool has_null() const { return has_null_; }
  bool has_members() const { return has_members_; }
  // `set()` of the non-null references, in their order (made when first
  // asked for).
  const py::object& member_set() const;

  // Set membership of one entry among the non-null references: 1, 0, or -1
  // with an exception set (an unhashable entry). The caller holds `e`: the
  // interpreter's set may be made, or asked, meanwhile.
  int contains(PyObject* e) const;
  // The full rule: null entry with a null reference, or member.
  int matches(PyObject* e) const;
  // Set membership of a number by its value among the numeric references
  // read into the tables; NaN is a member of nothing.
  bool number_member(double d) const;

  // Mask over any array-like (shape of the array NumPy makes of it): the
  // entries `matches` takes, written straight into the array returned, which
  // nothing else sees before it is complete.
  py::array mask(const py::handle& column) const;
  // The same into `out` (v.shape[0] bytes, every one written) for a
  // one-dimensional column of a typed dtype read through its View, which
  // may be a private copy; false for object columns and dtypes with no
  // native loop here, `out` then holding nothing of use.
  bool mask_into(const View& v, std::uint8_t* out) const;
  // The same into a byte vector (no allocation of a NumPy array).
  bool mask_into(const View& v, std::vector<std::uint8_t>& out) const;
  // The rule for a column of floats as `marks` (made for the column's
  // width) holds it: NaN with a null reference, and the numbers among the
  // references that such an entry can equal, read by float_marks_of
  // (common/float_markers.hpp). False when the references are more than a
  // few numbers, or hold one whose equality is left to the interpreter.
  bool float_marks(kernels::FloatMarks& marks) const;
  // The same for a one-dimensional NumPy array of any dtype and byte order,
  // object arrays included; false when there is no native loop for it.
  bool mask_into(const py::handle& column, std::vector<std::uint8_t>& out) const;

 private:
  // Numbers and texts read from the references, added to the tables all at
  // once.
  struct NewKeys {
    std::vector<std::int64_t> ints;
    std::vector<std::uint64_t> highs;
    std::vector<double> doubles;
    std::vector<kernels::CodePoints> texts;
    bool ints_past_int64 = false;
  };

  struct NumpyTypes;
  // What plain_answer gives for an entry it leaves to the interpreter.
  static constexpr int kUndecided = 2;

  bool read_typed(const py::handle& references);
  bool add_plain(PyObject* item, int& null, NewKeys& keys);
  const kernels::MemberKeys<kernels::CodePoints>& strs() const;
  const kernels::TextMembers& fixed_width_texts() const;
  static void add_integer(PyObject* as_int, NewKeys& keys);
  int str_member(PyObject* e) const;
  int plain_answer(PyObject* e, bool nulls) const;
  static bool runs_no_code_only(const py::object& set);
  // Writes entries.size() bytes into `out`.
  void mask_objects(const LiveObjects& entries, std::uint8_t* out) const;
  // Whether every entry of a column of this typed dtype is answered false
  // by mask_into without reading it: no member such an entry can equal, no
  // null it can be. Float columns are read (a float32 signalling NaN sends
  // the column to the interpreter's cast).
  bool matches_nothing_typed(const View& v) const;
  // Integer columns of no more than a few members they can hold: each
  // entry compared with each member (kernels/few_values.hpp); false when
  // they are more.
  bool few_ints(const View& v, std::uint8_t* out) const;
  // mask_into for a one-dimensional array of a typed dtype in either byte
  // order; false for object arrays and for dtypes with no loop here.
  bool typed_mask(const py::handle& column, std::uint8_t* out) const;

  const NumpyTypes* np_types_;
  bool has_null_ = false;
  bool has_members_ = false;
  bool exotic_ = false;  // a member whose equality we leave to the interpreter
  // An int outside int64's range (a Python int, or NumPy's uint64) is among
  // the members: a long double meets it by NumPy's own comparison.
  bool ints_past_int64_ = false;
  // What member_set() is made of: the non-null references in order, or a
  // copy of the typed array they were read from.
  std::vector<py::object> held_;
  py::object typed_;
  mutable py::object set_;
  // Every member of set_ runs no code (runs_no_code): looking an int up in
  // it runs nothing of the caller's.
  mutable bool plain_set_ = false;
  kernels::NumberMembers numbers_;
  // The text members, their code points read in place in the str objects
  // (held by held_ or set_), under the interpreter's own hash of a str,
  // which a str keeps once taken.
  std::vector<kernels::CodePoints> texts_read_;
  // Their table, made when first asked for, and only the one a column
  // needs (a table costs as much as its members, whatever the rows): for
  // entries that are str objects, under the interpreter's hash they bring
  // (strs); for NumPy's fixed-width texts, which have no hash of their own,
  // under a hash of their code points (fixed_width_texts).
  mutable std::optional<kernels::MemberKeys<kernels::CodePoints>> strs_;
  mutable std::optional<kernels::TextMembers> texts_;
};

}  // namespace ql::prep_kernels
