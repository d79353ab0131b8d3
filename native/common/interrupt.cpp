#include "common/interrupt.hpp"

#include <pybind11/pybind11.h>

namespace ql {

namespace {

// Runs the handlers of the signals that came in (on the main thread only, as
// the interpreter does); the exception of one, KeyboardInterrupt for a
// Ctrl-C, stops the loop and reaches the caller as the failed call's error.
void stop_on_signal() {
  if (PyErr_CheckSignals() < 0) throw SignalRaised();
}

}  // namespace

void install_stop_hook() { kernels::set_stop_hook(&stop_on_signal); }

}  // namespace ql
