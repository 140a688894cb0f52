#pragma once
#include <functional>

namespace kavo::network {

// A frame client that its owner starts and stops (an extension point).
class client_base {
 public:
  virtual ~client_base() = default;
  virtual bool start(std::function<void()> on_timeout) = 0;
  virtual void stop() = 0;
};

}  // namespace kavo::network
