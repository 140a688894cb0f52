#include "tests/support/log_capture.h"

#include <unistd.h>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log/logger.h"

namespace kavo::test {
namespace {

class capture_sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit capture_sink(std::shared_ptr<log_capture::sink_state> state) : state_(std::move(state)) {}
  std::shared_ptr<log_capture::sink_state> state_;

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    std::lock_guard lock(state_->lock);
    state_->lines.emplace_back(message.payload.data(), message.payload.size());
  }
  void flush_() override {}
};

std::shared_ptr<spdlog::logger> started_logger() {
  test_log_path();
  auto logger = core::log();
  logger->set_level(spdlog::level::debug);  // a test may have started the logger itself at another level
  return logger;
}

}  // namespace

const std::string& test_log_path() {
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / ("kavo_test_log_" + std::to_string(getpid()));
    const std::string file = (folder / "test.log").string();
    core::start_logger(file, core::LogLevel::Debug, false);
    static const std::filesystem::path created = folder;
    std::atexit([] {
      core::shutdown_logger();
      std::error_code ignored;
      std::filesystem::remove_all(created, ignored);
    });
    return file;
  }();
  return path;
}

std::string read_test_log() {
  const std::string& path = test_log_path();
  core::log()->flush();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

log_capture::log_capture() : state_(std::make_shared<sink_state>()) {
  started_logger()->sinks().push_back(std::make_shared<capture_sink>(state_));
}

log_capture::~log_capture() {
  auto& sinks = started_logger()->sinks();
  sinks.erase(std::remove_if(sinks.begin(), sinks.end(),
                             [this](const auto& sink) {
                               auto* capture = dynamic_cast<capture_sink*>(sink.get());
                               return capture != nullptr && capture->state_ == state_;
                             }),
              sinks.end());
}

bool log_capture::contains(const std::string& part) const { return count(part) > 0; }

size_t log_capture::count(const std::string& part) const {
  std::lock_guard lock(state_->lock);
  size_t found = 0;
  for (const auto& line : state_->lines)
    for (size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + part.size())) ++found;
  return found;
}

std::vector<std::string> log_capture::lines() const {
  std::lock_guard lock(state_->lock);
  return state_->lines;
}

std::string log_capture::text() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

}  // namespace kavo::test
