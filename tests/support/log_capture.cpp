/*
 * Collects log messages in memory for the tests and manages the log file they can also read. One
 * permanent sink sits on the process logger; a log_capture attaches its own shared state to it on
 * construction and detaches it on destruction, so captures may overlap. Logging threads write into
 * that state while tests read it, which is why its lines and warning flags are touched only under
 * its lock.
 */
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

// One sink stays on the logger and hands each message to the captures alive at that moment. Adding
// and removing sinks per capture would change spdlog's sink list while other threads walk it.
class capture_sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void attach(std::shared_ptr<log_capture::sink_state> state) {
    std::lock_guard lock(mutex_);
    states_.push_back(std::move(state));
  }
  // Takes the same mutex as sink_it_, so once it returns no logging thread is still writing into
  // the state.
  void detach(const log_capture::sink_state* state) {
    std::lock_guard lock(mutex_);
    states_.erase(std::remove_if(states_.begin(), states_.end(), [state](const auto& s) { return s.get() == state; }),
                  states_.end());
  }

 protected:
  // Locks nest as mutex_ first, then the state's lock; the readers take only the second, so the
  // two cannot deadlock. The payload is a view, hence the copy, and both vectors grow together so
  // that index i means the same message in each.
  void sink_it_(const spdlog::details::log_msg& message) override {  // called with mutex_ held
    for (const auto& state : states_) {
      std::lock_guard lock(state->lock);
      state->lines.emplace_back(message.payload.data(), message.payload.size());
      state->warnings.push_back(message.level >= spdlog::level::warn);
    }
  }
  void flush_() override {}

 private:
  std::vector<std::shared_ptr<log_capture::sink_state>> states_;
};

const std::shared_ptr<capture_sink>& shared_capture_sink() {
  static const auto sink = std::make_shared<capture_sink>();
  return sink;
}

// Calls test_log_path first because that starts the logger which core::log() is then asked for.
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
    // Static because an atexit handler cannot capture, and built before the atexit call so that it
    // is destroyed only after the handler ran. The handler shuts the logger down before it deletes
    // the folder with the log file.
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
  auto logger = started_logger();
  auto& sinks = logger->sinks();
  // Added once per logger; only a test that starts a logger of its own makes it happen again.
  if (std::find(sinks.begin(), sinks.end(), shared_capture_sink()) == sinks.end()) sinks.push_back(shared_capture_sink());
  shared_capture_sink()->attach(state_);
}

log_capture::~log_capture() { shared_capture_sink()->detach(state_.get()); }

bool log_capture::contains(const std::string& part) const { return count(part) > 0; }

// Counts occurrences rather than messages, without overlap: "aa" is found twice in the single line
// "aaaa", at 0 and 2.
size_t log_capture::count(const std::string& part) const {
  std::lock_guard lock(state_->lock);
  size_t found = 0;
  for (const auto& line : state_->lines)
    for (size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + part.size())) ++found;
  return found;
}

size_t log_capture::warnings_with(const std::string& part) const {
  std::lock_guard lock(state_->lock);
  size_t found = 0;
  for (size_t i = 0; i < state_->lines.size(); ++i)
    found += state_->warnings[i] && state_->lines[i].find(part) != std::string::npos ? 1 : 0;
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
