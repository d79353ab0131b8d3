// Precompiled once (option QL_PCH) and reused by the binding files of every
// module (module.cpp, register_*.cpp): the pybind11 headers dominate their
// compile time. Other files include what they use and compile without it.
#pragma once
#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
