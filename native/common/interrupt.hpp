// The interpreter's side of kernels/interrupt.hpp: a long loop polls with a
// kernels::StopPoll (in a kernel or in a binding file alike) and a pending
// Ctrl-C reaches it as the interpreter's KeyboardInterrupt, thrown as
// py::error_already_set. The loops must run with the interpreter held, as
// every loop of the package does.
#pragma once

#include <pybind11/pybind11.h>

#include "kernels/interrupt.hpp"

namespace ql {

using kernels::StopPoll;

// What a poll throws when a signal's handler raised (KeyboardInterrupt for a
// Ctrl-C, or whatever a handler of the program raises): the call fails with
// that error. Its own type, so that code which answers some Python errors by
// another route lets it pass instead of taking it for one of those.
class SignalRaised : public pybind11::error_already_set {
 public:
  using pybind11::error_already_set::error_already_set;
};

// Installs the hook in this module's copy of the kernels; every module entry
// calls it before the module body runs.
void install_stop_hook();

}  // namespace ql
