// A column as objects with its masked entries replaced, written in one pass
// into an object array: what NumPy's astype(object) followed by putmask
// writes, without the intermediate array.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels {

namespace py = pybind11;

// Writes into `target`, a writeable one-dimensional object array of the
// column's length, each entry of `column` as the object NumPy's
// astype(object) makes of it (the entry itself for an object column), or
// `filling` where `mask` (a boolean array of the same length) is set.
// `filling` must run no code (runs_no_code): NumPy's putmask writes such a
// value as the one object it is. False, with nothing written, for a column
// whose dtype has no loop here (float16, long double, complex, dates, texts)
// or any shapes that do not fit; false too for a float32 column holding a
// signalling NaN, whose cast NumPy reports (kernels/signalling_nan.hpp),
// with the entries before it written. The caller then asks NumPy.
bool put_masked_objects(const py::handle& target, const py::handle& column, const py::handle& mask,
                        const py::handle& filling);

// A new one-dimensional object array holding `column` with the masked
// entries replaced, as put_masked_objects writes it; an empty object when
// put_masked_objects would refuse the column.
py::object masked_objects(const py::handle& column, const py::handle& mask, const py::handle& filling);

}  // namespace ql::prep_kernels
