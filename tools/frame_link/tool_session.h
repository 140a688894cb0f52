#pragma once
// What every frame tool does around its work: a process log, and a stop flag that SIGINT and SIGTERM set.
#include <atomic>
#include <string>

namespace kavo::tools {

// Starts the process logger on `path`, or on <temp>/kavo-frame-tools/<tool>.log when `path` is empty.
void start_tool_logger(const std::string& tool, const std::string& path);

// Installs the handlers; the returned flag turns true at the first SIGINT or SIGTERM.
const std::atomic<bool>& stop_requested_on_signal();

}  // namespace kavo::tools
