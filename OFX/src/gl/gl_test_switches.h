#pragma once
// Faults a test bundle of the plug-in can switch on (tests/ofx_gl builds one from this static library);
// nothing in the shipped bundle sets them, so there they stay off.
#include <atomic>

struct gl_test_switches {
  std::atomic<bool> broken_compact_kernel{false};  // the kernel's source fails to compile
  std::atomic<bool> no_completion_context{false};  // no context can be made beside the host's
  std::atomic<bool> gl_error_in_compaction{false};  // a GL call of the compaction fails
  std::atomic<bool> fence_wait_fails{false};        // a compaction's fence is taken as never signalled
};

gl_test_switches& gl_faults();
