#pragma once
// The two deliverables as they run on a user's machine, started by a test: the built KavoDisplay
// program in a home of its own, and kavo-ofx-host rendering through the built KavoDisplayConnect
// bundle. KavoDisplay gets a temporary HOME and data folder with a prepared config.ini, a private
// XDG_RUNTIME_DIR (so a KavoDisplay the user runs is never the one a launch is forwarded to), the
// test's private PulseAudio server and, when asked, the test NDI runtime whose records go to a file.
// The plug-in publishes on the fixed stream "kavo_display": every test that starts a host takes the
// frame socket's resource lock (kavo_display).
//
// Each program's standard output and error go to a file, so a program that writes more than the test
// reads meanwhile never blocks. A start that cannot happen (no X display, no sound server, a program
// not built) returns false and failure() says what is missing; tests begin with
// KAVO_REQUIRE_E2E_PREREQUISITES(), which fails under CI and skips elsewhere.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace kavo::e2e {

// The stream the plug-in publishes on.
inline constexpr const char* plugin_stream = "kavo_display";

// An 8-bit RGB screenshot, rows top first.
struct screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// Writes the screenshot as a PNG (through pnmtopng) for a person to look at; false when it could not.
bool save_png(const screenshot& shot, const std::string& path);

struct display_options {
  // config.ini's lines, in order. autoconnect2=true and connect_id=kavo_display come first unless
  // `autoconnect` is false or the lines set those keys themselves (the reader refuses a key twice).
  std::vector<std::string> config_lines;
  bool autoconnect = true;
  // The test NDI runtime (NDI_RUNTIME_DIR_V6) is loaded and its records go to ndi_records_path().
  bool ndi_runtime = false;
  std::vector<std::pair<std::string, std::string>> set_env;
};

// A home for KavoDisplay that outlives its processes: a restart keeps its config.ini.
class display_home {
 public:
  display_home();
  const std::string& path() const { return files_.path(); }
  std::string data_folder() const;      // $XDG_DATA_HOME/KavoDisplay
  std::string config_path() const;      // data_folder()/config.ini
  std::string runtime_folder() const;   // the private XDG_RUNTIME_DIR
  std::string ndi_records_path() const; // the test NDI runtime's records, one "runtime: ..." line each
  std::string log_path() const;         // data_folder()/kavo_display.log
  std::string ui_items_path() const;    // where the program reports its UI's items (KAVO_UI_ITEM_REPORT)

 private:
  kavo::test::temp_dir files_;
};

// A labelled control of the UI, where the program last drew it (the window's pixels).
struct ui_item {
  std::string window;  // the name of the UI window holding it
  std::string label;   // the full label given to the widget, "##" suffixes included
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int centre_x() const { return (x0 + x1) / 2; }
  int centre_y() const { return (y0 + y1) / 2; }
};

// The KavoDisplay program. start() writes config.ini when `options.config_lines` is given or none exists.
class display_process {
 public:
  explicit display_process(const display_home& home) : home_(home) {}
  ~display_process();  // SIGTERM, then SIGKILL after a grace
  display_process(const display_process&) = delete;
  display_process& operator=(const display_process&) = delete;

  bool start(const display_options& options = {});
  // Why the last start failed.
  const std::string& failure() const { return failure_; }
  bool running();
  pid_t pid() const;
  // Its standard output and error so far.
  const std::string& output();
  // Waits until the output holds `text` (true) or `limit` passes or the program ends (false).
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit);
  // The top-level X window of the process (by _NET_WM_PID); 0 when none within `limit`.
  unsigned long window(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The window's contents (XGetImage of the window); empty when it has none.
  screenshot capture();
  // The item `label` in a UI window whose name contains `window` (any when empty), once the program
  // has drawn it; nothing when it has not within `limit`.
  std::optional<ui_item> item(const std::string& label, const std::string& window = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
  // A click of the left button at the item's centre, as a user's pointer makes it (xdotool); false
  // when the item was not drawn within `limit` or the input could not be sent.
  bool click(const std::string& label, const std::string& window = {},
             std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends `signal` and waits up to `limit` for the end; the exit code, or -1 (still running or signalled).
  int end_with(int signal, std::chrono::milliseconds limit);
  // Waits up to `limit` for the program to end by itself; the exit code, or -1.
  int wait_for_exit(std::chrono::milliseconds limit);
  void kill_now();  // SIGKILL, and waits for it

 private:
  const display_home& home_;
  kavo::test::background_child child_;
  std::string output_path_;
  std::string output_;
  std::string failure_;
  unsigned long window_ = 0;
};

// Answers the file chooser the program opened (GTK's "Open File") with `path`, typed as a user types it;
// false when no chooser showed within `limit`, a guard against a hang: on two busy cores, with the
// program's frames a second or two apart, the chooser has taken over 20 s to show.
bool choose_file(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(120));

// What kavo-ofx-host renders.
struct host_options {
  std::string pattern = "bars";  // "bars": the moving clip; "card": the patch card (tools/frame_link/test_card.h)
  int width = 1920;
  int height = 1080;
  double fps = 25;
  int depth = 10;                // the clip's values are codes of this many bits
  long long frames = -1;         // -1: until stopped
  bool check_output = false;     // the host compares its output with the rendered image
  std::vector<std::string> extra_args;
};

// kavo-ofx-host with the built bundle, presenting itself as DaVinci Resolve (the host the plug-in
// publishes in), with an application-data folder of its own for the plug-in's ofx.log and config.ini.
class host_process {
 public:
  host_process() = default;
  ~host_process();
  host_process(const host_process&) = delete;
  host_process& operator=(const host_process&) = delete;

  bool start(const host_options& options = {});
  const std::string& failure() const { return failure_; }
  bool running();
  pid_t pid() const;
  const std::string& output();
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit);
  void pause();   // stops rendering, the plug-in stays loaded (SIGUSR1)
  void resume();  // renders again (SIGUSR2)
  // SIGTERM and waits: the exit code, or -1.
  int stop(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The plug-in's log (ofx.log in the host's data folder).
  std::string plugin_log() const;

 private:
  kavo::test::temp_dir files_;
  kavo::test::background_child child_;
  std::string output_path_;
  std::string output_;
  std::string failure_;
};

// Paths of the built programs.
std::string display_program();
std::string host_program();
std::string plugin_bundle();
std::string ndi_stand_in_runtime();

// What a session needs of the machine and is missing, "" when nothing: an X display, xdotool, the
// private PulseAudio server, the built programs.
std::string missing_prerequisites();
inline constexpr const char* how_to_get_prerequisites =
    "ctest runs the e2e tests under scripts/with_xvfb.sh; scripts/setup.sh installs xvfb, xdotool and pulseaudio; "
    "the test program's build builds KavoDisplay, kavo-ofx-host and the bundle";

}  // namespace kavo::e2e

#define KAVO_REQUIRE_E2E_PREREQUISITES()                                                        \
  do {                                                                                          \
    const std::string missing_for_e2e = ::kavo::e2e::missing_prerequisites();                   \
    KAVO_REQUIRE_PREREQUISITE(missing_for_e2e.empty(), missing_for_e2e,                         \
                              ::kavo::e2e::how_to_get_prerequisites);                           \
  } while (false)
