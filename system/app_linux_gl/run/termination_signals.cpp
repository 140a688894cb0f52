#include "system/app_linux_gl/run/termination_signals.h"

#include <signal.h>

#include <atomic>

#include "core/file_dialogs/file_dialogs.h"

namespace kavo::shell {
namespace {

std::atomic<int> g_termination_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

struct sigaction g_previous_term {};
struct sigaction g_previous_int {};
bool g_installed = false;

// A modal file dialog keeps the main loop from seeing the signal until it closes: the dialog is told
// to cancel itself (an atomic store, as the rest of the handler).
void on_termination_signal(int signal_number) {
  g_termination_signal.store(signal_number);
  core::file_dialogs::end_dialog_service();
}

}  // namespace

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void install_termination_handlers() {
  g_termination_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &g_previous_term);
  ::sigaction(SIGINT, &action, &g_previous_int);
  g_installed = true;
}

void restore_termination_handlers() {
  if (!g_installed) return;
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  g_installed = false;
}

int take_termination_signal() { return g_termination_signal.exchange(0); }

const char* termination_signal_name(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "signal";
}

}  // namespace kavo::shell
