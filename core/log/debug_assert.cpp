/*
 * Turns a failed check into one error line through log(), choosing the wording by which texts are
 * present. log_unless returns to its caller after the report, while abort_with_report ends the
 * process. Before the logger is started the line is discarded, but the abort still happens.
 */
#include "core/log/debug_assert.h"

#include <cstdlib>

#include "core/log/logger.h"

namespace kavo::core {

void KavoModule::handle(const debug_assert::source_location& location, const char* expression,
                        const char* message) {
  const bool has_expression = expression != nullptr && *expression != '\0';
  const bool has_message = message != nullptr && *message != '\0';
  // A null C string cannot be formatted, so a missing file name becomes empty text.
  const char* file = location.file_name ? location.file_name : "";
  const auto line = location.line_number;
  auto logger = log();
  if (has_expression && has_message) {
    logger->error("[debug assert] {}:{}: Assertion '{}' failed - {}.", file, line, expression, message);
  } else if (has_expression) {
    logger->error("[debug assert] {}:{}: Assertion '{}' failed.", file, line, expression);
  } else if (has_message) {
    logger->error("[debug assert] {}:{}: Unreachable code reached - {}.", file, line, message);
  } else {
    logger->error("[debug assert] {}:{}: Unreachable code reached.", file, line);
  }
}

bool log_unless(bool condition, const debug_assert::source_location& location, const char* expression,
                const char* message) {
  if (!condition) KavoModule::handle(location, expression, message);
  return condition;
}

void abort_with_report(const debug_assert::source_location& location, const char* expression, const char* message) {
  KavoModule::handle(location, expression, message);
  // abort runs no destructors or exit handlers, so the report is flushed first.
  log()->flush();
  std::abort();
}

}  // namespace kavo::core
