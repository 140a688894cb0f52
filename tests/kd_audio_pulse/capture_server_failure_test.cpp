// Without a sound server capture is an error status and nothing else: no server of ours is started,
// no thread is left but the control thread. A server that goes away while capturing ends capture with
// an error, promptly. A server that hangs does not hold up the application's exit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "tests/kd_audio_pulse/capture_session.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"

namespace {

using namespace kavo::test;

size_t thread_count() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
  return n;
}

// Sound servers of our user other than `except`.
std::vector<int> other_sound_servers(int except) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string program;
    std::getline(comm, program);
    struct stat info {};
    if (program == "pulseaudio" && stat(entry.path().c_str(), &info) == 0 && info.st_uid == getuid() &&
        std::stoi(name) != except)
      found.push_back(std::stoi(name));
  }
  return found;
}

struct scoped_env {
  scoped_env(const char* variable, const std::string& value) : name(variable) {
    const char* old = std::getenv(variable);
    had = old != nullptr;
    if (had) before = old;
    setenv(variable, value.c_str(), 1);
  }
  ~scoped_env() {
    if (had) setenv(name, before.c_str(), 1);
    else unsetenv(name);
  }
  const char* name;
  bool had = false;
  std::string before;
};

TEST(capture_server_failure, no_server_is_an_error_status_and_starts_no_server) {
  pulse_server& server = shared_pulse_server();
  KAVO_REQUIRE_PREREQUISITE(server.running(), server.failure(), pulse_server::how_to_get);
  temp_dir dir;
  const std::vector<int> servers_before = other_sound_servers(server.pid());
  {
    scoped_env dead("PULSE_SERVER", "unix:" + dir.file("no_server"));
    scoped_env runtime("XDG_RUNTIME_DIR", dir.path());
    auto capture = make_pulse_capture();
    const size_t threads = thread_count();  // with the control thread
    capture->set_config(capture_config(0));
    ASSERT_TRUE(wait_for_status(*capture, kd::capture_error));
    const std::string error = capture->get_info().error;
    EXPECT_EQ(error.rfind("Could not connect to the sound server: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Could not connect to the sound server: ").size());
    EXPECT_EQ(thread_count(), threads);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pulse")));
    EXPECT_EQ(other_sound_servers(server.pid()), servers_before);
    capture->stop();
    EXPECT_EQ(capture->get_info().status, kd::capture_error);

    // Once a server answers, a new start captures.
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    capture->set_config(kd::SystemAudioCaptureConfig{});
    capture->set_config(capture_config(0));
    EXPECT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
  }
}

TEST(capture_server_failure, a_server_that_goes_while_capturing_ends_capture_with_an_error) {
  const char* shared = std::getenv("PULSE_SERVER");
  const std::string before = shared != nullptr ? shared : "";
  {
    pulse_server server;
    KAVO_REQUIRE_PREREQUISITE(server.start(), server.failure(), pulse_server::how_to_get);
    auto capture = make_pulse_capture();
    capture->set_config(capture_config(0));
    ASSERT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
    server.kill();
    EXPECT_TRUE(wait_for_status(*capture, kd::capture_error));
    EXPECT_FALSE(capture->is_capturing());
    EXPECT_FALSE(capture->get_info().error.empty());
    capture->stop();
    capture->shutdown();
  }
  if (before.empty()) unsetenv("PULSE_SERVER");
  else setenv("PULSE_SERVER", before.c_str(), 1);
}

// A sound server that takes connections and never says a word: the socket accepts (the kernel's
// backlog would do that much even for a stopped server), nothing is read or written.
class silent_peer {
 public:
  explicit silent_peer(const std::string& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listening_ = listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 listen(listener_, 8) == 0;
    if (listening_) thread_ = std::thread([this] { serve(); });
  }
  ~silent_peer() {
    stopping_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    for (int fd : accepted_) close(fd);
  }
  bool listening() const { return listening_; }
  int accepted() const { return accepted_count_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      accepted_.push_back(fd);
      accepted_count_.fetch_add(1);
    }
  }
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_count_{0};
  std::vector<int> accepted_;  // the serving thread's until it is joined
  std::thread thread_;
};

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The exit's shutdown of capture, while the start waits on a server that accepted and never answers,
// and while capturing from a server that was then stopped (SIGSTOP): capture's end is bounded, not a
// wait of several seconds per question the server leaves open. The bound is the exit's budget for
// capture; a working shutdown takes milliseconds.
TEST(capture_server_failure, a_hung_server_does_not_hold_up_the_shutdown) {
  constexpr double shutdown_budget_s = 2.0;
  const char* shared = std::getenv("PULSE_SERVER");
  const std::string before = shared != nullptr ? shared : "";
  {
    SCOPED_TRACE("a server that accepts and never answers");
    temp_dir dir;
    silent_peer peer(dir.file("silent"));
    ASSERT_TRUE(peer.listening()) << std::strerror(errno);
    scoped_env silent("PULSE_SERVER", "unix:" + dir.file("silent"));
    auto capture = make_pulse_capture();
    capture->set_config(capture_config(0));
    ASSERT_TRUE(wait_until([&] { return peer.accepted() > 0; }, std::chrono::seconds(30)));
    const double took = seconds_of([&] { capture->shutdown(); });
    EXPECT_LT(took, shutdown_budget_s) << "the shutdown waited " << took << " s on the silent server";
    EXPECT_FALSE(capture->is_capturing());
  }
  {
    SCOPED_TRACE("a server stopped while capturing");
    pulse_server server;
    KAVO_REQUIRE_PREREQUISITE(server.start(), server.failure(), pulse_server::how_to_get);
    auto capture = make_pulse_capture();
    capture->set_config(capture_config(0));
    ASSERT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    // A change of settings while the server is stopped: the restart's questions go unanswered.
    capture->set_config(capture_config(1, "kavo-no-such-application"));
    ASSERT_TRUE(wait_for_status(*capture, kd::capture_starting));
    const double took = seconds_of([&] { capture->shutdown(); });
    kill(server.pid(), SIGCONT);
    EXPECT_LT(took, shutdown_budget_s) << "the shutdown waited " << took << " s on the stopped server";
    EXPECT_FALSE(capture->is_capturing());
  }
  if (before.empty()) unsetenv("PULSE_SERVER");
  else setenv("PULSE_SERVER", before.c_str(), 1);
}

}  // namespace
