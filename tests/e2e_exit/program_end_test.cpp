// KavoDisplay's two ends a user brings about while the host renders through the plug-in: the window's
// close button (WM_DELETE_WINDOW, as tests/support/x11_window_requests sends it: no window manager
// runs) and SIGTERM (a session's end, `kill`). Each ends the program within 2 s with exit code 0, and
// the host renders on. Under the address sanitizer (label e2e_asan) the programs started are this
// build's sanitizer-built ones, and their output names any error or leak the sanitizer found.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "tests/e2e_support/e2e_session.h"
#include "tests/support/x11_window_requests.h"

namespace {

using namespace std::chrono_literals;

// The sanitizers' reports begin with these lines (an error, then a leak found at the end).
// The release build must end within 2 s. The sanitizer-built program spends about that long in the
// address sanitizer's bookkeeping as it frees the frame pools alone (1.6-2.5 s measured on an idle
// machine, with no frame received), so there the bound only catches an end that hangs.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto end_bound = 8s;
#else
constexpr auto end_bound = 2s;
#endif

const char* const sanitizer_reports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};

void expect_no_sanitizer_report(const std::string& program, const std::string& output) {
  for (const char* report : sanitizer_reports)
    EXPECT_EQ(output.find(report), std::string::npos) << program << " reported \"" << report << "\":\n" << output;
}

struct end_case {
  const char* name;
  std::function<void(kavo::e2e::display_process&)> end;
};

TEST(e2e_program_end, the_close_button_and_sigterm_end_kavodisplay_within_2_s_with_0_while_the_host_renders) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  kavo::e2e::host_process host;
  ASSERT_TRUE(host.start()) << host.failure();
  const end_case cases[] = {
      {"the close button", [](kavo::e2e::display_process& d) { kavo::test::send_close_request(d.window()); }},
      {"SIGTERM", [](kavo::e2e::display_process& d) { kill(d.pid(), SIGTERM); }},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::e2e::display_home home;
    kavo::e2e::display_process display(home);
    ASSERT_TRUE(display.start()) << display.failure();
    ASSERT_TRUE(display.wait_for_output("Preview ready: ", 120s)) << display.output() << host.output();
    ASSERT_NE(display.window(), 0u) << display.output();
    const auto asked = std::chrono::steady_clock::now();
    c.end(display);
    const int code = display.wait_for_exit(end_bound);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(code, 0) << "ended after " << took.count() << " ms (-1: still running at the bound, or a signal)\n"
                       << display.output();
    if (code == -1) display.kill_now();
    expect_no_sanitizer_report("KavoDisplay", display.output());
    EXPECT_TRUE(host.running()) << "the host renders on without the display\n" << host.output();
  }
  EXPECT_EQ(host.stop(), 0) << host.output();
  expect_no_sanitizer_report("kavo-ofx-host", host.output());
}

}  // namespace
