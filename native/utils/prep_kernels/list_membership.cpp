/*
 * Answers `x in markers` for list and tuple markers without calling into Python where it can. The
 * constructor reads the markers once and sets read_ only if every marker is an exact str, a plain
 * number or None. contains then checks identity against every marker first, compares texts with
 * same_text and numbers with same_number, and hands any other value to PySequence_Contains.
 * Markers of another container type, or holding any other kind of value, leave read_ false, so
 * every query is asked of the interpreter.
 */
#include "utils/prep_kernels/list_membership.hpp"

#include "common/text_rules.hpp"

namespace ql::prep_kernels {

ListMembership::ListMembership(py::object markers) : markers_(std::move(markers)) {
  PyObject* m = markers_.ptr();
  if (!PyList_CheckExact(m) && !PyTuple_CheckExact(m)) return;
  for (py::handle item : markers_) {
    PyObject* o = item.ptr();
    kernels::Num n;
    if (PyUnicode_CheckExact(o)) texts_.push_back(o);
    else if (python_number(o, n)) numbers_.push_back(n);
    else if (o != Py_None) return;
    // items_ holds a reference to every marker read, which keeps the borrowed pointers in texts_
    // alive.
    items_.push_back(py::reinterpret_borrow<py::object>(item));
  }
  read_ = true;
}

int ListMembership::contains(PyObject* x) const {
  if (!read_) return PySequence_Contains(markers_.ptr(), x);
  // Identity is checked first, as the interpreter does, so an entry that is itself a marker (None,
  // or the same NaN object) is found without any comparison.
  for (const py::object& m : items_)
    if (m.ptr() == x) return 1;
  // An exact str is compared only with the text markers, since no number or None can equal it.
  if (PyUnicode_CheckExact(x)) {
    for (PyObject* t : texts_)
      if (same_text(t, x)) return 1;
    return 0;
  }
  kernels::Num n;
  if (python_number(x, n)) {
    for (const kernels::Num& m : numbers_)
      if (kernels::same_number(n, m)) return 1;  // exact for plain numbers
    return 0;
  }
  // A None marker would already have matched by identity, so None is absent here.
  if (x == Py_None) return 0;
  // Any other kind goes to the interpreter, which may run the object's own __eq__.
  return PySequence_Contains(markers_.ptr(), x);
}

}  // namespace ql::prep_kernels
