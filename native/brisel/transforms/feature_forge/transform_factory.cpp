// TransformBase.GetTransformObj: builds a configured transform from its short
// name. Every call builds new datatype and predicate lists (and new estimator
// objects where a row asks for one), and looks the module's names up anew.
#include "brisel/transforms/feature_forge/catalogue.hpp"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ql::feature_forge {

namespace {

// Module from which GetTransformObj imports the extra transform classes by name, on every call.
constexpr const char* kMore = "quarn_libs.brisel.transforms.feature_forge_more";

// Builds a new Python list of str, used as a datatype list, so no two transforms ever share one.
py::list words(std::initializer_list<const char*> items) {
  py::list out;
  for (const char* w : items) out.append(py::str(w));
  return out;
}

// Reads the global FC once per call and appends its attribute of each given name, in order; a name
// FC lacks raises AttributeError from here.
py::list predicates(std::initializer_list<const char*> items) {
  py::object fc = globals("FC");
  py::list out;
  for (const char* n : items) out.append(fc.attr(n));
  return out;
}

// Nests lists one level: TGen rows give one inner list per function argument, so the outer length
// must equal the row's argument count (2 for groupby and pair, 3 for speed, 4 for distance).
py::list lists(std::initializer_list<py::list> items) {
  py::list out;
  for (const py::list& l : items) out.append(l);
  return out;
}

// Both look up the global module on each call, so a rebound np or RowOps shows in the next
// transform built.
py::object np_fn(const char* n) { return globals("np").attr(n); }
py::object row_fn(const char* n) { return globals("RowOps").attr(n); }

// The row's transform class, called with its positional arguments and the
// factory's tgraph and apply_all as keywords.
py::object build(const py::object& cls, py::tuple args, const py::object& tgraph, const py::object& apply_all) {
  // tgraph and apply_all go as keywords, so every class called here must accept parameters with
  // those exact names.
  py::dict kw;
  kw["tgraph"] = tgraph;
  kw["apply_all"] = apply_all;
  // A null return means the constructor raised; error_already_set carries that Python exception on
  // to the caller unchanged.
  PyObject* r = PyObject_Call(cls.ptr(), args.ptr(), kw.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

using Maker = std::function<py::object(const std::map<std::string, py::object>&, const py::object&, const py::object&)>;

// Positional order fun, name, datatypes, predicates matches TA1.init after self.
py::object ta1(const char* name, py::object fun, py::list types, py::list fcs, const py::object& g, const py::object& a) {
  return build(globals("TA1"), py::make_tuple(fun, py::str(name), types, fcs), g, a);
}

// Both arguments get equal datatype and predicate content, but words and predicates run twice, so
// each argument holds its own list objects.
py::object ta2(const char* name, const char* fun, const py::object& g, const py::object& a) {
  py::object cls = globals("TA2");  // read before the arguments, as the call `TA2(...)` does
  return build(cls,
               py::make_tuple(np_fn(fun), py::str(name), words({"numeric"}), predicates({"is_not_categorical"}),
                              words({"numeric"}), predicates({"is_not_categorical"})),
               g, a);
}

// The argument count goes as a Python int, between the name and the per-argument lists, as
// TGen.init expects.
py::object tgen(const char* name, py::object fun, int args, py::list types, py::list fcs, const py::object& g,
                const py::object& a) {
  return build(globals("TGen"), py::make_tuple(fun, py::str(name), py::int_(args), types, fcs), g, a);
}

// First argument: an int column passing is_lt80pc_unique_int; second: a numeric column passing
// is_not_categorical.
py::object groupby(const char* name, const py::object& cls, const py::object& g, const py::object& a) {
  return tgen(name, cls, 2, lists({words({"int"}), words({"numeric"})}),
              lists({predicates({"is_lt80pc_unique_int"}), predicates({"is_not_categorical"})}), g, a);
}

// The two unary helpers differ only in the datatype word, numeric or float; both require
// is_not_categorical.
py::object unary_numeric(const char* name, py::object fun, const py::object& g, const py::object& a) {
  return ta1(name, std::move(fun), words({"numeric"}), predicates({"is_not_categorical"}), g, a);
}

py::object unary_float(const char* name, py::object fun, const py::object& g, const py::object& a) {
  return ta1(name, std::move(fun), words({"float"}), predicates({"is_not_categorical"}), g, a);
}

// cls may be any callable; the name is always given explicitly here, so it is never taken from
// cls.
py::object tb1(const char* name, py::object cls, py::list types, py::list fcs, const py::object& g,
               const py::object& a) {
  return build(globals("TB1"), py::make_tuple(cls, py::str(name), types, fcs), g, a);
}

// TAM gets no datatype or predicate lists, only the estimator and the name.
py::object tam(const char* name, py::object estimator, const py::object& g, const py::object& a) {
  return build(globals("TAM"), py::make_tuple(estimator, py::str(name)), g, a);
}

using More = std::map<std::string, py::object>;

// The 41 rows, in the order the name is tested.
const std::vector<std::pair<const char*, Maker>>& table() {
  // Built once, on the first call; each maker still runs anew on every lookup, so the lists and
  // estimators it creates are fresh per call.
  static const std::vector<std::pair<const char*, Maker>> rows = {
      {"sqrt", [](const More&, const py::object& g, const py::object& a) {
         // sqrt and log add a domain predicate (is_non_negative, is_positive) ahead of
         // is_not_categorical.
         return ta1("sqrt", np_fn("sqrt"), words({"numeric"}), predicates({"is_non_negative", "is_not_categorical"}), g, a);
       }},
      {"log", [](const More&, const py::object& g, const py::object& a) {
         return ta1("log", np_fn("log"), words({"numeric"}), predicates({"is_positive", "is_not_categorical"}), g, a);
       }},
      {"exp", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("exp", np_fn("exp"), g, a); }},
      {"round", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("round", np_fn("rint"), g, a); }},
      {"square", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("square", np_fn("square"), g, a); }},
      {"cube", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("cube", row_fn("cube"), g, a); }},
      {"cbrt", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("cbrt", np_fn("cbrt"), g, a); }},
      {"tanh", [](const More&, const py::object& g, const py::object& a) { return unary_float("tanh", np_fn("tanh"), g, a); }},
      {"sin", [](const More&, const py::object& g, const py::object& a) { return unary_float("sin", np_fn("sin"), g, a); }},
      {"cos", [](const More&, const py::object& g, const py::object& a) { return unary_float("cos", np_fn("cos"), g, a); }},
      {"tan", [](const More&, const py::object& g, const py::object& a) { return unary_float("tan", np_fn("tan"), g, a); }},
      {"abs", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("abs", np_fn("absolute"), g, a); }},
      {"sigmoid", [](const More&, const py::object& g, const py::object& a) { return unary_numeric("sigmoid", row_fn("sigmoid"), g, a); }},
      {"freq", [](const More& m, const py::object& g, const py::object& a) {
         // freq wraps the imported Frequency object, handed in through the map of extra names.
         return tb1("freq", m.at("Frequency"), words({"int"}), predicates({"is_lt80pc_unique_int"}), g, a);
       }},
      {"product", [](const More&, const py::object& g, const py::object& a) { return ta2("product", "multiply", g, a); }},
      {"sum", [](const More&, const py::object& g, const py::object& a) { return ta2("sum", "add", g, a); }},
      {"diff", [](const More&, const py::object& g, const py::object& a) { return ta2("diff", "subtract", g, a); }},
      {"min", [](const More&, const py::object& g, const py::object& a) { return ta2("min", "fmin", g, a); }},
      {"max", [](const More&, const py::object& g, const py::object& a) { return ta2("max", "fmax", g, a); }},
      {"divide", [](const More&, const py::object& g, const py::object& a) { return ta2("divide", "true_divide", g, a); }},
      {"onehot", [](const More&, const py::object& g, const py::object& a) {
         // Categories first met at transform become all-zero rows instead of an error.
         py::object encoder = py::module_::import("functools").attr("partial")(
             globals("OneHotEncoder"), py::arg("handle_unknown") = "ignore");
         // Only int columns passing both is_categorical and is_positive qualify; the explicit name
         // matters because a functools.partial has no __name__ of its own.
         return tb1("onehot", encoder, words({"int"}), predicates({"is_categorical", "is_positive"}), g, a);
       }},
      {"stdscaler", [](const More&, const py::object& g, const py::object& a) {
         // The scaler rows pass the class itself; TB1 is given the class, not an instance.
         return tb1("stdscaler", globals("StandardScaler"), words({"numeric"}), predicates({"is_not_categorical"}), g, a);
       }},
      {"minmaxscaler", [](const More&, const py::object& g, const py::object& a) {
         return tb1("minmaxscaler", globals("MinMaxScaler"), words({"numeric"}), predicates({"is_not_categorical"}), g, a);
       }},
      {"dtextr", [](const More&, const py::object& g, const py::object& a) {
         // Date extraction takes int64 columns passing is_epoch.
         return ta1("dtextr", row_fn("date_extract"), words({"int64"}), predicates({"is_epoch"}), g, a);
       }},
      {"pair", [](const More&, const py::object& g, const py::object& a) {
         // pair needs two int columns, each passing is_lt80pc_unique_int.
         return tgen("pair", row_fn("hash_pair"), 2, lists({words({"int"}), words({"int"})}),
                     lists({predicates({"is_lt80pc_unique_int"}), predicates({"is_lt80pc_unique_int"})}), g, a);
       }},
      {"pca", [](const More&, const py::object& g, const py::object& a) { return tam("pca", globals("PCA")(), g, a); }},
      {"ica", [](const More&, const py::object& g, const py::object& a) { return tam("ica", globals("FastICA")(), g, a); }},
      {"nystroem", [](const More&, const py::object& g, const py::object& a) {
         // Unlike pca and ica, Nystroem is built with n_components set to 10.
         return tam("nystroem", globals("Nystroem")(py::arg("n_components") = 10), g, a);
       }},
      {"featureagglomeration", [](const More&, const py::object& g, const py::object& a) {
         // A new estimator instance is created each time this row's maker runs.
         return tam("featureagglomeration", globals("FeatureAgglomeration")(), g, a);
       }},
      {"groupbymean", [](const More& m, const py::object& g, const py::object& a) { return groupby("groupbymean", m.at("GroupByMean"), g, a); }},
      {"groupbystd", [](const More& m, const py::object& g, const py::object& a) { return groupby("groupbystd", m.at("GroupByStd"), g, a); }},
      {"groupbymin", [](const More& m, const py::object& g, const py::object& a) { return groupby("groupbymin", m.at("GroupByMin"), g, a); }},
      {"groupbymax", [](const More& m, const py::object& g, const py::object& a) { return groupby("groupbymax", m.at("GroupByMax"), g, a); }},
      {"groupbymedian", [](const More& m, const py::object& g, const py::object& a) { return groupby("groupbymedian", m.at("GroupByMedian"), g, a); }},
      {"nxor", [](const More& m, const py::object& g, const py::object& a) {
         // nxor takes two numeric, non-categorical columns.
         return tgen("nxor", m.at("NXOR"), 2, lists({words({"numeric"}), words({"numeric"})}),
                     lists({predicates({"is_not_categorical"}), predicates({"is_not_categorical"})}), g, a);
       }},
      {"binning", [](const More&, const py::object& g, const py::object& a) {
         // One KBinsDiscretizer instance (10 uniform bins, ordinal encoding) is built per lookup
         // and given to TGen with a single argument.
         py::object binner = globals("KBinsDiscretizer")(py::arg("n_bins") = 10, py::arg("encode") = "ordinal",
                                                         py::arg("strategy") = "uniform");
         return tgen("binning", binner, 1, lists({words({"numeric"})}), lists({predicates({"is_not_categorical"})}), g, a);
       }},
      {"clusterdbscan", [](const More& m, const py::object& g, const py::object& a) { return tam("clusterdbscan", m.at("ClusterDBSCAN"), g, a); }},
      {"isoforestanomaly", [](const More& m, const py::object& g, const py::object& a) {
         // The imported object is passed as it is, not called, unlike the rows that build an
         // estimator instance.
         return tam("isoforestanomaly", m.at("IsolationForestAnomaly"), g, a);
       }},
      {"speed", [](const More&, const py::object& g, const py::object& a) {
         // Three arguments: a numeric column passing is_distance, then two int64 columns passing
         // is_epoch.
         return tgen("speed", row_fn("speed"), 3, lists({words({"numeric"}), words({"int64"}), words({"int64"})}),
                     lists({predicates({"is_distance"}), predicates({"is_epoch"}), predicates({"is_epoch"})}), g, a);
       }},
      {"distance", [](const More&, const py::object& g, const py::object& a) {
         // Four float columns in latitude, longitude, latitude, longitude order; m_distance below
         // uses the same specification with its own function.
         return tgen("distance", row_fn("distance"), 4,
                     lists({words({"float"}), words({"float"}), words({"float"}), words({"float"})}),
                     lists({predicates({"is_latitude"}), predicates({"is_longitude"}), predicates({"is_latitude"}),
                            predicates({"is_longitude"})}),
                     g, a);
       }},
      {"m_distance", [](const More&, const py::object& g, const py::object& a) {
         return tgen("m_distance", row_fn("m_distance"), 4,
                     lists({words({"float"}), words({"float"}), words({"float"}), words({"float"})}),
                     lists({predicates({"is_latitude"}), predicates({"is_longitude"}), predicates({"is_latitude"}),
                            predicates({"is_longitude"})}),
                     g, a);
       }},
  };
  // Returns a reference to the static table; callers must not outlive or alter it.
  return rows;
}

}  // namespace

// Every extra name is imported before any row is matched, so an import failure raises even for a
// name whose row needs none of them.
py::object GetTransformObj(py::object trName, py::object tgraph, py::object apply_all) {
  More more;
  for (const char* n : {"Frequency", "Pair", "GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMax",
                        "GroupByMin", "NXOR", "ClusterDBSCAN", "IsolationForestAnomaly"})
    more[n] = from_import(kMore, n);
  // Rows are tried in table order with Python ==, and the first equal one builds the result; a
  // trName that equals no row's str, such as a non-string or a different case, matches nothing.
  for (const auto& [name, make] : table())
    if (truth(rich_compare(trName, py::str(name), Py_EQ))) return make(more, tgraph, apply_all);
  // An unknown name gives None, not an error.
  return py::none();
}

}  // namespace ql::feature_forge
