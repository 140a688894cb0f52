#pragma once
// Reports of broken invariants: one error line in the process log, then the process ends.
namespace kavo::core {

namespace debug_assert {
struct source_location {
  const char* file_name;
  unsigned line_number;
};
}  // namespace debug_assert

struct KavoModule {
  // Logs "[debug assert] file:line: Assertion '...' failed - ...." (or the unreachable-code forms for an
  // empty expression) and returns; the failed check aborts afterwards.
  static void handle(const debug_assert::source_location& location, const char* expression, const char* message);
};

[[noreturn]] void assertion_failed(const debug_assert::source_location& location, const char* expression,
                                   const char* message);

}  // namespace kavo::core

#define KAVO_DEBUG_ASSERT(expr, message)                                                        \
  do {                                                                                          \
    if (!(expr)) ::kavo::core::assertion_failed({__FILE__, __LINE__}, #expr, (message));        \
  } while (false)

#define KAVO_DEBUG_UNREACHABLE(message) ::kavo::core::assertion_failed({__FILE__, __LINE__}, "", (message))
