/*
 * Declares the row operations that the row_ops module registers. Each one takes and returns Python
 * objects, so pandas Series, NumPy arrays and scalars pass through with their own arithmetic;
 * dummyret2 returns a tuple.
 */
#pragma once

#include <pybind11/pybind11.h>

namespace ql::row_ops {

namespace py = pybind11;

py::object date_extract(const py::object& epoch);
py::tuple dummyret2(const py::object& x);
py::object hash_pair(const py::object& x, const py::object& y);
py::object distance(const py::object& lat1, const py::object& long1, const py::object& lat2,
                    const py::object& long2);
py::object m_distance(const py::object& lat1, const py::object& long1, const py::object& lat2,
                      const py::object& long2);
py::object speed(const py::object& distance, const py::object& time1, const py::object& time2);
py::object cube(const py::object& x);
py::object sigmoid(const py::object& x);

}  // namespace ql::row_ops
