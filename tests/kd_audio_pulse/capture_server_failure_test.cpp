// Without a sound server capture is an error status and nothing else: no server of ours is started,
// no thread is left but the control thread. A server that goes away while capturing ends capture with
// an error, promptly.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

}  // namespace
