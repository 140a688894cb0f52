#include "platform/crash_reporter/crash_reporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>

#include "core/fs/file_ops.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"
#include "platform/crash_reporter/signal_safe_text.h"

namespace kavo::platform::crash_reporter {
namespace {

constexpr std::array<int, 5> fatal_signals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int max_frames = 64;

// Everything the handler reads is prepared at start in fixed storage: the handler may not allocate.
struct report_state {
  char path[4096] = {};
  char release[256] = {};
  char user[256] = {};
  std::atomic<bool> started{false};
  std::atomic<bool> writing{false};
  struct sigaction previous[fatal_signals.size()] = {};
};

report_state g_state;
// A stack of its own, so that a stack overflow can still be reported.
alignas(16) char g_signal_stack[64 * 1024];

void copy_text(char* to, size_t size, const fbstring& from) {
  const size_t count = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), count);
  to[count] = '\0';
}

void write_report(int signal_number) {
  const int fd = ::open(g_state.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  signal_safe_text text;
  text.add("signal: ");
  text.add(signal_name(signal_number));
  text.add(" (");
  text.add_number(static_cast<uint64_t>(signal_number));
  text.add(")\nrelease: ");
  text.add(g_state.release);
  text.add("\npid: ");
  text.add_number(static_cast<uint64_t>(::getpid()));
  if (g_state.user[0] != '\0') {
    text.add("\nuser: ");
    text.add(g_state.user);
  }
  text.add("\nbacktrace:\n");
  text.write_to(fd);
  void* frames[max_frames];
  const int count = ::backtrace(frames, max_frames);
  ::backtrace_symbols_fd(frames, count, fd);
  ::close(fd);
}

void on_fatal_signal(int signal_number, siginfo_t*, void*) {
  // A second fault while the report is written must not write again or loop.
  if (!g_state.writing.exchange(true)) write_report(signal_number);
  // With the default action back, the signal ends the process as it would have without us: a fault
  // repeats when the handler returns, a raised signal is delivered once the handler has ended.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

fbstring report_file_name() {
  return "crash-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr)) + ".txt";
}

}  // namespace

bool start(const options& settings) {
  if (g_state.started) return true;
  if (!fs::create_directories(settings.reports_folder)) {
    core::log()->error("crash_reporter: cannot create the reports folder {}", settings.reports_folder);
    return false;
  }
  copy_text(g_state.path, sizeof(g_state.path), fs::combine(settings.reports_folder, report_file_name()));
  copy_text(g_state.release, sizeof(g_state.release), settings.release);
  // The first backtrace loads the unwinder, which allocates: never let that happen in the handler.
  void* warm_up[1];
  ::backtrace(warm_up, 1);

  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof(g_signal_stack);
  ::sigaltstack(&stack, nullptr);
  for (size_t i = 0; i < fatal_signals.size(); ++i) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(fatal_signals[i], &action, &g_state.previous[i]);
  }
  g_state.started = true;
  if (settings.debug)
    core::log()->info("crash_reporter: started, release {}, reports in {}{}", settings.release,
                      settings.reports_folder, settings.dsn.empty() ? "" : " (a service is configured; nothing is sent)");
  return true;
}

void close() {
  if (!g_state.started.exchange(false)) return;
  for (size_t i = 0; i < fatal_signals.size(); ++i) ::sigaction(fatal_signals[i], &g_state.previous[i], nullptr);
  core::log()->info("crash_reporter: closed");
}

bool is_started() { return g_state.started; }

void set_user(const fbstring& id, const fbstring& /*email*/, const fbstring& /*username*/) {
  copy_text(g_state.user, sizeof(g_state.user), id);
}

void clear_user() { g_state.user[0] = '\0'; }

void capture_message(const fbstring& message) { core::log()->info("crash_reporter: message: {}", message); }

fbstring pending_report_path() { return g_state.started ? fbstring(g_state.path) : fbstring(); }

}  // namespace kavo::platform::crash_reporter
