// CategoricalParameter: categories in a fixed order (the others ascending, the
// default last) so that an optimiser can work on positions; values met later
// that are not categories are outliers, placed after the categories.
#include "common/pyinterop.hpp"
#include "utils/hyper_space/hyper_space.hpp"

namespace ql::hyper_space {

namespace {

bool contains(const py::object& values, const py::object& value) {
  const int found = PySequence_Contains(values.ptr(), value.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object length(const py::object& values) { return py::int_(py::len(values)); }

// The default as each comparison with it sees it: the field is read before the
// first comparison and again after any comparison that may have run code.
class DefaultAsSeen {
 public:
  explicit DefaultAsSeen(const py::object& self) : self_(self) {}

  // Whether `element` differs from the default (a failed comparison raises).
  bool differs(const py::object& element) {
    if (!current_ || stale_) current_ = self_.attr("default");
    // Comparing two objects that run no code cannot rebind the field.
    stale_ = !(runs_no_code(element.ptr()) && runs_no_code(current_.ptr()));
    return truth(rich_compare(element, current_, Py_NE));
  }

 private:
  const py::object& self_;
  py::object current_;
  bool stale_ = true;
};

// Every category but the default, in the order given; a category whose
// comparison with the default fails cannot be shown equal to it and stays.
py::list all_but_default(const py::object& self) {
  py::list kept;
  py::object values = self.attr("list");
  DefaultAsSeen default_value(self);
  for (py::handle item : values) {
    py::object element = py::reinterpret_borrow<py::object>(item);
    bool differs = true;
    try {
      differs = default_value.differs(element);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
    }
    if (differs) kept.append(element);
  }
  return kept;
}

}  // namespace

void CategoricalParameter::init(py::object self, py::object name, py::object values, py::object default_value) {
  Parameter::init(self, name);
  py::setattr(self, "name", name);
  py::setattr(self, "type", py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)));
  py::setattr(self, "vmin", py::none());
  py::setattr(self, "vmax", py::none());
  py::setattr(self, "list", py::list());
  py::setattr(self, "outliers", py::list());
  // In place before the first category arrives, so every reordering already puts it last.
  py::setattr(self, "default", default_value);
  call_own(self, "extend", values);
}

py::list CategoricalParameter::get_as_values_list(py::object self, py::object) {
  return list_copy(self.attr("list"));
}

void CategoricalParameter::keep_sorted(py::object self) {
  if (self.attr("default").is_none()) return;
  if (py::len(self.attr("list")) == 0) return;
  py::list ordered;
  try {
    // sorted(): a new list, ordered by the interpreter's comparisons.
    py::list sorted_values = list_copy(self.attr("list"));
    if (PyList_Sort(sorted_values.ptr()) < 0) throw py::error_already_set();
    DefaultAsSeen default_value(self);
    for (py::handle item : sorted_values) {
      py::object element = py::reinterpret_borrow<py::object>(item);
      if (default_value.differs(element)) ordered.append(element);
    }
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    ql::print(py::str("handled exception ") + py::str(e.value()));
    // Categories that cannot be ordered together keep the order they came in;
    // none is lost.
    ordered = all_but_default(self);
  }
  ordered.append(self.attr("default"));
  py::setattr(self, "list", ordered);
  py::setattr(self, "vmax", py::int_(py::len(ordered) - 1));
}

void CategoricalParameter::add(py::object self, py::object value) {
  if (truth(rich_compare(value, py::str(""), Py_EQ))) return;
  if (contains(self.attr("list"), value)) return;
  // Read again: the membership test may have run code that rebound the list.
  call_own(self.attr("list"), "append", value);
  if (self.attr("vmin").is_none()) {
    py::setattr(self, "vmin", py::int_(0));
    py::setattr(self, "vmax", py::int_(0));
  } else {
    py::object next = py::reinterpret_steal<py::object>(PyNumber_Add(self.attr("vmax").ptr(), py::int_(1).ptr()));
    if (!next) throw py::error_already_set();
    py::setattr(self, "vmax", next);
  }
  call_own(self, "keep_sorted");
}

void CategoricalParameter::extend(py::object self, py::object value_or_iterable) {
  try {
    for (py::handle item : py::iter(value_or_iterable)) call_own(self, "add", item);
  } catch (py::error_already_set& e) {
    // Not iterable, or an element refused: the whole argument is one category.
    // Interrupts and exit requests are not refusals and go on.
    if (!e.matches(PyExc_Exception)) throw;
    call_own(self, "add", value_or_iterable);
  }
  call_own(self, "keep_sorted");
}

py::str CategoricalParameter::repr(py::object self) {
  return Parameter::repr(self) + py::str(" # ") + py::str(self.attr("list"));
}

py::tuple CategoricalParameter::get_min_max_default_tuple(py::object self) {
  py::object vmax = self.attr("vmax");
  return py::make_tuple(self.attr("vmin"), vmax, vmax);
}

void CategoricalParameter::surround(py::object self, py::object value) {
  if (contains(self.attr("list"), value)) return;
  if (contains(self.attr("outliers"), value)) return;
  call_own(self.attr("outliers"), "append", value);
}

py::object CategoricalParameter::encode(py::object self, py::object value) {
  if (contains(self.attr("list"), value)) return self.attr("list").attr("index")(value);
  // The count of categories is taken before the outliers are searched.
  py::object count = length(self.attr("list"));
  py::object position = self.attr("outliers").attr("index")(value);
  py::object out = py::reinterpret_steal<py::object>(PyNumber_Add(count.ptr(), position.ptr()));
  if (!out) throw py::error_already_set();
  return out;
}

}  // namespace ql::hyper_space
