#include "kernels/interrupt.hpp"

#include <atomic>
#include <cfenv>
#include <chrono>

namespace ql::kernels {

namespace {

// A Ctrl-C is seen within this time once a polling loop runs.
constexpr auto kInterval = std::chrono::milliseconds(2);

std::atomic<StopHook> installed{nullptr};

}  // namespace

void set_stop_hook(StopHook hook) { installed.store(hook, std::memory_order_release); }

void look_for_stop() {
  using Clock = std::chrono::steady_clock;
  // Per thread, and shared by every poll of the thread: the short calls of a
  // recursion add up to the interval as one loop does.
  thread_local Clock::time_point last{};
  const Clock::time_point now = Clock::now();
  if (now - last < kInterval) return;
  last = now;
  if (StopHook hook = installed.load(std::memory_order_acquire)) {
    // The hook may run the interpreter's signal handlers, whose floating
    // point work (NumPy's clears the flags before each loop) must not show
    // in the flags of the loop that polled, which may be watching them
    // (SignallingWatch, kernels/signalling_nan.hpp): they are put back as
    // they were, by an exception too.
    struct KeptFlags {
      std::fexcept_t flags{};
      KeptFlags() { std::fegetexceptflag(&flags, FE_ALL_EXCEPT); }
      ~KeptFlags() { std::fesetexceptflag(&flags, FE_ALL_EXCEPT); }
    } kept;
    hook();
  }
}

}  // namespace ql::kernels
