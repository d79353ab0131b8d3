/*
 * Picks the column positions of a data frame whose dtype text is among the resolved datatypes and
 * that pass every predicate, and wraps such position lists, one per argument, in a
 * CandidatesSpaceDescriptor. DtypeTexts reads each column's dtype string on first request and
 * keeps both the str object and a UTF-8 copy. feasible_positions uses that copy to match against a
 * native set, falling back to the interpreter's membership test otherwise. predicates_pass reads
 * and fills a graph's cache of predicate verdicts keyed by predicate name and column name.
 * resolve_fit_inputs settles names, dtypes and JSON objects from its arguments or from self's
 * attributes and records them on self.
 */
#include "brisel/transforms/feature_forge/feasibility.hpp"

#include <unordered_set>

#include "kernels/seeded_hash.hpp"

namespace ql::feature_forge {

namespace {

bool contains(const py::handle& container, const py::handle& item) {
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

// Indexes with an int key through the object's own __getitem__, so lists, tuples and other
// indexables all answer, and their errors propagate.
py::object get_item(const py::handle& seq, Py_ssize_t i) {
  py::object key = py::int_(i);
  PyObject* r = PyObject_GetItem(seq.ptr(), key.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// The col_checks predicates that read the column's name as well as its values.
bool reads_column_name(const py::handle& predicate) {
  // Compared by identity with FC's functions, so a wrapper around one of them is not recognised; a
  // name FC lacks reads as None.
  py::object fc = globals("FC");
  for (const char* n : {"is_epoch", "is_distance", "is_latitude", "is_longitude"}) {
    py::object f = py::getattr(fc, n, py::none());
    if (f.ptr() == predicate.ptr()) return true;
  }
  return false;
}

}  // namespace

py::object column_at(const py::handle& df, const py::handle& entry) {
  // Key (slice(None), entry): every row of the column that entry selects, through the frame's own
  // indexing.
  py::tuple key = py::make_tuple(py::slice(py::none(), py::none(), py::none()), entry);
  PyObject* r = PyObject_GetItem(df.ptr(), key.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

ql::EntriesHeld held_column_at(const py::handle& df, const py::handle& entry) {
  return ql::entries_held(column_at(df, entry));
}

py::object column_of(const py::handle& df, Py_ssize_t i) { return column_at(df, py::int_(i)); }

ql::EntriesHeld held_column_of(const py::handle& df, Py_ssize_t i) { return held_column_at(df, py::int_(i)); }

Py_ssize_t column_count(const py::handle& df) {
  return py::reinterpret_borrow<py::object>(df).attr("shape")[py::int_(1)].cast<Py_ssize_t>();
}

bool rejects(const py::handle& result, const py::handle& numpy_false) {
  // Rejection is by identity with False or numpy's False_, so results such as 0, None or an array
  // pass.
  return result.ptr() == Py_False || result.ptr() == numpy_false.ptr();
}

// Runs the predicates in order and stops at the first rejection, leaving later ones unrun and
// uncached; an empty list passes.
bool predicates_pass(const py::object& tgraph, const py::object& predicates, const py::object& dfc,
                     const py::object& col_name) {
  py::object numpy_false = globals("np").attr("False_");
  const bool graph = !tgraph.is_none();
  for (py::handle fc_h : predicates) {
    py::object fc = py::reinterpret_borrow<py::object>(fc_h);
    py::object fcname = fc.attr("__name__");
    py::object result;
    // With a graph, a verdict already cached for this predicate name and column name is used
    // instead of calling the predicate.
    if (graph && truth(tgraph.attr("fcache_contains_key")(fcname, col_name))) {
      result = tgraph.attr("does_col_satisfy_fc")(fcname, col_name);
    } else {
      if (reads_column_name(fc)) {
        // Name-reading predicates get a pandas Series named after the column; the rest get the
        // column as extracted.
        py::object series = globals("pd").attr("Series")(native_byte_order(dfc), py::arg("name") = col_name);
        result = fc(series);
      } else {
        result = fc(dfc);
      }
      // Every freshly computed result is cached, rejections included.
      if (graph) tgraph.attr("add_to_fc_cache")(fcname, col_name, result);
    }
    if (rejects(result, numpy_false)) return false;
  }
  return true;
}

DtypeTexts::DtypeTexts(py::object df, py::object col_names, py::object col_dtypes, DtypeGuard guard)
    : df_(std::move(df)), names_(std::move(col_names)), dtypes_(std::move(col_dtypes)), guard_(guard) {
  // Both per-column caches are sized to the frame's column count; nothing is read until a column
  // is asked for.
  count_ = column_count(df_);
  objects_.resize(static_cast<size_t>(count_));
  texts_.resize(static_cast<size_t>(count_));
}

void DtypeTexts::read(Py_ssize_t i) {
  const size_t k = static_cast<size_t>(i);
  // Each column's dtype is read at most once; later calls return here.
  if (objects_[k]) return;
  py::object text;
  try {
    text = py::str(get_item(dtypes_, i));
  } catch (py::error_already_set& e) {
    // Without a guard, or for exceptions outside Exception such as KeyboardInterrupt, the error
    // goes up untouched; otherwise the count or the names, then the column, are printed before it
    // is rethrown.
    if (guard_ == DtypeGuard::None || !e.matches(PyExc_Exception)) throw;
    if (guard_ == DtypeGuard::CountAndColumn) ql::print(py::int_(count_));
    else ql::print(names_);
    ql::print(column_of(df_, i));
    throw;
  }
  objects_[k] = text;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  // A dtype text with no UTF-8 form keeps no native copy, so text() returns null and the caller
  // compares the str object instead.
  if (utf8) texts_[k] = std::string(utf8, static_cast<size_t>(size));
  else PyErr_Clear();
}

const std::string* DtypeTexts::text(Py_ssize_t i) {
  read(i);
  const auto& t = texts_[static_cast<size_t>(i)];
  return t ? &*t : nullptr;
}

py::object DtypeTexts::text_object(Py_ssize_t i) {
  read(i);
  return *objects_[static_cast<size_t>(i)];
}

Positions feasible_positions(DtypeTexts& texts, const py::object& df, const py::object& col_names,
                             const py::list& resolved_datatypes, const py::object& predicates,
                             const py::object& tgraph) {
  // Exact texts compare natively; any other entry (a dtype object equal to
  // its name) makes the membership the interpreter's.
  std::unordered_set<std::string, kernels::SeededHasher> names;
  // plain stays true only if every resolved datatype is an exact str with a UTF-8 form; one
  // exception sends every column through the list's own membership test.
  bool plain = true;
  for (py::handle d : resolved_datatypes) {
    if (!PyUnicode_CheckExact(d.ptr())) {
      plain = false;
      break;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(d.ptr(), &size);
    if (!utf8) {
      PyErr_Clear();
      plain = false;
      break;
    }
    names.emplace(utf8, static_cast<size_t>(size));
  }
  Positions out;
  for (Py_ssize_t i = 0; i < texts.count(); ++i) {
    bool match;
    const std::string* t = texts.text(i);
    // With resolved datatypes ['int64', 'float64'], a column whose dtype text is 'int64' matches
    // here without calling the interpreter.
    if (plain && t) match = names.count(*t) > 0;
    else match = contains(resolved_datatypes, texts.text_object(i));
    if (!match) continue;
    py::object dfc = column_of(df, i);
    py::object name = get_item(col_names, i);
    // Positions come out in ascending column order, only for columns that both match a dtype and
    // pass the predicates.
    if (predicates_pass(tgraph, predicates, dfc, name)) out.push_back(i);
  }
  return out;
}

py::list positions_list(const Positions& p) {
  py::list out(p.size());
  for (size_t k = 0; k < p.size(); ++k) out[k] = py::int_(p[k]);
  return out;
}

py::object make_descriptor(const std::vector<Positions>& dims) {
  py::object desc = globals("CandidatesSpaceDescriptor")();
  // One dimension per Positions, in order, so dimension k holds the feasible columns for argument
  // k.
  for (const Positions& d : dims) desc.attr("add_dimension_spec")(positions_list(d));
  return desc;
}

FitInputs resolve_fit_inputs(const py::object& self, const py::object& col_names, const py::object& col_dtypes,
                             const py::object& col_as_json_objects) {
  FitInputs in;
  // Each None argument falls back to self's attribute of the same name.
  in.names = col_names.is_none() ? py::object(self.attr("col_names")) : col_names;
  in.dtypes = col_dtypes.is_none() ? py::object(self.attr("col_dtypes")) : col_dtypes;
  if (!col_as_json_objects.is_none()) {
    in.jsons = col_as_json_objects;
  } else {
    py::object own = self.attr("col_as_json_objects");
    // JSON objects are built per name only when neither the argument nor self has them and names
    // are known; otherwise self's value, possibly None, is kept.
    if (own.is_none() && !in.names.is_none()) {
      py::list built;
      py::object get_json = globals("FrameTools").attr("get_json_for_name");
      for (py::handle n : in.names) built.append(get_json(n));
      in.jsons = built;
    } else {
      in.jsons = own;
    }
  }
  // The resolved names and dtypes are written to both the plain and the trailing-underscore
  // attributes; the JSON objects go only to the underscore one.
  self.attr("col_names") = in.names;
  self.attr("col_dtypes") = in.dtypes;
  self.attr("col_names_") = in.names;
  self.attr("col_dtypes_") = in.dtypes;
  self.attr("col_as_json_objects_") = in.jsons;
  return in;
}

}  // namespace ql::feature_forge
