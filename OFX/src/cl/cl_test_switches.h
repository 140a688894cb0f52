#pragma once
// Faults a test bundle of the plug-in can switch on (tests/ofx_cl builds one from this static library);
// nothing in the shipped bundle sets them, so there they stay off.
#include <atomic>

struct cl_test_switches {
  std::atomic<bool> broken_compact_kernel{false};  // the kernels' source fails to build
  std::atomic<bool> callback_refused{false};       // registering the read's completion callback fails
};

cl_test_switches& cl_faults();
