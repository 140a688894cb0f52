#pragma once
// Checked conditions, reported as one "[debug assert]" error line in the process log. Two kinds:
//  - KAVO_LOG_UNLESS(expr, message): logs when `expr` is false and gives its truth; the caller goes on
//    with a refusal. For anything outside input can make false (a file, a frame, a pointer position, a
//    setting): nothing from outside may end the process.
//  - KAVO_ABORT_UNLESS(expr, message) and KAVO_ABORT_UNREACHABLE(message): log and end the process, in
//    every build. Only for a caller's own contract within this program (an aligned copy handed a
//    misaligned buffer), where going on would corrupt memory.
namespace kavo::core {

namespace debug_assert {
struct source_location {
  const char* file_name;
  unsigned line_number;
};
}  // namespace debug_assert

struct KavoModule {
  // Logs "[debug assert] file:line: Assertion '...' failed - ...." (or the unreachable-code forms for an
  // empty expression) and returns.
  static void handle(const debug_assert::source_location& location, const char* expression, const char* message);
};

// `condition`, after logging the report when it is false.
bool log_unless(bool condition, const debug_assert::source_location& location, const char* expression,
                const char* message);

// Logs the report, flushes the log and aborts.
[[noreturn]] void abort_with_report(const debug_assert::source_location& location, const char* expression,
                                    const char* message);

}  // namespace kavo::core

#define KAVO_LOG_UNLESS(expr, message) \
  ::kavo::core::log_unless(static_cast<bool>(expr), {__FILE__, __LINE__}, #expr, (message))

#define KAVO_ABORT_UNLESS(expr, message)                                                       \
  do {                                                                                         \
    if (!(expr)) ::kavo::core::abort_with_report({__FILE__, __LINE__}, #expr, (message));      \
  } while (false)

#define KAVO_ABORT_UNREACHABLE(message) ::kavo::core::abort_with_report({__FILE__, __LINE__}, "", (message))
