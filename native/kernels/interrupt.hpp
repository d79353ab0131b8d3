// Stopping a long loop on a Ctrl-C. The loops here run while the caller holds
// the interpreter, which then cannot act on a signal until they end; a loop
// whose time can grow past a second on input that fits in memory calls a
// StopPoll once per iteration, and the poll asks the layer above, every few
// milliseconds, whether to stop. That layer installs its hook when a module
// loads (common/interrupt.cpp); the hook stops the loop by throwing (the
// interpreter's KeyboardInterrupt, as a C++ exception), so a loop that polls
// must leave its state as any exception leaves it. Without a hook a poll does
// nothing. Plain C++: no interpreter header here.
//
// The one rule for every loop over a caller's buffer: after a poll or any
// other call into the interpreter (an element's comparison, hash or
// conversion, a user's function), it reads only memory it owns or holds.
// That code may do anything the program can: resize or free the caller's
// array (`resize(..., refcheck=False)`), and with it the buffer under every
// view made of it, clear a list, call back into the object the loop works
// for. So no raw view of a caller's buffer is read across such a call: the
// loop reads a private copy made before it starts (OwnedColumn,
// strided_view.hpp), elements it holds a reference to, the array itself as it
// then stands with its shape checked (LiveObjects, common/live_objects.hpp),
// or Python objects through the interpreter's own checked calls. Code that
// runs after such a loop takes its views afresh and checks them against the
// sizes it computed before. The standard process pool pickles views of X in
// its own thread, as multiprocessing does with any NumPy view; that route is
// left as it is.
#pragma once

#include <cstddef>

namespace ql::kernels {

// Returns when the loop may go on, throws when it must stop.
using StopHook = void (*)();

void set_stop_hook(StopHook hook);

// Reads the clock and calls the hook when its interval has passed since the
// hook was last called on this thread (out of line: the slow path).
void look_for_stop();

// One per loop (or one shared down a recursion), called once per iteration
// with the iteration's work in the loop's own unit (elements touched, say):
// the clock is read each time `budget` units have been done, so a loop of
// cheap steps pays a subtraction per step and a loop of costly ones (budget 1)
// a clock read per step.
class StopPoll {
 public:
  explicit StopPoll(std::size_t budget = 1) : budget_(budget ? budget : 1), left_(budget_) {}
  void operator()(std::size_t work = 1) {
    if (work < left_) {
      left_ -= work;
      return;
    }
    left_ = budget_;
    look_for_stop();
  }

 private:
  std::size_t budget_;
  std::size_t left_;
};

}  // namespace ql::kernels
