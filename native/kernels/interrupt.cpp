#include "kernels/interrupt.hpp"

#include <atomic>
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
  if (StopHook hook = installed.load(std::memory_order_acquire)) hook();
}

}  // namespace ql::kernels
