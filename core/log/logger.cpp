/*
 * Owns the process's one logger, held in an atomic shared pointer that log() reads without a lock.
 * The start functions build a logger under s_start_lock and publish it only when it is fully
 * configured, so other threads see either none or a finished one. Until then, and after
 * shutdown_logger, log() returns a logger with a null sink. File errors are caught here and become
 * a false result and a line on standard error.
 */
#include "core/log/logger.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <spdlog/sinks/dup_filter_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kavo::core {
namespace {

constexpr size_t rotate_bytes = 52'428'800;  // 50 MiB
constexpr size_t rotate_files = 5;
constexpr const char* line_pattern = "[%H:%M:%S.%e] [%t] %v";
constexpr auto repeat_window = std::chrono::seconds(5);

// Read and replaced atomically: threads may log while the owner starts or shuts the logger down.
std::atomic<std::shared_ptr<spdlog::logger>> s_logger;
// Serialises the start functions only; log() and shutdown_logger do not take it.
std::mutex s_start_lock;

// Built on first use and kept for the life of the process. It is not in spdlog's registry, so
// drop_all does not affect it.
const std::shared_ptr<spdlog::logger>& discarding_logger() {
  static const auto logger =
      std::make_shared<spdlog::logger>("null_logger", std::make_shared<spdlog::sinks::null_sink_mt>());
  return logger;
}

void configure(spdlog::logger& logger, LogLevel level) {
  logger.set_pattern(line_pattern);
  // Every line is written out as it is logged: a process that is killed or crashes keeps its log up to
  // its last line, where buffered lines would die with it.
  logger.flush_on(spdlog::level::trace);
  if (level == LogLevel::Debug) {
    spdlog::set_level(spdlog::level::debug);
    // Set on the logger as well as globally: spdlog's global level reaches registered loggers
    // only, and those built here are not registered. Default changes neither level.
    logger.set_level(spdlog::level::debug);
  } else if (level != LogLevel::Default) {
    spdlog::set_level(spdlog::level::trace);
    logger.set_level(spdlog::level::trace);
  }
}

// Throws the logging library's error when the file cannot be opened.
std::shared_ptr<spdlog::logger> make_logger(const fbstring& path, LogLevel level, bool console) {
  std::shared_ptr<spdlog::logger> logger;
  // A logger already registered with spdlog as "console" is used as it is; `path` is then not
  // opened.
  if (console) logger = spdlog::get("console");
  if (!logger) {
    const auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and there is no folder to create.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    // The last argument turns off rotation on opening, so a restarted program appends to the
    // existing file.
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, rotate_bytes, rotate_files, false);
    if (console) {
      auto filter = std::make_shared<spdlog::sinks::dup_filter_sink_mt>(repeat_window);
      filter->add_sink(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
      filter->add_sink(file);
      logger = std::make_shared<spdlog::logger>("console", filter);
    } else {
      logger = std::make_shared<spdlog::logger>("transmitter_file", file);
    }
  }
  configure(*logger, level);
  return logger;
}

std::shared_ptr<spdlog::logger> make_stderr_logger(LogLevel level) {
  auto filter = std::make_shared<spdlog::sinks::dup_filter_sink_mt>(repeat_window);
  filter->add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic));
  auto logger = std::make_shared<spdlog::logger>("stderr", filter);
  configure(*logger, level);
  return logger;
}

// Under the start lock: the logger for `path`, or none with the reason in `why`.
std::shared_ptr<spdlog::logger> try_make_logger(const fbstring& path, LogLevel level, bool console, fbstring& why) {
  try {
    return make_logger(path, level, console);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown error";
  }
  return nullptr;
}

}  // namespace

bool start_logger(const fbstring& path, LogLevel level) { return start_logger(path, level, true); }

bool start_logger(const fbstring& path, LogLevel level, bool console) {
  // A quick way out without the lock. True means that a logger is running, even if an earlier call
  // started it with another path or level.
  if (s_logger.load()) return true;
  std::lock_guard lock(s_start_lock);
  // Checked again under the lock: two threads may both have seen no logger above.
  if (s_logger.load()) return true;
  fbstring why;
  if (auto logger = try_make_logger(path, level, console, why)) {
    s_logger.store(std::move(logger));
    return true;
  }
  // Written straight to standard error, since log() still discards everything at this point.
  std::fprintf(stderr, "start_logger: cannot log to %s: %s\n", path.c_str(), why.c_str());
  return false;
}

bool start_logger_or_stderr(const fbstring& path, LogLevel level) {
  if (s_logger.load()) return true;
  std::lock_guard lock(s_start_lock);
  if (s_logger.load()) return true;
  fbstring why;
  if (auto logger = try_make_logger(path, level, true, why)) {
    s_logger.store(std::move(logger));
    return true;
  }
  try {
    auto logger = make_stderr_logger(level);
    // Logged before the logger is published, so this line comes ahead of those from other threads.
    logger->warn("start_logger: cannot log to {}: {}; the log goes to standard error", path, why);
    s_logger.store(std::move(logger));
  } catch (const std::exception& e) {
    // Both targets failed: nothing is stored, and log() goes on discarding.
    std::fprintf(stderr, "start_logger: cannot log to %s: %s; nor to standard error: %s\n", path.c_str(),
                 why.c_str(), e.what());
  }
  return false;
}

bool start_stderr_logger(LogLevel level) {
  if (s_logger.load()) return true;
  std::lock_guard lock(s_start_lock);
  if (s_logger.load()) return true;
  try {
    s_logger.store(make_stderr_logger(level));
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "start_stderr_logger: %s\n", e.what());
  }
  return false;
}

// Returns its own shared pointer, so a caller in the middle of logging keeps the logger alive
// through a shutdown on another thread.
std::shared_ptr<spdlog::logger> log() {
  if (auto logger = s_logger.load()) return logger;
  return discarding_logger();
}

bool is_logger_started() { return s_logger.load() != nullptr; }

void shutdown_logger() {
  // The exchange lets just one of several concurrent callers write the closing line, and sends new
  // log() calls to the discarding logger at once. The start functions may be used again
  // afterwards.
  if (auto logger = s_logger.exchange(nullptr)) {
    logger->info("Shutting down the logger.");
    logger->flush();
  }
  spdlog::drop_all();
}

}  // namespace kavo::core
