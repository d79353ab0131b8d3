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
// The contract every loop over a caller's data keeps is NumPy's own. Code
// of the caller's that a poll or any other call into the interpreter runs
// (an element's comparison, hash or conversion, a user's function, a signal
// handler) may replace an array's entries, change a list or a dict, raise,
// or call back into the object the loop works for: the loop survives each,
// returning or raising, never crashing. So across such a call it keeps no
// raw pointer to an entry or to a list's items. It holds the elements it
// works on, reads a private copy (OwnedColumn, strided_view.hpp), reads the
// array itself as it then stands (LiveObjects, common/live_objects.hpp), or
// goes through the interpreter's checked calls.
//
// Making any object that the cyclic collector tracks (a set, a list, a
// tuple, a dict, a class's instance, an exception made for an error being
// set, a module looked up for the first time, anything a binding's cast
// builds) counts as such a call: it may start a collection, and a
// collection runs the caller's finalizers, which may do all of the above.
// A loop that reads an entry borrowed decides it with code that makes no
// such object, or holds it first. Ints, floats and texts are not tracked.
//
// An array whose buffer is reallocated (`resize(..., refcheck=False)`) while
// a call or a view still uses it is outside the contract, as it is for
// NumPy's and pandas' own loops, which then read freed memory. Where the
// check costs nothing measurable a loop refuses it with ValueError: an array
// read through LiveObjects has its shape (and a view its owner's) compared
// at each read, and code after a loop checks the sizes it finds against
// those it computed before. Nothing more is promised, and nothing is paid
// for it: a view whose owner moves, or a view that threads share (the
// standard process pool pickles views of X in a thread of its own), is the
// caller's to keep valid.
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
