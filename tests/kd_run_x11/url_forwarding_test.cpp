// kavodisplay:// links and second launches as a user meets them: a launch while KavoDisplay runs hands
// over its URLs, raises the running window and exits 0; the quit URL closes the running instance in
// order, its capitalised form does nothing; a peer of another user and a peer that says nothing change
// nothing; the installed desktop entry is valid and makes KavoDisplay the kavodisplay:// handler.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_socket.h"
#include "tests/support/x11_process_window.h"
#include "tests/support/wait_until.h"

namespace {

// Runs the built program in child processes on private data and runtime folders and judges it by
// exit codes, console output, the log file and the X stacking order. The fixture keeps one
// long-lived instance; later launches get the same XDG_RUNTIME_DIR and so meet its socket, whose
// file name is this constant. start_instance has to succeed before second_launch really is a
// second launch, and quit_instance ends the instance and checks how it ended. The desktop entry
// test stands apart: it needs no display and works on an installation in a temporary prefix.
constexpr const char* service_name = "com.quorvel.KavoScopium.lptunnel";

// The search resumes one character after the start of each match, so overlapping matches count as
// well: "aa" occurs twice in "aaa".
size_t text_count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A missing part gets size + 1, behind every position a real match can have. An EXPECT_LT on two
// positions of the same text therefore fails whenever its left part is missing, even if the right
// one is missing too.
size_t text_position(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  return at == std::string::npos ? text.size() + 1 : at;
}

// True when `upper` is above `lower` in the root's stacking order (XQueryTree lists bottom first).
bool stacked_above(Display* display, Window upper, Window lower) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return false;
  // -1 stands for "not a direct child of the root". A window that a window manager has put inside
  // a frame stays at -1, and the answer is then false whatever the screen shows.
  int upper_at = -1, lower_at = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == upper) upper_at = static_cast<int>(i);
    if (children[i] == lower) lower_at = static_cast<int>(i);
  }
  // Xlib allocates the list and the caller has to free it; it is null when the root has no
  // children.
  if (children != nullptr) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

class url_forwarding : public ::testing::Test {
 protected:
  // Both folders and the settings have to exist before the first launch, since launch() only
  // points the environment at them. If the ASSERT fails, gtest skips the test body.
  void SetUp() override {
    std::filesystem::create_directories(home_.path() + "/data/KavoDisplay");
    // Root has no runtime folder here: the test makes its own, as a session would.
    ASSERT_EQ(mkdir(runtime().c_str(), 0700), 0);
    // Its own stream and no automatic connection: the test never meets another's frame socket. The
    // debug level puts the shutdown's lines into the log.
    std::ofstream(home_.path() + "/data/KavoDisplay/config.ini")
        << "debug_log=true\nautoconnect2=false\nconnect_id=url_forwarding_" << getpid() << "\n";
  }

  std::string runtime() const { return home_.path() + "/run"; }
  std::string socket_path() const { return runtime() + "/kavodisplay/" + service_name; }
  // Reads the file afresh on each call, so a wait_until around it sees new lines. Tests that
  // compare positions take one copy first, because offsets only compare within the same text.
  std::string log() const { return kavo::test::file_contents(home_.path() + "/data/KavoDisplay/kavo_display.log"); }

  // First and second launches get the same environment; whether an instance is already listening
  // in that runtime folder is the only thing that tells them apart. Each URL is an argument of its
  // own.
  kavo::test::child_options launch(const std::vector<std::string>& urls) const {
    kavo::test::child_options options;
    options.argv = {KAVO_DISPLAY_PROGRAM};
    options.argv.insert(options.argv.end(), urls.begin(), urls.end());
    options.set_env = {{"XDG_DATA_HOME", home_.path() + "/data"},
                       {"XDG_RUNTIME_DIR", runtime()},
                       {"KAVO_PLUGIN_UPDATE_AT_START", "0"}};
    return options;
  }

  // The running instance, started and through its start.
  bool start_instance() {
    if (!instance_.start(launch({}))) return false;
    return kavo::test::wait_until(
        [&] { return instance_.output().find("Language info applied, starting...") != std::string::npos; },
        std::chrono::seconds(30));
  }

  // A second launch, which must end by itself within a few seconds.
  kavo::test::child_result second_launch(const std::vector<std::string>& urls) const {
    // A launch that wrongly became an instance of its own would stay open, so the wait is bounded.
    return kavo::test::run_child(launch(urls), std::chrono::seconds(10));
  }

  // Quits the instance through the quit URL and waits for its end.
  void quit_instance() {
    // Exit code 0 of the second launch only says that the URL was handed over. The end of the
    // instance and its own exit code are checked separately.
    EXPECT_EQ(second_launch({"kavodisplay://quit"}).exit_code, 0);
    EXPECT_TRUE(instance_.wait_for_exit(std::chrono::seconds(20))) << instance_.output();
    EXPECT_EQ(instance_.ended().exit_code, 0) << instance_.output();
  }

  // Members are destroyed in reverse order, so instance_ goes before the folder it runs in.
  kavo::test::temp_dir home_;
  kavo::test::background_child instance_;
};

TEST_F(url_forwarding, the_quit_url_from_a_second_launch_closes_the_instance_in_order_and_quit_in_capitals_does_nothing) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  ASSERT_TRUE(start_instance()) << instance_.output();

  // The capitalised URL has to come first: the real quit URL ends the instance.
  const kavo::test::child_result capitals = second_launch({"kavodisplay://QUIT"});
  EXPECT_EQ(capitals.exit_code, 0) << capitals.output;
  EXPECT_NE(capitals.output.find("another instance is running; 1 URL(s) handed to it, this launch ends"),
            std::string::npos)
      << capitals.output;
  // The second launch may end before the instance has logged the URL. The pause below only proves
  // something once the URL has arrived.
  ASSERT_TRUE(kavo::test::wait_until([&] { return log().find("open_urls: kavodisplay://QUIT") != std::string::npos; }))
      << log();
  // That nothing happens cannot be waited for, so a wrong quit gets half a second to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(instance_.running()) << "QUIT is not the quit URL";

  const auto start = std::chrono::steady_clock::now();
  const kavo::test::child_result quit = second_launch({"kavodisplay://quit"});
  EXPECT_EQ(quit.exit_code, 0) << quit.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(instance_.wait_for_exit(std::chrono::seconds(20))) << instance_.output();
  EXPECT_EQ(instance_.ended().exit_code, 0) << instance_.output();

  const std::string text = log();
  EXPECT_EQ(text_count(text, "open_urls: "), 2u) << text;
  // The search is case-sensitive and includes the line end, so neither the QUIT line nor a URL
  // with something appended counts.
  EXPECT_EQ(text_count(text, "open_urls: kavodisplay://quit\n"), 1u) << "exactly the URL given\n" << text;
  const size_t closes = text_position(text, "run: the main window closes");
  EXPECT_LT(text_position(text, "open_urls: kavodisplay://quit"), closes) << text;
  EXPECT_LT(closes, text_position(text, "App shutdown signalled...")) << "shutdown\n" << text;
  EXPECT_LT(text_position(text, "App shutdown signalled..."), text_position(text, "crash_reporter: closed"))
      << "on_exit\n" << text;
  EXPECT_EQ(text_count(text, "Language info applied, starting..."), 1u) << "the second launches never started\n"
                                                                          << text;
}

TEST_F(url_forwarding, a_first_launch_hands_its_url_to_the_application_once_it_is_initialised) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  // No instance is running, so this launch becomes the instance and ends only through its own URL.
  // The limit has to cover a whole start and shutdown, hence 60 seconds instead of the 10 of a
  // second launch.
  const kavo::test::child_result run = kavo::test::run_child(launch({"kavodisplay://quit"}), std::chrono::seconds(60));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string text = log();
  EXPECT_LT(text_position(text, "Language info applied, starting..."), text_position(text, "open_urls: kavodisplay://quit"))
      << text;
  EXPECT_LT(text_position(text, "open_urls: kavodisplay://quit"), text_position(text, "crash_reporter: closed")) << text;
}

TEST_F(url_forwarding, a_second_launch_without_arguments_raises_the_running_window) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_TRUE(start_instance()) << instance_.output();
  Window shown = 0;
  // The lambda also stores the window it finds; 0 means there is none yet.
  ASSERT_TRUE(kavo::test::wait_until([&] { return (shown = kavo::test::window_of_process(instance_.pid())) != 0; }))
      << "no mapped window with the instance's _NET_WM_PID";

  const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
  XMapRaised(display, cover);
  // Xlib buffers requests; XSync sends them and returns once the server has handled them.
  XSync(display, False);
  // The cover has to be seen on top first. Otherwise the check after the second launch could pass
  // without anything having been raised.
  ASSERT_TRUE(kavo::test::wait_until([&] { return stacked_above(display, cover, shown); }));

  const kavo::test::child_result raise = second_launch({});
  EXPECT_EQ(raise.exit_code, 0) << raise.output;
  EXPECT_TRUE(kavo::test::wait_until([&] { return stacked_above(display, shown, cover); }))
      << "the running window is still below the one mapped over it\n" << log();
  EXPECT_EQ(text_count(log(), "open_urls: "), 0u) << "no URLs reach the application";
  XDestroyWindow(display, cover);
  XCloseDisplay(display);
  quit_instance();
}

TEST_F(url_forwarding, a_peer_of_another_user_and_a_silent_peer_change_nothing) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  KAVO_REQUIRE_PREREQUISITE(geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
                                access(KAVO_SYSTEM_PYTHON, X_OK) == 0,
                            "root, setpriv and python3", "run the tests as root (the CI container does)");
  ASSERT_TRUE(start_instance()) << instance_.output();

  // User 65534 with the rights to pass the folder's mode: only the peer check stands in its way.
  // The instance may close before the request is written or read: a reset or a broken pipe is the
  // refusal as well as an empty answer.
  const char* peer =
      "import socket, sys\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
      "s.settimeout(10)\n"
      "s.connect(sys.argv[1])\n"
      "try:\n"
      "    s.sendall(b'kavodisplay-open/1\\0kavodisplay://quit\\0')\n"
      "    s.shutdown(socket.SHUT_WR)\n"
      "    answer = s.recv(16)\n"
      "except (ConnectionResetError, BrokenPipeError):\n"
      "    answer = b''\n"
      "print('answer=%r' % answer, flush=True)\n";
  // The request carries the quit URL, so an instance that acted on it would close, which the
  // running() check below would show.
  kavo::test::child_options foreign;
  // Capabilities are normally lost when a program is executed as a user other than root. The
  // ambient set carries them into python, and a capability can only be ambient if it is
  // inheritable too.
  foreign.argv = {"/usr/bin/setpriv",
                  "--reuid=65534",
                  "--inh-caps=+dac_override,+dac_read_search",
                  "--ambient-caps=+dac_override,+dac_read_search",
                  KAVO_SYSTEM_PYTHON,
                  "-c",
                  peer,
                  socket_path()};
  const kavo::test::child_result refused = kavo::test::run_child(foreign, std::chrono::seconds(20));
  // The script connects outside its try block, so a failed connect, like a timeout while waiting
  // for the answer, ends it with an error. Exit code 0 thus shows that the peer did reach the
  // socket.
  EXPECT_EQ(refused.exit_code, 0) << refused.output;
  EXPECT_NE(refused.output.find("answer=b''"), std::string::npos) << "closed without an answer\n" << refused.output;
  EXPECT_TRUE(kavo::test::wait_until([&] { return log().find("url listener: refused a peer of user 65534") != std::string::npos; }))
      << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(instance_.running()) << "the foreign quit URL was refused";
  EXPECT_EQ(text_count(log(), "open_urls: "), 0u) << log();

  // A peer of our own that connects and says nothing: the next launch is not held up behind it.
  const int silent = kavo::test::connect_unix_socket(socket_path());
  const auto start = std::chrono::steady_clock::now();
  quit_instance();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  close(silent);
}

kavo::test::child_options tool(std::vector<std::string> argv) {
  kavo::test::child_options options;
  options.argv = std::move(argv);
  return options;
}

TEST(desktop_entry, is_valid_when_installed_and_makes_kavodisplay_the_kavodisplay_link_handler) {
  KAVO_REQUIRE_PREREQUISITE(access("/usr/bin/desktop-file-validate", X_OK) == 0 &&
                                access("/usr/bin/update-desktop-database", X_OK) == 0,
                            "desktop-file-utils", "scripts/setup.sh installs desktop-file-utils");
  kavo::test::temp_dir prefix;
  kavo::test::child_options install;
  install.argv = {"cmake", "--install", KAVO_BUILD_DIR, "--prefix", prefix.path()};
  const kavo::test::child_result installed = kavo::test::run_child(install, std::chrono::seconds(120));
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  const std::string applications = prefix.path() + "/share/applications";
  const std::string entry = applications + "/kavodisplay.desktop";

  const kavo::test::child_result valid = kavo::test::run_child(tool({"desktop-file-validate", entry}));
  EXPECT_EQ(valid.exit_code, 0) << valid.output;
  // The validator can print warnings and still exit with 0, so its output is checked as well.
  EXPECT_EQ(valid.output, "") << "no warnings either";
  const std::string text = kavo::test::file_contents(entry);
  for (const char* line : {"Exec=KavoDisplay %u\n", "MimeType=x-scheme-handler/kavodisplay;\n", "Icon=kavodisplay\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  // This builds mimeinfo.cache from the MimeType lines of the entries in the folder, so it has to
  // run before the cache is read.
  const kavo::test::child_result database = kavo::test::run_child(tool({"update-desktop-database", applications}));
  EXPECT_EQ(database.exit_code, 0) << database.output;
  const std::string cache = kavo::test::file_contents(applications + "/mimeinfo.cache");
  EXPECT_NE(cache.find("\nx-scheme-handler/kavodisplay=kavodisplay.desktop;\n"), std::string::npos) << cache;

  // The icon the entry names: the start screen's logo, a 128 x 128 PNG.
  const std::string icon = kavo::test::file_contents(prefix.path() + "/share/icons/hicolor/128x128/apps/kavodisplay.png");
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes each.
  // The width follows at byte 16 and the height at byte 20, so 24 bytes are needed.
  ASSERT_GE(icon.size(), 24u);
  // Byte 0 of the signature is not a letter; the name starts at byte 1.
  EXPECT_EQ(icon.substr(1, 3), "PNG");
  // The casts matter where char is signed: 128 is stored as 00 00 00 80, and a sign-extended 0x80
  // would turn the result into -128.
  const auto big_endian = [&](size_t at) {
    return (static_cast<uint8_t>(icon[at]) << 24) | (static_cast<uint8_t>(icon[at + 1]) << 16) |
           (static_cast<uint8_t>(icon[at + 2]) << 8) | static_cast<uint8_t>(icon[at + 3]);
  };
  EXPECT_EQ(big_endian(16), 128u);
  EXPECT_EQ(big_endian(20), 128u);
}

}  // namespace
