// Precompiled once and reused by every module: the pybind11 headers dominate
// the compile time of a binding file.
#pragma once
#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
