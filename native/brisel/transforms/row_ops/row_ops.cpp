#include "brisel/transforms/row_ops/row_ops.hpp"

#include <pybind11/numpy.h>

#include <cstdint>

#include "common/pyinterop.hpp"
#include "kernels/text_digest.hpp"

namespace ql::row_ops {

namespace {

py::module_ pandas() { return py::module_::import("pandas"); }

py::object power(const py::object& base, const py::object& exponent) {
  PyObject* r = PyNumber_Power(base.ptr(), exponent.ptr(), Py_None);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object absolute(const py::object& x) {
  PyObject* r = PyNumber_Absolute(x.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// The date parts come back as pandas gives them: integers, or floats with NaN
// where a row is NaT. The ISO week is read from isocalendar(), whose nullable
// integers are brought to the same form.
py::object iso_week(const py::object& accessor, const py::object& like) {
  py::object week = accessor.attr("isocalendar")().attr("week");
  return week.attr("astype")(like.attr("dtype")).attr("set_axis")(like.attr("index"));
}

// A NumPy array becomes a Series (the transforms hand over bare columns);
// anything else is used as given. Either in native byte order.
py::object as_series(const py::object& values) {
  py::object native = native_byte_order(values);
  if (py::isinstance(values, py::module_::import("numpy").attr("ndarray"))) return pandas().attr("Series")(native);
  return native;
}

}  // namespace

py::object date_extract(const py::object& epoch) {
  py::object dt = pandas().attr("to_datetime")(as_series(epoch)).attr("dt");
  py::object day = dt.attr("day");
  py::dict data;
  data["day"] = day;
  data["week"] = iso_week(dt, day);
  data["month"] = dt.attr("month");
  data["year"] = dt.attr("year");
  data["dayofweek"] = dt.attr("dayofweek");
  data["hour"] = dt.attr("hour");
  return pandas().attr("DataFrame")(py::arg("data") = data);
}

py::tuple dummyret2(const py::object& x) { return py::make_tuple(x, py::int_(2) * x); }

py::object hash_pair(const py::object& x_in, const py::object& y_in) {
  py::object x = as_series(x_in);
  py::object y = as_series(y_in);
  py::object str = py::module_::import("builtins").attr("str");
  // Held as objects: the texts of an empty column come back with the column's
  // own dtype (float64), to which no text can be added.
  py::object joined = x.attr("apply")(str).attr("astype")("object") + py::str(",");
  joined = joined + y.attr("apply")(str).attr("astype")("object");
  py::array values = joined.attr("values");
  const py::ssize_t n = values.size();
  py::array_t<std::int64_t> out(n);
  auto dst = out.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i) {
    // Rows that did not align hold NaN instead of a text; they are digested by their text.
    py::str text = py::str(values.attr("__getitem__")(i));
    // Lone surrogates (undecodable bytes carried in a text) are digested as
    // their code units instead of failing.
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass");
    if (!bytes) throw py::error_already_set();
    py::object hold = py::reinterpret_steal<py::object>(bytes);
    dst(i) = kernels::text_digest64(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
  }
  return pandas().attr("Series")(out, py::arg("index") = joined.attr("index"), py::arg("name") = joined.attr("name"));
}

py::object distance(const py::object& lat1, const py::object& long1, const py::object& lat2,
                    const py::object& long2) {
  py::object dlat = (lat1 - lat2) * (lat1 - lat2);
  py::object dlong = (long1 - long2) * (long1 - long2);
  return power(dlat + dlong, py::float_(0.5));
}

py::object m_distance(const py::object& lat1, const py::object& long1, const py::object& lat2,
                      const py::object& long2) {
  // Left before right, so the error of the latitudes comes first as in the expression.
  py::object lat = absolute(lat1 - lat2);
  return lat + absolute(long1 - long2);
}

py::object speed(const py::object& distance, const py::object& time1, const py::object& time2) {
  return distance / (time2 - time1);
}

py::object cube(const py::object& x) { return py::module_::import("numpy").attr("power")(x, 3); }

py::object sigmoid(const py::object& x) { return py::module_::import("scipy.special").attr("expit")(x); }

}  // namespace ql::row_ops
