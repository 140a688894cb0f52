#pragma once
// The process logger. Before start_logger (and after shutdown_logger) log() hands out a logger that
// discards everything, so any code may log at any time without checking.
#include <memory>

#include <spdlog/logger.h>

#include "core/fbstring.h"
#include "core/log/log_level.h"

namespace kavo::core {

// Starts the process logger once: a 50 MiB x 5 rotating file at `path` and, with `console`, a copy on
// standard output behind a 5-second duplicate filter. Every line reaches the file as it is logged.
// Later calls change nothing. Never throws: a plug-in host must survive an unwritable log folder; on
// failure the logger stays unstarted and the result is false.
bool start_logger(const fbstring& path, LogLevel level);
bool start_logger(const fbstring& path, LogLevel level, bool console);
// The same with console output, for a program of its own: when the file cannot be opened, the logger
// writes to standard error instead (behind the duplicate filter), starting with one line that names the
// file and why. The result tells whether the file is used.
bool start_logger_or_stderr(const fbstring& path, LogLevel level);

// Standard error only, for a helper program whose lines belong to the process that started it.
bool start_stderr_logger(LogLevel level);

std::shared_ptr<spdlog::logger> log();
bool is_logger_started();
void shutdown_logger();

}  // namespace kavo::core
