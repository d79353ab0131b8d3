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
// The one rule for every loop that polls: after a poll, it reads only memory
// it owns or holds. A poll runs the interpreter's signal handlers, and a
// handler may do anything the program can: resize or free the caller's array
// (`resize(..., refcheck=False)`), clear a list, call back into the object the
// loop works for. So a raw view of a caller's buffer is never read across a
// poll: the loop reads a private copy made before it starts (OwnedColumn,
// cheap where the loop costs rows times something), or elements it holds a
// reference to, or Python objects through the interpreter's own checked
// calls. Code that runs after a polled loop takes its views afresh and
// checks them against the sizes it computed before.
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
