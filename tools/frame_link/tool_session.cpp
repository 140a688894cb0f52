/*
 * Chooses a tool's log file and ties SIGINT and SIGTERM to one process-wide flag that callers
 * poll.
 */
#include "tools/frame_link/tool_session.h"

#include <csignal>
#include <filesystem>

#include "core/log/logger.h"

namespace kavo::tools {
namespace {
// The handler does nothing but store to this atomic, as little else is allowed inside a signal
// handler.
std::atomic<bool> stop_flag{false};
extern "C" void on_stop_signal(int) { stop_flag.store(true); }
}  // namespace

void start_tool_logger(const std::string& tool, const std::string& path) {
  std::string file = path;
  if (file.empty()) {
    std::error_code ignored;
    file = (std::filesystem::temp_directory_path(ignored) / "kavo-frame-tools" / (tool + ".log")).string();
  }
  core::start_logger(file, core::LogLevel::Default);
}

const std::atomic<bool>& stop_requested_on_signal() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  return stop_flag;
}

}  // namespace kavo::tools
