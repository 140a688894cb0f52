#pragma once
#include <functional>

#include "core/fbstring.h"

namespace kavo::system {

// One queued job. The name exists for diagnostics only and may be empty.
struct task_context {
  std::function<void()> func;
  fbstring name;
};

}  // namespace kavo::system
