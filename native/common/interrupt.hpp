// The interpreter's side of kernels/interrupt.hpp: a long loop polls with a
// kernels::StopPoll (in a kernel or in a binding file alike) and a pending
// Ctrl-C reaches it as the interpreter's KeyboardInterrupt, thrown as
// py::error_already_set. The loops must run with the interpreter held, as
// every loop of the package does.
#pragma once

#include "kernels/interrupt.hpp"

namespace ql {

using kernels::StopPoll;

// Installs the hook in this module's copy of the kernels; every module entry
// calls it before the module body runs.
void install_stop_hook();

}  // namespace ql
