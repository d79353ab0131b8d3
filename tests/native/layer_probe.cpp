// A test-only extension module that exercises the parts of the class layer no
// library module uses yet (abstract classes, keyword-only and variadic
// parameters, class attributes), and shows the tests how keys spread in the
// native hash tables, and holds toy kernels for the tests of the hostile-input
// harness (tests/hostile_inputs.py), reads a column through the views
// prep_kernels makes of NumPy arrays (its pk_common, built in here too), and
// runs the float rules the kernels share on the tests' bit patterns.
// Built into the build tree, never installed.
// The environment variable QL_PROBE_FAULT makes its body fail on purpose:
// "body" raises from the body as Python code would, "arity" declares a function
// whose C++ parameters disagree with its parameter list, "throw <kind>" throws
// the C++ exception that throw_cpp (below) throws for the kind.
#include "common/interrupt.hpp"
#include "common/module_entry.hpp"
#include "common/module_globals.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernels/column_view.hpp"
#include "kernels/distinct_keys.hpp"
#include "kernels/float_mask.hpp"
#include "kernels/float_rules.hpp"
#include "kernels/interrupt.hpp"
#include "kernels/limit_error.hpp"
#include "kernels/token_table.hpp"
#include "kernels/two_values.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace {

// A hold hands out its values only while it lives: from a named hold, never
// from one that ends with the expression that made it.
template <class Hold, class = void>
struct hands_out_values : std::false_type {};
template <class Hold>
struct hands_out_values<Hold, std::void_t<decltype(std::declval<Hold>().values())>> : std::true_type {};
static_assert(hands_out_values<const ql::EntriesHeld&>::value);
static_assert(!hands_out_values<ql::EntriesHeld>::value, "a temporary hold hands out its values");

// A C++ exception as a mistake of the code throws it (a stray .at(), an
// empty optional read, ...), named by its type, a kernel's limit ("limit"), a
// failed allocation ("bad_alloc"), a mistake made while a Python error is
// pending ("pending": the KeyError of a lookup the code took no notice of),
// or the error of Python code the C++ code called ("error_already_set": the
// JSONDecodeError of json.loads, whose traceback holds json's frames).
[[noreturn]] void throw_cpp(const std::string& kind) {
  std::vector<int> three(3);
  const std::optional<int> none;
  if (kind == "bad_alloc") throw std::bad_alloc();
  if (kind == "pending") {
    PyErr_SetString(PyExc_KeyError, "the key looked up");
    throw std::logic_error("a lookup's error was left pending");
  }
  if (kind == "error_already_set") py::module_::import("json").attr("loads")("{");
  if (kind == "out_of_range") three.at(3) = 1;
  if (kind == "logic_error") throw std::logic_error("unreadable key column");
  if (kind == "invalid_argument") three[0] = std::stoi("three");
  if (kind == "length_error") three.reserve(three.max_size() + 1);
  if (kind == "runtime_error") throw std::runtime_error("a state the code never expected");
  if (kind == "bad_optional_access") three[0] = none.value();
  if (kind == "limit") throw ql::kernels::LimitError("a table holds at most 3 keys");
  throw py::value_error("no such kind: " + kind);
}

// A float vector's view (any stride and byte order) and its marks: NaN when
// `nan`, and the Python floats `values` as the interpreter's membership
// meets them.
ql::kernels::FloatMarks float_marks_for(py::object column, py::object nan, py::object values,
                                        ql::prep_kernels::View& v) {
  if (!ql::prep_kernels::view_of(column, v) && !ql::prep_kernels::swapped_view_of(column, v))
    throw py::type_error("not a NumPy array without fields");
  ql::kernels::FloatMarks marks(static_cast<std::size_t>(v.itemsize));
  if (v.ndim != 1 || v.kind != 'f' || !marks.supported()) throw py::value_error("not a float vector");
  if (ql::truth(nan)) marks.match_nan();
  for (py::handle x : values)
    if (!marks.add_member(py::cast<double>(x))) throw py::value_error("more values than the marks take");
  return marks;
}

// The polls' hook while a probe's pass runs: it counts its calls and, as a
// signal handler's floating point work would, clears the flags.
std::size_t hook_strikes = 0;
void clearing_hook() {
  ++hook_strikes;
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace

QL_MODULE(_layer_probe, m) {
  const std::string fault = py::str(py::module_::import("os").attr("environ").attr("get")("QL_PROBE_FAULT", ""));
  if (fault == "body") py::module_::import("operator").attr("getitem")(py::list(), 3);
  if (fault == "arity") ql::def(m, "miswired", [](py::object a) { return a; }, {"a", "b"});
  if (fault.rfind("throw ", 0) == 0) throw_cpp(fault.substr(6));
  py::object base = ql::Class(m, "Shape", "An abstract shape.")
                        .abstract_base()
                        .init_storing({{"name", py::str("shape")}})
                        .abstract_method("area", {})
                        .attr("sides", py::int_(0))
                        .finish();
  ql::Class(m, "Square")
      .bases({base})
      .init_storing({{"name", py::str("square")}, {"side", py::float_(1.0)}})
      .method("area", [](py::object self) { return self.attr("side") * self.attr("side"); }, {},
              "Side times side.")
      .static_method("unit", [] { return 1; }, {})
      .class_method("make", [](py::object cls, py::object side) { return cls(py::arg("side") = side); },
                    {"side"})
      .finish();
  ql::def(m, "collect",
          [](py::object first, py::object rest, py::object flag, py::object must, py::object extra) {
            return py::make_tuple(first, rest, flag, must, extra);
          },
          {"first", ql::varargs("rest"), ql::kwonly("flag", py::bool_(false)), ql::kwonly("must"),
           ql::varkw("extra")});
  ql::def(m, "halve", [](double x) { return x / 2; }, {"x"});
  py::handle builtins = PyEval_GetBuiltins();
  ql::def(m, "annotated", [](py::object x, py::object) { return x; },
          {ql::Param("x").annotated(builtins["int"]), ql::Param("y", py::none()).annotated(builtins["str"]),
           ql::returns(builtins["bool"])});
  // A new function object per call, holding `value` as its one default: the
  // garbage collector's view of the objects a function holds.
  ql::def(m, "function_holding", [](py::object value) {
    return ql::make_function("_layer_probe", "held", {{"kept", value}},
                             ql::body([](const ql::Args& a) { return a["kept"]; }), nullptr);
  }, {"value"});
  // def keywords(a=None, *, b): the argument errors of a Python function with both kinds.
  ql::def(m, "keywords", [](py::object a, py::object b) { return py::make_tuple(a, b); },
          {{"a", py::none()}, ql::kwonly("b")});
  // `from <module> import <name>` as the binding files run it.
  ql::def(m, "from_import", [](std::string module, std::string name) {
    return ql::from_import(module.c_str(), name.c_str());
  }, {"module", "name"});
  // A global of this module as a function of it reads one when it runs.
  ql::def(m, "read_global", [](std::string name) { return ql::globals(name.c_str()); }, {"name"});
  // The seeded hash of a 64-bit number; the longest run of occupied slots
  // after inserting keys into the key table or texts into the token table;
  // the largest bucket of a standard unordered set of the keys, hashed
  // through SeededHasher as the standard containers of the library are.
  ql::def(m, "seeded_hash", [](std::uint64_t x) { return ql::kernels::SeededHash()(x); }, {"x"});
  // The hashes of 64-bit numbers under a seed keyed by four given words, so
  // that the spread can be measured seed by seed.
  ql::def(m, "seeded_hashes", [](py::object keys, py::object words) {
    std::vector<std::uint64_t> w;
    for (py::handle x : words) w.push_back(py::cast<std::uint64_t>(x));
    if (w.size() != 4) throw py::value_error("a seed is four words");
    const ql::kernels::SeededHash hash(ql::kernels::seed_from(w[0], w[1], w[2], w[3]));
    py::list out;
    for (py::handle k : keys) out.append(py::int_(hash(py::cast<std::uint64_t>(k))));
    return out;
  }, {"keys", "words"});
  ql::def(m, "key_table_longest_run", [](py::object keys) {
    ql::kernels::DistinctKeys<std::uint64_t> table;
    for (py::handle k : keys) table.insert(py::cast<std::uint64_t>(k));
    return table.longest_run();
  }, {"keys"});
  // The numbers a key table gives the keys in turn, when its numbers are
  // 8-bit ones (numbers for 128 keys): what a table does past its largest
  // number, at a size a test can reach.
  ql::def(m, "small_key_table_numbers", [](py::object keys) {
    ql::kernels::DistinctKeys<std::uint64_t, std::int8_t> table;
    py::list out;
    for (py::handle k : keys) out.append(table.insert(py::cast<std::uint64_t>(k)).first);
    return out;
  }, {"keys"});
  ql::def(m, "token_table_longest_run", [](py::object tokens) {
    ql::kernels::TokenTable table;
    for (py::handle t : tokens) {
      const std::u32string text = py::cast<std::u32string>(t);
      table.slot(text.data(), text.size(), 0);
    }
    return table.longest_run();
  }, {"tokens"});
  ql::def(m, "standard_set_largest_bucket", [](py::object keys) {
    std::vector<std::int64_t> values;
    for (py::handle k : keys) values.push_back(py::cast<std::int64_t>(k));
    std::unordered_set<std::int64_t, ql::kernels::SeededHasher> set(values.begin(), values.end());
    std::size_t largest = 0;
    for (std::size_t b = 0; b < set.bucket_count(); ++b) largest = std::max(largest, set.bucket_size(b));
    return largest;
  }, {"keys"});

  // The one test of a byte-swapped dtype, and a dtype in native byte order,
  // as every module reads them.
  ql::def(m, "is_byte_swapped", [](py::object dtype) { return ql::is_byte_swapped(dtype); }, {"dtype"});
  ql::def(m, "native_dtype", [](py::object dtype) { return ql::native_dtype(dtype); }, {"dtype"});
  // The first entry of an int64 vector, read with each view's own byte order
  // through the views prep_kernels makes of it: its view (view_of, or
  // swapped_view_of for a byte-swapped one), that view as the kernels
  // describe it and back (View::of(strided())), and the private copy a loop
  // reads once it may call the interpreter (OwnedColumn).
  ql::def(m, "first_entry_through_views", [](py::object column) {
    using ql::prep_kernels::View;
    View v;
    if (!ql::prep_kernels::view_of(column, v) && !ql::prep_kernels::swapped_view_of(column, v))
      throw py::type_error("not a NumPy array without fields");
    if (v.ndim != 1 || v.kind != 'i' || v.itemsize != 8 || v.size == 0)
      throw py::value_error("not an int64 vector with entries");
    const auto first = [](const View& w) { return ql::kernels::load<std::int64_t>(w.data, w.swapped); };
    const View round_trip = View::of(v.strided());
    const ql::kernels::OwnedColumn copy(v.strided());
    return py::make_tuple(first(v), first(round_trip), first(View::of(copy.view())));
  }, {"column"});

  // The float kernel's mask and all-test of a float vector (any stride and
  // byte order) against NaN (when `nan`) and the Python floats `values`, by
  // the loops this processor picked and by those of every vector width it
  // has: [(width in bytes or 0 for the picked loops, mask, all), ...].
  ql::def(m, "float_mask_loops", [](py::object column, py::object nan, py::object values) {
    using ql::kernels::FloatMarks;
    ql::prep_kernels::View v;
    const FloatMarks marks = float_marks_for(column, nan, values, v);
    const auto n = static_cast<std::size_t>(v.shape[0]);
    py::list got;
    for (std::size_t bytes : {0, 16, 32, 64}) {
      if (bytes != 0 && !FloatMarks::runs(bytes)) continue;
      std::string mask(n, '\0');
      std::uint8_t* to = reinterpret_cast<std::uint8_t*>(mask.data());
      bool every = false;
      if (bytes == 0) {
        FloatMarks::mask_each(&marks, 1, v.data, v.strides[0], n, v.swapped, &to);
        every = marks.all(v.data, v.strides[0], n, v.swapped);
      } else {
        FloatMarks::mask_each_at(bytes, &marks, 1, v.data, v.strides[0], n, v.swapped, &to);
        every = marks.all_at(bytes, v.data, v.strides[0], n, v.swapped);
      }
      got.append(py::make_tuple(bytes, py::bytes(mask), every));
    }
    return got;
  }, {"column", "nan", "values"});

  // Whether the float kernel's passes tell a signalling NaN among a float
  // vector's entries, against NaN (when `nan`) and the Python floats
  // `values`, by the loops of every vector width this processor has (0 for
  // the picked ones): [(width, mask_each's answer, mask_found's, mask_found's
  // polling between blocks, the polls' hook called meanwhile), ...]. That
  // hook clears the floating point flags, as a signal handler's NumPy work
  // does, and is struck at the first block's end: the polls wait for none
  // to have run for a few milliseconds. Then (whether a caller's invalid
  // flag raised before mask_each stays raised, whether one clear stays
  // clear).
  ql::def(m, "float_signalling_loops", [](py::object column, py::object nan, py::object values) {
    using ql::kernels::FloatMarks;
    ql::prep_kernels::View v;
    const FloatMarks marks = float_marks_for(column, nan, values, v);
    const auto n = static_cast<std::size_t>(v.shape[0]);
    std::vector<std::uint8_t> mask(n);
    std::uint8_t* to = mask.data();
    bool found[1];
    py::list got;
    for (std::size_t bytes : {0, 16, 32, 64}) {
      if (bytes != 0 && !FloatMarks::runs(bytes)) continue;
      const std::size_t at = bytes != 0 ? bytes : FloatMarks::vector_bytes();
      const bool each = FloatMarks::mask_each_at(at, &marks, 1, v.data, v.strides[0], n, v.swapped, &to);
      const bool one_pass =
          FloatMarks::mask_found_at(at, &marks, 1, v.data, v.strides[0], n, v.swapped, &to, found, nullptr, nullptr);
      ql::kernels::StopPoll poll(1);
      hook_strikes = 0;
      ql::kernels::set_stop_hook(&clearing_hook);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const bool polled =
          FloatMarks::mask_found_at(at, &marks, 1, v.data, v.strides[0], n, v.swapped, &to, found, nullptr, &poll);
      ql::install_stop_hook();
      got.append(py::make_tuple(bytes, each, one_pass, polled, hook_strikes));
    }
    std::feraiseexcept(FE_INVALID);
    FloatMarks::mask_each(&marks, 1, v.data, v.strides[0], n, v.swapped, &to);
    const bool kept_raised = std::fetestexcept(FE_INVALID) != 0;
    std::feclearexcept(FE_INVALID);
    FloatMarks::mask_each(&marks, 1, v.data, v.strides[0], n, v.swapped, &to);
    const bool kept_clear = std::fetestexcept(FE_INVALID) == 0;
    return py::make_tuple(got, py::make_tuple(kept_raised, kept_clear));
  }, {"column", "nan", "values"});

  // The float kernel's one pass for many marks (mask_found) over a float
  // vector (any stride and byte order), a mark each entry of `marks` (a
  // pair: NaN matches, and a list of Python floats), by the loops this
  // processor picked (`bytes` 0) or by those of `bytes`-byte vectors; each mask
  // starts as bytes of 0xAA, which a mark never found keeps. With `polled`
  // the pass polls between blocks. Returns (masks as bytes, found flags,
  // the OR as bytes or None when no OR is asked for).
  ql::def(m, "float_found_loops", [](py::object column, py::list marks_list, std::size_t bytes, bool with_or, bool polled) {
    using ql::prep_kernels::View;
    using ql::kernels::FloatMarks;
    View v;
    if (!ql::prep_kernels::view_of(column, v) && !ql::prep_kernels::swapped_view_of(column, v))
      throw py::type_error("not a NumPy array without fields");
    if (v.ndim != 1 || v.kind != 'f') throw py::value_error("not a float vector");
    if (bytes != 0 && !FloatMarks::runs(bytes)) throw py::value_error("no loops of that width here");
    std::vector<FloatMarks> marks;
    for (py::handle item : marks_list) {
      FloatMarks mark(static_cast<std::size_t>(v.itemsize));
      if (!mark.supported()) throw py::value_error("not a float vector");
      py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
      if (ql::truth(pair[0])) mark.match_nan();
      for (py::handle x : py::reinterpret_borrow<py::list>(pair[1]))
        if (!mark.add_member(py::cast<double>(x))) throw py::value_error("more values than the marks take");
      marks.push_back(mark);
    }
    const auto n = static_cast<std::size_t>(v.shape[0]);
    std::vector<std::string> masks(marks.size(), std::string(n, '\xaa'));
    std::vector<std::uint8_t*> outs;
    for (std::string& mask : masks) outs.push_back(reinterpret_cast<std::uint8_t*>(mask.data()));
    std::string either(n, '\xaa');
    std::unique_ptr<bool[]> found(new bool[marks.size() + 1]());
    ql::kernels::StopPoll poll(1);
    std::uint8_t* cum = with_or ? reinterpret_cast<std::uint8_t*>(either.data()) : nullptr;
    ql::kernels::StopPoll* polls = polled ? &poll : nullptr;
    if (bytes == 0) {
      FloatMarks::mask_found(marks.data(), marks.size(), v.data, v.strides[0], n, v.swapped, outs.data(), found.get(),
                             cum, polls);
    } else {
      FloatMarks::mask_found_at(bytes, marks.data(), marks.size(), v.data, v.strides[0], n, v.swapped, outs.data(),
                                found.get(), cum, polls);
    }
    py::list got, flags;
    for (std::size_t j = 0; j < marks.size(); ++j) {
      got.append(py::bytes(masks[j]));
      flags.append(py::bool_(found[j]));
    }
    return py::make_tuple(got, flags, with_or ? py::object(py::bytes(either)) : py::object(py::none()));
  }, {"column", "marks", "bytes", "with_or", "polled"});

  // The x87 extended double's rules, read from the bits of the entries of
  // a one-dimensional long double array in native order: the NaN test
  // (bytes of 0 and 1), and the sign and exponent word its comparison reads
  // with the mask it is compared under (two uint64 an entry).
  ql::def(m, "extended_rules", [](py::array_t<long double, py::array::c_style> values) {
    const auto n = static_cast<std::size_t>(values.size());
    std::string nan(n, '\0');
    std::vector<std::uint64_t> words(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      std::uint64_t bits[2] = {};
      std::memcpy(bits, values.data() + k, 10);
      bool is_nan = false;
      ql::kernels::extended_nan_from_bits(bits[0], bits[1], is_nan);
      nan[k] = static_cast<char>(is_nan);
      words[2 * k] = ql::kernels::extended_sign_exponent(bits[0], bits[1]);
      words[2 * k + 1] = ql::kernels::extended_zero_mask(bits[0], bits[1]);
    }
    return py::make_tuple(py::bytes(nan), py::bytes(reinterpret_cast<const char*>(words.data()), 16 * n));
  }, {"values"});

  // The width in bytes of the vectors the float kernel's dispatch picked when
  // this module loaded (the switch in the environment read then).
  ql::def(m, "float_vector_bytes", []() { return ql::kernels::FloatMarks::vector_bytes(); }, {});

  // The float rules the kernels share, one answer an entry of a
  // one-dimensional array in native order: NaN read from the bits of
  // unsigned words of 2, 4 or 8 bytes (bytes of 0 and 1), the value of
  // float16 bits (bytes of doubles), whether a float of `width` bytes holds
  // each long double exactly (bytes of 0 and 1).
  ql::def(m, "nan_from_bits", [](py::array words) {
    const auto n = static_cast<std::size_t>(words.size());
    const auto width = words.itemsize();
    std::string out(n, '\0');
    for (std::size_t k = 0; k < n; ++k) {
      const char* p = static_cast<const char*>(words.data()) + static_cast<py::ssize_t>(k) * words.strides(0);
      bool nan = false;
      if (width == 2) nan = ql::kernels::nan_from_bits(ql::kernels::load<std::uint16_t>(p));
      else if (width == 4) nan = ql::kernels::nan_from_bits(ql::kernels::load<std::uint32_t>(p));
      else if (width == 8) nan = ql::kernels::nan_from_bits(ql::kernels::load<std::uint64_t>(p));
      else throw py::value_error("words of 2, 4 or 8 bytes");
      out[k] = static_cast<char>(nan);
    }
    return py::bytes(out);
  }, {"words"});
  ql::def(m, "half_values", [](py::array_t<std::uint16_t, py::array::c_style> words) {
    const auto n = static_cast<std::size_t>(words.size());
    std::string out(n * sizeof(double), '\0');
    for (std::size_t k = 0; k < n; ++k) {
      const double v = ql::kernels::half_value(words.data()[k]);
      std::memcpy(out.data() + k * sizeof v, &v, sizeof v);
    }
    return py::bytes(out);
  }, {"words"});
  ql::def(m, "exact_in_float", [](py::array_t<long double, py::array::c_style> values, std::size_t width) {
    const auto n = static_cast<std::size_t>(values.size());
    std::string out(n, '\0');
    for (std::size_t k = 0; k < n; ++k)
      out[k] = static_cast<char>(ql::kernels::exact_in_float(values.data()[k], width));
    return py::bytes(out);
  }, {"values", "width"});
  // Whether a float32 or float64 vector (any stride and byte order) holds
  // two values as NumPy's unique tells them apart, by the kernel the label
  // check runs.
  ql::def(m, "two_float_values", [](py::object column) {
    using ql::prep_kernels::View;
    View v;
    if (!ql::prep_kernels::view_of(column, v) && !ql::prep_kernels::swapped_view_of(column, v))
      throw py::type_error("not a NumPy array without fields");
    if (v.ndim != 1 || v.kind != 'f' || (v.itemsize != 4 && v.itemsize != 8))
      throw py::value_error("not a float vector");
    return ql::kernels::two_values_floating(reinterpret_cast<const unsigned char*>(v.data), v.strides[0],
                                            static_cast<std::size_t>(v.shape[0]), static_cast<std::size_t>(v.itemsize),
                                            v.swapped);
  }, {"column"});

  // Toy kernels for the harness's own tests. `allocate_first` makes one
  // object the collector tracks, of the kind named, and nothing before it:
  // the finalizer storm must strike at that allocation, whichever free list
  // it could have been taken from.
  ql::def(m, "allocate_first", [](const std::string& kind, py::object) -> py::object {
    if (kind == "list") return py::reinterpret_steal<py::object>(PyList_New(0));
    if (kind == "dict") return py::reinterpret_steal<py::object>(PyDict_New());
    const std::size_t size = kind == "1-tuple" ? 1 : kind == "2-tuple" ? 2 : kind == "3-tuple" ? 3 : 0;
    if (size == 0) throw py::value_error("no such kind: " + kind);
    PyObject* made = PyTuple_New(static_cast<Py_ssize_t>(size));
    if (made == nullptr) throw py::error_already_set();
    for (std::size_t i = 0; i < size; ++i) PyTuple_SET_ITEM(made, static_cast<Py_ssize_t>(i), Py_NewRef(Py_None));
    return py::reinterpret_steal<py::object>(made);
  }, {"kind", "X"});
  // The C++ exceptions of throw_cpp, through the class layer and through a
  // binding of pybind11's own.
  ql::def(m, "throw_cpp", &throw_cpp, {"kind"});
  m.attr("throw_cpp_pybind11") = py::cpp_function(&throw_cpp, py::arg("kind"));
  // A native fault as the class layer hands it on: a C++ exception of no
  // type it knows ("unknown"), or pybind11 told of a Python error that was
  // never set ("no error set": a std::runtime_error of pybind11's own).
  ql::def(m, "native_fault", [](const std::string& kind, py::object) -> py::object {
    if (kind == "unknown") throw 42;
    if (kind == "no error set") throw py::error_already_set();
    throw py::value_error("no such kind: " + kind);
  }, {"kind", "X"});
  // The fault the storm is there to catch: the first entry of a column is
  // taken without a reference of its own, a list is made (which may collect,
  // and so free the entry), and the entry's text is then read where it was.
  // Only the tests of the harness call it, and only where freed memory stays
  // the interpreter's own (pymalloc), which the storm refills with its fill.
  ql::def(m, "read_entry_after_allocating", [](py::object column) -> py::object {
    PyObject* entry = PySequence_GetItem(column.ptr(), 0);
    if (entry == nullptr) throw py::error_already_set();
    Py_DECREF(entry);
    py::list made;
    if (!PyUnicode_Check(entry)) return py::none();
    PyObject* text = PyUnicode_FromKindAndData(PyUnicode_KIND(entry), PyUnicode_DATA(entry), PyUnicode_GET_LENGTH(entry));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
  }, {"column"});
  // Takes the hold of `values`, then appends to `into` what a library call
  // is handed and each copy that holds its entries. The list is the test's
  // own, and appending to it makes nothing the collector tracks: whatever a
  // collection did to the values was done before the take or after the call.
  ql::def(m, "entries_held", [](py::object values, py::list into) {
    const ql::EntriesHeld held(values);
    into.append(held.values());
    for (const py::object& copy : held.copies()) into.append(copy);
  }, {"values", "into"});
}
