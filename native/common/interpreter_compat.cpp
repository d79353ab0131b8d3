/*
 * Builds the interpreter's own error texts word for word: argument binding, undefined names,
 * failed imports, iteration, unpacking and list indexing. It also reads an int through the public
 * conversion calls. The message builders only join strings, with helpers for plural endings and
 * quoted name lists. They set no exception, so the caller raises with the returned text.
 */
#include "common/interpreter_compat.hpp"

namespace ql::compat {

namespace {

// Only a count of exactly one is singular, so zero reads "0 positional arguments".
const char* plural_s(std::size_t n) { return n == 1 ? "" : "s"; }

// 'a', 'a' and 'b', 'a', 'b', and 'c'
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names take a space alone ("'a' and 'b'"), while three or more take commas before each
    // name, including the last ("'a', 'b', and 'c'").
    if (i > 0) out += names.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == names.size()) out += "and ";
    out += "'" + names[i] + "'";
  }
  return out;
}

}  // namespace

LongRead long_range_by_calls(PyObject* o) {
  int overflow = 0;
  // On overflow no error is set; the flag is -1 below long long's range and +1 above it.
  const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow == 0) return {LongRange::kSigned, v, 0};
  // A negative overflow is always wider. A positive one fits unsigned only up to 64 bits: 2^64 has
  // bit length 65, so it is kWider.
  if (overflow < 0 || long_bit_length(o) > 64) return {LongRange::kWider, v, 0};
  return {LongRange::kUnsigned, v, PyLong_AsUnsignedLongLong(o)};
}

std::string too_many_positional(const std::string& qualname, std::size_t takes_at_least,
                                std::size_t takes_at_most, bool has_defaults, std::size_t given,
                                std::size_t keyword_only_given) {
  std::string takes = has_defaults ? "from " + std::to_string(takes_at_least) + " to " +
                                         std::to_string(takes_at_most) + " positional arguments"
                                   : std::to_string(takes_at_most) + " positional argument" +
                                         plural_s(takes_at_most);
  std::string given_text = std::to_string(given);
  if (keyword_only_given > 0)
    given_text += std::string(" positional argument") + plural_s(given) + " (and " +
                  std::to_string(keyword_only_given) + " keyword-only argument" + plural_s(keyword_only_given) + ")";
  // "was" only for exactly one positional argument with no keyword-only part, as in "f() takes 0
  // positional arguments but 1 was given".
  return qualname + "() takes " + takes + " but " + given_text +
         (given == 1 && keyword_only_given == 0 ? " was" : " were") + " given";
}

std::string unexpected_keyword(const std::string& qualname, const std::string& keyword) {
  return qualname + "() got an unexpected keyword argument '" + keyword + "'";
}

std::string multiple_values(const std::string& qualname, const std::string& keyword) {
  return qualname + "() got multiple values for argument '" + keyword + "'";
}

std::string missing_arguments(const std::string& qualname, const char* kind,
                              const std::vector<std::string>& names) {
  // For two names this reads "f() missing 2 required positional arguments: 'a' and 'b'".
  return qualname + "() missing " + std::to_string(names.size()) + " required " + kind + " argument" +
         plural_s(names.size()) + ": " + quoted_list(names);
}

std::string name_not_defined(const std::string& name) { return "name '" + name + "' is not defined"; }

std::string cannot_import_name(const std::string& name, const std::string& module, const std::string& where) {
  return "cannot import name '" + name + "' from '" + module + "' (" + where + ")";
}

std::string not_iterable(const std::string& type_name) { return "'" + type_name + "' object is not iterable"; }

std::string list_indices_type(const std::string& type_name) {
  return "list indices must be integers or slices, not " + type_name;
}

std::string cannot_unpack(const std::string& type_name) { return "cannot unpack non-iterable " + type_name + " object"; }

}  // namespace ql::compat
