#include "OFX/src/cl/cl_device_probe.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "OFX/src/cl/cl_platform_probe.h"

namespace {

struct probe_state {
  std::mutex lock;
  std::condition_variable ended;
  bool started = false;
  bool done = false;
  bool device = false;
  std::string why;
};

// Never destroyed: a probe still inside a driver at process exit writes to it when it returns.
probe_state& process_probe() {
  static auto* state = new probe_state;
  return *state;
}

void run_probe(probe_state& state) {
  std::string why;
  const bool device = opencl_device_present(why);
  std::lock_guard guard(state.lock);
  state.device = device;
  state.why = std::move(why);
  state.done = true;
  state.ended.notify_all();
}

}  // namespace

std::optional<bool> opencl_device_found(std::chrono::milliseconds wait, std::string& why) {
  probe_state& state = process_probe();
  std::unique_lock guard(state.lock);
  if (!state.started) {
    state.started = true;
    try {
      std::thread([&state] { run_probe(state); }).detach();
    } catch (const std::system_error& e) {
      state.done = true;
      state.why = std::string("the OpenCL probe's thread cannot start: ") + e.what();
    }
  }
  if (!state.ended.wait_for(guard, wait, [&state] { return state.done; })) return std::nullopt;
  why = state.why;
  return state.device;
}
