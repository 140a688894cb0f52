/*
 * Starts Xorg with the dummy driver on a free display number and arranges its two outputs side by
 * side. start() tries numbers in turn; start_on() launches the server on one and waits until a
 * client can connect, then arrange_outputs() runs xrandr and polls RandR until both outputs have
 * the wanted position and size. A step that fails leaves its reason in failure_, and the steps
 * after start_on() rely on the display_ it set.
 */
#include "tests/support/two_output_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kavo::test {
namespace {

constexpr const char* config_name = "xorg_dummy.conf";
constexpr const char* xorg = "/usr/bin/Xorg";
constexpr const char* xrandr = "/usr/bin/xrandr";
constexpr const char* dummy_driver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";
// Xorg takes a second or two to start on an idle machine; a loaded CI machine may need much longer.
constexpr auto start_limit = std::chrono::seconds(30);
constexpr int first_display = 140;
constexpr int display_attempts = 20;

const output_layout wanted[] = {{"DUMMY0", 0, 0, 1920, 1080}, {"DUMMY1", 1920, 0, 1280, 720}};

// Either trace counts, the lock file or the socket. This is only a first filter, since another
// server may take the number before Xorg starts; start_on() reports that case through
// display_taken.
bool display_in_use(int number) {
  const std::string n = std::to_string(number);
  return access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0 || access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) == 0;
}

bool can_connect(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XCloseDisplay(connection);
  return true;
}

// Walks back past count + 1 newlines, allowing for the one that ends the last line. For
// "a\nb\nc\n" and 2 it stops at the newline after "a" and returns "\nb\nc\n"; a text with fewer
// newlines comes back whole.
std::string last_lines(const std::string& text, size_t count) {
  size_t start = text.size();
  for (size_t found = 0; start > 0 && found <= count; --start) {
    if (text[start - 1] == '\n') ++found;
  }
  return text.substr(start);
}

// Connected outputs with a CRTC, as RandR has them. The full query makes the server probe its outputs:
// an output that xrandr gave a mode counts as connected (to GLFW too) only after a probe.
std::vector<output_layout> randr_outputs(const std::string& display) {
  std::vector<output_layout> out;
  Display* connection = XOpenDisplay(display.c_str());
  // An unreachable server gives an empty list, which the polling in arrange_outputs() takes as not
  // ready yet.
  if (connection == nullptr) return out;
  XRRScreenResources* resources = XRRGetScreenResources(connection, DefaultRootWindow(connection));
  for (int i = 0; resources != nullptr && i < resources->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(connection, resources, resources->outputs[i]);
    if (output == nullptr) continue;
    if (output->crtc != 0 && output->connection == RR_Connected) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection, resources, output->crtc);
      if (crtc != nullptr) {
        out.push_back({output->name, crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)});
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(output);
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XCloseDisplay(connection);
  return out;
}

bool has_output(const std::vector<output_layout>& outputs, const output_layout& expected) {
  for (const output_layout& o : outputs) {
    if (o.name == expected.name && o.x == expected.x && o.y == expected.y && o.width == expected.width &&
        o.height == expected.height)
      return true;
  }
  return false;
}

}  // namespace

bool two_output_server::start() {
  stop();
  failure_.clear();
  if (access(xorg, X_OK) != 0 || access(dummy_driver, R_OK) != 0 || access(xrandr, X_OK) != 0) {
    failure_ = "a two-output X server: Xorg, its dummy driver or xrandr is not installed";
    return false;
  }
  // A start derived from the process id spreads test programs that run at once over displays 140
  // to 179. Process 12345 gives offset 25, so it tries 165 up to 179, then wraps to 140 up to 144,
  // 20 numbers in all.
  const int offset = static_cast<int>(getpid() % 40);
  for (int attempt = 0; attempt < display_attempts; ++attempt) {
    const int number = first_display + (offset + attempt) % 40;
    if (display_in_use(number)) continue;
    // start_on() writes this only when Xorg ended at start, so it begins false for each number. A
    // taken number leads to the next try; any other failure ends the search.
    bool taken = false;
    if (start_on(number, taken)) return arrange_outputs();
    if (!taken) return false;
  }
  // Still empty only when every number tried was skipped as in use; otherwise the message of the
  // last Xorg that found its number taken stays.
  if (failure_.empty()) failure_ = "a two-output X server: no free display number";
  return false;
}

bool two_output_server::start_on(int number, bool& display_taken) {
  display_ = ":" + std::to_string(number);
  // -noreset keeps the server from resetting when its last client leaves, as can happen after a
  // can_connect() probe or an xrandr run.
  child_options options;
  // Xorg takes a configuration file of an ordinary user only by a path relative to the working folder.
  options.argv = {xorg,     display_,     "-config",    config_name, "-noreset", "-nolisten", "tcp",
                  "-novtswitch", "-sharevts", "-logfile", files_.file("xorg_" + std::to_string(number) + ".log")};
  options.working_dir = KAVO_TEST_SUPPORT_DIR;
  if (!xorg_.start(options)) {
    failure_ = "a two-output X server: Xorg could not be started";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + start_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!xorg_.running()) {
      const std::string& output = xorg_.ended().output;
      display_taken = output.find("already active") != std::string::npos;
      failure_ = "a two-output X server: Xorg " + display_ + " ended at start: " + last_lines(output, 6);
      return false;
    }
    if (can_connect(display_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "a two-output X server: Xorg " + display_ + " did not accept connections in time: " +
             last_lines(xorg_.output(), 6);
  xorg_.stop();
  return false;
}

bool two_output_server::arrange_outputs() {
  // Order matters: DUMMY1 is given 1280x720 by --addmode before --mode selects it. Its x of 1920
  // is the width of DUMMY0, so the two touch without overlapping.
  const std::vector<std::vector<std::string>> calls = {
      {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0"},
      {"--addmode", "DUMMY1", "1280x720"},
      {"--output", "DUMMY1", "--mode", "1280x720", "--pos", "1920x0"}};
  for (const auto& arguments : calls) {
    child_options options;
    options.argv = {xrandr};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.set_env = {{"DISPLAY", display_}};
    const child_result result = run_child(options, start_limit);
    if (result.exit_code != 0) {
      failure_ = "a two-output X server: xrandr " + arguments[0] + " " + arguments[1] + " failed: " + result.output;
      stop();
      return false;
    }
  }
  // The server may apply the last change a moment after xrandr returned.
  const auto deadline = std::chrono::steady_clock::now() + start_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<output_layout> now = randr_outputs(display_);
    if (has_output(now, wanted[0]) && has_output(now, wanted[1])) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "a two-output X server: the outputs did not reach their layout";
  stop();
  return false;
}

void two_output_server::stop() { xorg_.stop(); }

std::vector<output_layout> two_output_server::outputs() const { return randr_outputs(display_); }

}  // namespace kavo::test
