/*
 * Keeps a test's view of the process logger: each log_capture adds its own in-memory sink to that
 * logger and takes it out again when destroyed. The object and its sink share one sink_state, so a
 * message travels from the logger into the sink, then into the shared lines, and contains, lines
 * and text read it there under the state's mutex.
 */
#include "tests/color/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>

#include "core/log/logger.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {
namespace {

class capture_sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit capture_sink(std::shared_ptr<log_capture::sink_state> state) : state_(std::move(state)) {}
  std::shared_ptr<log_capture::sink_state> state_;

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    // The base class serialises writers with a mutex of its own, which readers do not take, so the
    // shared state needs this second lock.
    std::lock_guard lock(state_->lock);
    state_->lines.emplace_back(message.payload.data(), message.payload.size());
  }
  void flush_() override {}
};

std::shared_ptr<spdlog::logger> started_logger() {
  static temp_dir folder;
  core::start_logger(folder.file("test.log"), core::LogLevel::Debug, false);
  auto logger = core::log();
  logger->set_level(spdlog::level::debug);  // another helper may have started the logger at info level
  return logger;
}

}  // namespace

log_capture::log_capture() : state_(std::make_shared<sink_state>()) {
  started_logger()->sinks().push_back(std::make_shared<capture_sink>(state_));
}

log_capture::~log_capture() {
  auto& sinks = started_logger()->sinks();
  sinks.erase(std::remove_if(sinks.begin(), sinks.end(),
                             [this](const auto& sink) {
                               // Other kinds of sink fail the cast and other captures hold a
                               // different state, so overlapping captures can end in any order.
                               auto* capture = dynamic_cast<capture_sink*>(sink.get());
                               return capture != nullptr && capture->state_ == state_;
                             }),
              sinks.end());
}

bool log_capture::contains(const std::string& part) const {
  std::lock_guard lock(state_->lock);
  return std::any_of(state_->lines.begin(), state_->lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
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
