// The KavoDisplay program as a user starts it: it opens its window, closes in order on SIGTERM or
// Ctrl-C with exit code 0, and the README's run command leaves a screenshot of the picture the plug-in
// sent it (or, with --app, of KavoDisplay alone).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment with the data and runtime folders moved into `home` and the given changes. The start's
// plug-in refresh is switched off: a test never touches the system's OpenFX folder.
std::vector<std::string> environment_for(const std::string& home, const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = name == "XDG_DATA_HOME" || name == "XDG_RUNTIME_DIR" || name == "KAVO_PLUGIN_UPDATE_AT_START";
    for (const auto& change : changes) replaced = replaced || change.substr(0, change.find('=')) == name;
    if (!replaced) env.push_back(text);
  }
  env.push_back("XDG_DATA_HOME=" + home + "/data");
  env.push_back("XDG_RUNTIME_DIR=" + home);
  env.push_back("KAVO_PLUGIN_UPDATE_AT_START=0");
  for (const auto& change : changes)
    if (change.find('=') != std::string::npos) env.push_back(change);  // a bare name only removes it
  return env;
}

// `output`, when given, receives the program's standard output and error.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output = "") {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t position(const std::string& log, const std::string& line) {
  const size_t at = log.find(line);
  return at == std::string::npos ? log.size() + 1 : at;
}

TEST(kavo_display_process, a_termination_signal_closes_in_order_with_exit_code_0) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    const std::string name = signal_number == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    kavo::test::temp_dir home;
    const std::string log_path = home.path() + "/data/KavoDisplay/kavo_display.log";
    // A stored width of 0 would make GLFW refuse the window: the start opens the default size.
    std::filesystem::create_directories(home.path() + "/data/KavoDisplay");
    std::ofstream(home.path() + "/data/KavoDisplay/config.ini") << "window_w=0\n";
    // The console copy tells when the start is through.
    const std::string console = home.path() + "/console.log";
    const pid_t app = spawn({KAVO_DISPLAY_PROGRAM}, environment_for(home.path(), {}), console);
    ASSERT_GT(app, 0);
    const bool started = kavo::test::wait_until(
        [&] { return read_all(console).find("Language info applied, starting...") != std::string::npos; },
        std::chrono::seconds(30));
    kill(app, signal_number);
    EXPECT_EQ(exit_code(app), 0);
    ASSERT_TRUE(started) << read_all(console);
    const std::string log = read_all(log_path);
    EXPECT_NE(log.find("main window: size 0x800 is outside 100..16384, opening 1280x800"), std::string::npos) << log;
    const size_t received = position(log, "Received " + name + ", gracefully shutting down...");
    const size_t closes = position(log, "run: the main window closes");
    const size_t reporter_closed = position(log, "crash_reporter: closed");
    EXPECT_LT(received, closes) << log;
    EXPECT_LT(closes, reporter_closed) << log;
    EXPECT_LT(reporter_closed, position(log, "Shutting down the logger.")) << log;
  }
}

// The README's run command runs KavoDisplay on a data folder and a runtime folder under build/, never the
// user's: the user's settings are only read, and a KavoDisplay the user runs keeps its single-instance
// socket to itself (a launch with the user's runtime folder would bind it, or be handed to the user's).
struct script_run {
  int code = -1;
  std::string log;
};

script_run run_script_once(const std::string& home, const std::vector<std::string>& args,
                           const std::vector<std::string>& changes) {
  const std::string root = std::string(KAVO_TEST_SOURCE_DIR) + "/..";
  const std::string output = home + "/run.log";
  std::string command = root + "/scripts/run.sh";
  for (const auto& arg : args) command += " " + arg;
  std::vector<std::string> env_changes = {"DISPLAY"};
  env_changes.insert(env_changes.end(), changes.begin(), changes.end());
  // The script itself keeps the start's plug-in update off (without --install-plugin), which the run
  // shows: the test's own switch is not passed on.
  std::vector<std::string> env = environment_for(home, env_changes);
  env.erase(std::remove(env.begin(), env.end(), "KAVO_PLUGIN_UPDATE_AT_START=0"), env.end());
  const pid_t run = spawn({"/bin/bash", "-c", command + " >" + output + " 2>&1"}, env);
  if (run <= 0) return {};
  script_run result;
  result.code = exit_code(run);
  result.log = read_all(output);
  return result;
}

std::string repo_root() { return std::string(KAVO_TEST_SOURCE_DIR) + "/.."; }
std::string run_screenshot_path() { return repo_root() + "/build/kavodisplay.png"; }

// The user's settings, another stream and no automatic connection among them: the run starts from them
// but never writes them.
const std::string user_settings = "connect_id=grading suite\nautoconnect2=false\ngain=1\n[extra]\nx=1\n";

void write_user_settings(const std::string& home) {
  std::filesystem::create_directories(home + "/data/KavoDisplay");
  std::ofstream(home + "/data/KavoDisplay/config.ini", std::ios::binary) << user_settings;
}

void expect_user_folders_untouched(const std::string& home) {
  EXPECT_EQ(read_all(home + "/data/KavoDisplay/config.ini"), user_settings);
  std::vector<std::string> user_files;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/data/KavoDisplay"))
    user_files.push_back(entry.path().filename());
  EXPECT_EQ(user_files, std::vector<std::string>{"config.ini"}) << "the run's log and UI files are its own";
  EXPECT_FALSE(std::filesystem::exists(home + "/kavodisplay")) << "the run's single-instance socket is its own";
}

// The run's own settings: the user's, with the run's keys.
void expect_run_settings(const std::vector<std::string>& lines) {
  const std::string run_settings = read_all(repo_root() + "/build/run_data/KavoDisplay/config.ini");
  for (const std::string& line : lines)
    EXPECT_NE(("\n" + run_settings).find("\n" + line + "\n"), std::string::npos) << line << " in\n" << run_settings;
}

struct rgb_picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  std::string pixel(int x, int y) const { return rgb.substr((static_cast<size_t>(y) * width + x) * 3, 3); }
};

rgb_picture read_screenshot(const std::string& home) {
  const std::string pixels = home + "/shot.ppm";
  rgb_picture picture;
  if (std::system(("pngtopnm " + run_screenshot_path() + " | ppmtoppm > " + pixels + " 2>/dev/null").c_str()) != 0)
    return picture;
  std::ifstream ppm(pixels, std::ios::binary);
  std::string magic;
  int maxval = 0;
  ppm >> magic >> picture.width >> picture.height >> maxval;
  ppm.get();
  picture.rgb.assign(std::istreambuf_iterator<char>(ppm), std::istreambuf_iterator<char>());
  if (magic != "P6" || picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) return {};
  return picture;
}

bool run_script_prerequisites() {
  return access("/usr/bin/Xvfb", X_OK) == 0 && access("/usr/bin/xwd", X_OK) == 0 && access("/usr/bin/pngtopnm", X_OK) == 0;
}

// The README's run command on a machine without a display: its own Xvfb, kavo-ofx-host rendering the
// moving clip through the built plug-in, KavoDisplay connected to the plug-in's stream by itself, a
// screenshot, and an orderly end of both.
TEST(run_script, without_a_display_runs_the_plugin_under_xvfb_and_leaves_a_screenshot) {
  KAVO_REQUIRE_PREREQUISITE(run_script_prerequisites(), "Xvfb, xwd and netpbm",
                            "scripts/setup.sh installs xvfb, x11-apps and netpbm");
  kavo::test::temp_dir home;
  std::remove(run_screenshot_path().c_str());
  write_user_settings(home.path());
  std::remove((repo_root() + "/build/run_data/KavoDisplay/config.ini").c_str());
  const script_run run = run_script_once(home.path(), {}, {"KAVO_RUN_SECONDS=5"});
  const std::string& log = run.log;
  EXPECT_EQ(run.code, 0) << log;
  EXPECT_NE(log.find("kavo-ofx-host: com.quorvel.kavodisplayconnect as \"DaVinciResolve\", 1920x1080 at 25 fps"),
            std::string::npos)
      << log;
  EXPECT_LT(position(log, "Received SIGTERM, gracefully shutting down..."), position(log, "crash_reporter: closed")) << log;
  EXPECT_NE(log.find("run: KavoDisplay exited with 0"), std::string::npos) << log;
  EXPECT_NE(log.find("run: kavo-ofx-host exited with 0"), std::string::npos) << log;
  EXPECT_NE(log.find("Not updating plugins: KAVO_PLUGIN_UPDATE_AT_START=0"), std::string::npos)
      << "the run left the start's plug-in update on\n" << log;
  expect_user_folders_untouched(home.path());
  expect_run_settings({"connect_id=kavo_display", "autoconnect2=true", "[extra]"});

  // The window at its stored size (the default 1280 x 800), connected by itself and showing the
  // plug-in's bars in the split layout's preview pane (the left 57 %): 1920 x 1080 fitted to the
  // pane's width, black above and below it inside the pane. The clip's 10-bit codes 64 and 940 are 16
  // and 234 in the window's eight bits.
  const rgb_picture shot = read_screenshot(home.path());
  ASSERT_EQ(shot.width, 1280) << log;
  ASSERT_EQ(shot.height, 800);
  const auto bar_code = [](uint8_t v) { return std::abs(v - 16) <= 3 || std::abs(v - 234) <= 3; };
  int bar_pixels = 0;
  std::set<std::string> colours;
  constexpr int samples = 64;
  const int pane_left = shot.width * 3 / 100, pane_width = shot.width * 51 / 100, middle = shot.height / 2;
  // The pattern moves sideways, so a sample may fall on the blended edge between two bars: a sample
  // counts when a pixel within 3 of it carries bar codes.
  for (int i = 0; i < samples; ++i) {
    const int x = pane_left + (2 * i + 1) * pane_width / (2 * samples);
    for (int near = x - 3; near <= x + 3; ++near) {
      const std::string shown = shot.pixel(near, middle);
      const auto* c = reinterpret_cast<const uint8_t*>(shown.data());
      if (bar_code(c[0]) && bar_code(c[1]) && bar_code(c[2])) {
        ++bar_pixels;
        colours.insert(std::string{c[0] > 128 ? 'R' : '-', c[1] > 128 ? 'G' : '-', c[2] > 128 ? 'B' : '-'});
        break;
      }
    }
    EXPECT_EQ(shot.pixel(x, middle - 100), shot.pixel(x, middle)) << "the same bars on every row, at x " << x;
  }
  EXPECT_GE(bar_pixels, samples * 9 / 10) << "the plug-in's bar colours across the middle row";
  EXPECT_GE(colours.size(), 6u) << "most of its eight bars";
  const int pane_centre = pane_left + pane_width / 2;
  EXPECT_EQ(shot.pixel(pane_centre, middle - 230), std::string(3, '\0')) << "above the picture";
  EXPECT_EQ(shot.pixel(pane_centre, middle + 230), std::string(3, '\0')) << "below the picture";
}

// `run.sh --app`: KavoDisplay alone, not connected, with the Developer menu whose Tester publishes test
// patterns; no host starts.
TEST(run_script, with_app_starts_kavodisplay_alone) {
  KAVO_REQUIRE_PREREQUISITE(run_script_prerequisites(), "Xvfb, xwd and netpbm",
                            "scripts/setup.sh installs xvfb, x11-apps and netpbm");
  kavo::test::temp_dir home;
  std::remove(run_screenshot_path().c_str());
  write_user_settings(home.path());
  const script_run run = run_script_once(home.path(), {"--app"}, {"KAVO_RUN_SECONDS=3"});
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_EQ(run.log.find("kavo-ofx-host"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("run: KavoDisplay exited with 0"), std::string::npos) << run.log;
  expect_user_folders_untouched(home.path());
  expect_run_settings({"connect_id=kavo_display", "autoconnect2=false", "show_tester=true", "[extra]"});
  // The preview pane holds the placeholder, where the plug-in's run shows bars.
  const rgb_picture shot = read_screenshot(home.path());
  ASSERT_EQ(shot.width, 1280) << run.log;
  ASSERT_EQ(shot.height, 800);
  for (const int x : {100, 300, 600}) EXPECT_EQ(shot.pixel(x, 300), std::string(3, '\0')) << "at x " << x;
}

// A stream that is served but never sends: the run starts no host, gives up waiting for the first
// picture, closes KavoDisplay in order, takes no screenshot and fails.
TEST(run_script, a_start_that_gets_no_picture_fails_the_run) {
  KAVO_REQUIRE_PREREQUISITE(access("/usr/bin/Xvfb", X_OK) == 0 && access(KAVO_SYSTEM_PYTHON, X_OK) == 0,
                            "Xvfb and python3-zmq", "scripts/setup.sh installs xvfb and python3-zmq");
  kavo::test::temp_dir home;
  std::remove(run_screenshot_path().c_str());
  const std::string silent_output = home.path() + "/silent.log";
  const char* silent_publisher =
      "import os, signal, zmq\n"
      "context = zmq.Context()\n"
      "socket = context.socket(zmq.PUB)\n"
      "socket.bind('ipc:///tmp/scopium_ipc_kavo_display')\n"
      "signal.signal(signal.SIGTERM, lambda *_: None)\n"
      "print('bound', flush=True)\n"
      "signal.pause()\n"
      "socket.close(0)\n"
      "context.term()\n"
      "os.unlink('/tmp/scopium_ipc_kavo_display')\n";  // libzmq leaves a bound ipc endpoint's file
  const pid_t silent = spawn({KAVO_SYSTEM_PYTHON, "-c", silent_publisher}, environment_for(home.path(), {}), silent_output);
  ASSERT_GT(silent, 0);
  const bool bound = kavo::test::wait_until([&] { return read_all(silent_output).find("bound") != std::string::npos; },
                                            std::chrono::seconds(20));
  script_run run;
  if (bound) run = run_script_once(home.path(), {}, {"KAVO_RUN_SECONDS=5", "KAVO_RUN_READY_SECONDS=3"});
  kill(silent, SIGTERM);
  EXPECT_EQ(exit_code(silent), 0) << read_all(silent_output);
  ASSERT_TRUE(bound) << read_all(silent_output);
  const std::string& log = run.log;
  EXPECT_EQ(run.code, 1) << log;
  EXPECT_NE(log.find("run: the stream 'kavo_display' is served already"), std::string::npos) << log;
  EXPECT_EQ(log.find("kavo-ofx-host"), std::string::npos) << "no second publisher\n" << log;
  EXPECT_NE(log.find("run: KavoDisplay showed no picture within 3 s"), std::string::npos) << log;
  EXPECT_NE(log.find("run: KavoDisplay exited with 0"), std::string::npos) << "closed in order\n" << log;
  EXPECT_EQ(access(run_screenshot_path().c_str(), F_OK), -1) << "no screenshot of a run without a picture";
}

}  // namespace
