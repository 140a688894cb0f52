// The plug-in's life in a host: load to dlclose with a render still running when unload arrives, with a
// frame socket that cannot be bound, and in a host that exits without unloading.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "OFX/api/ofx_image_effect.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_fixture/frame_peer.h"
#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace std::chrono_literals;
using ofx_host::host_image;
using ofx_host::image_layout;
using ofx_host::render_request;

// The first two tests park a render inside the host's abort hook and call unload from the test
// thread, with atomics fixing which comes first; the third occupies both of the frame server's
// addresses, and the last judges a separate helper process by its exit status and output. Where
// threads are counted, the baseline is taken before the plug-in loads and compared after it is
// gone. The seconds returned here are compared directly with the subscriber's arrival times, so
// both must come from the same monotonic clock.
double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Positions of each line's first occurrence in `log`, in the order given; npos for a missing line.
std::vector<size_t> positions(const std::string& log, const std::vector<std::string>& lines) {
  // Only the first occurrence counts, so a line logged twice, such as createInstance() for two
  // instances, is placed by its earliest entry.
  std::vector<size_t> out;
  for (const auto& line : lines) out.push_back(log.find(line));
  return out;
}

::testing::AssertionResult in_order(const std::string& log, const std::vector<std::string>& lines) {
  const auto at = positions(log, lines);
  for (size_t i = 0; i < at.size(); ++i) {
    // This check has to precede the comparison: npos is the largest size_t, so a missing line
    // would otherwise pass as coming last.
    if (at[i] == std::string::npos) return ::testing::AssertionFailure() << "missing \"" << lines[i] << "\"\n" << log;
    // Positions 10, 40, 25 fail at the third line, because 25 lies before 40.
    if (i > 0 && at[i] < at[i - 1])
      return ::testing::AssertionFailure() << "\"" << lines[i] << "\" before \"" << lines[i - 1] << "\"\n" << log;
  }
  return ::testing::AssertionSuccess();
}

TEST(plugin_lifecycle, unload_waits_for_a_render_in_progress_and_leaves_no_thread) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const int baseline = test::settled_thread_count();
  test::plugin_home home;
  ofx_host::host host(test::settings_for(test::publishing_host));
  ASSERT_EQ(test::open_and_describe(host), "");
  auto early = host.create_instance(kOfxImageEffectContextFilter);
  auto late = host.create_instance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(early && late);

  host_image small(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 64, 36});
  host_image small_output(small.layout());
  test::peer_expectations expected;  // every live frame is recorded with its arrival
  expected.linger_seconds = 1.5;
  const auto peer = test::subscribe_after_first_frame(*early, small, small_output, expected);
  ASSERT_TRUE(peer);
  // This instance was needed to bring up the frame server and the subscriber. From here on the
  // other one alone is alive when unload arrives.
  early.reset();

  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 1920, 1080});
  host_image output(source.layout());
  test::fill_pattern(source, 4);
  std::atomic<bool> inside{false};
  std::atomic<bool> unloading{false};
  late->set_abort_hook([&] {
    // exchange() returns false to one caller only, so a single call stalls, and later calls or
    // calls from other render threads go straight through. The hook returns false throughout, so
    // the render runs to its end and the full pixel comparison holds.
    if (!inside.exchange(true)) {
      while (!unloading.load()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(300ms);  // unload is waiting now
    }
    return false;
  });
  OfxStatus render_status = kOfxStatErrUnknown;
  std::thread renderer([&] {
    render_request request;
    request.time = 1.0;
    request.source = &source;
    request.output = &output;
    render_status = late->render(request);
  });
  ASSERT_TRUE(test::wait_until([&] { return inside.load(); }));
  // Must be set before unload() is called: unload waits for the render, and the render waits for
  // this flag.
  unloading.store(true);
  const auto unload_started = std::chrono::steady_clock::now();
  EXPECT_EQ(host.unload(), kOfxStatOK);
  const double unloaded_at = monotonic_seconds();
  // The hook holds the render for 300 ms after the flag. The limit is 250 ms because the clock
  // starts slightly after the flag is set.
  EXPECT_GE(std::chrono::steady_clock::now() - unload_started, 250ms) << "unload did not wait for the render";
  // render_status is a plain variable; the join is what orders the renderer's write before the
  // read below.
  renderer.join();
  EXPECT_EQ(render_status, kOfxStatOK);
  EXPECT_TRUE(test::same_pixels(source, output));
  // The instance has to go before close(), while the plug-in's binary is still loaded.
  late.reset();
  EXPECT_TRUE(host.close());

  const test::peer_report report = peer->finish();
  ASSERT_TRUE(report.complete) << report.raw;
  // The 50 ms allow for delivery: with unload finished at 100.00 s, an arrival at 100.04 passes
  // and one at 100.06 fails.
  for (const double arrival : report.arrivals) EXPECT_LT(arrival, unloaded_at + 0.05) << "a frame after unload";
  EXPECT_TRUE(test::wait_until([&] { return test::thread_count() == baseline; }, 5s))
      << test::thread_count() << " threads, " << baseline << " before";
  EXPECT_TRUE(in_order(
      home.read_log(),
      {"KavoDisplayFactory::load()", "KavoDisplayFactory::describe configuration GPU mode for OpenCL/CUDA enabled",
       "KavoDisplayFactory::describeInContext()", "KavoDisplayFactory::createInstance()",
       "KavoDisplayFactory::unload()", "Shutting down remote...", "Shutting down server...",
       "Shutting down the logger."}));
}

// A render still running when unload has given up waiting for it: when it reaches its publication,
// the plug-in is unloaded, and nothing is made for it.
TEST(plugin_lifecycle, a_render_that_outlives_the_unload_wait_makes_no_frame_server) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const int baseline = test::settled_thread_count();
  test::plugin_home home;
  ofx_host::host host(test::settings_for(test::publishing_host));
  ASSERT_EQ(test::open_and_describe(host), "");
  auto effect = host.create_instance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(effect);

  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 64, 36});
  host_image output(source.layout());
  test::fill_pattern(source, 2);
  std::atomic<bool> inside{false};
  std::atomic<bool> unloaded{false};
  // Unlike the test above, this hook lets go only after unload() has returned, so the test can
  // finish only because unload limits its wait.
  effect->set_abort_hook([&] {
    if (!inside.exchange(true))
      while (!unloaded.load()) std::this_thread::sleep_for(1ms);
    return false;
  });
  OfxStatus render_status = kOfxStatErrUnknown;
  std::thread renderer([&] {
    render_request request;
    request.source = &source;
    request.output = &output;
    render_status = effect->render(request);
  });
  ASSERT_TRUE(test::wait_until([&] { return inside.load(); }));
  EXPECT_EQ(host.unload(), kOfxStatOK);
  unloaded.store(true);
  renderer.join();
  EXPECT_EQ(render_status, kOfxStatOK);
  EXPECT_TRUE(test::same_pixels(source, output));
  // Checked after the render has ended, when a server made by its publication would be holding the
  // socket.
  EXPECT_EQ(test::frame_socket_busy(), "") << "a frame server was made after unload";
  const bool threads_ended = test::wait_until([&] { return test::thread_count() == baseline; }, 5s);
  EXPECT_TRUE(threads_ended) << test::thread_count() << " threads, " << baseline << " before";
  if (!threads_ended) {  // what was made after unload ends with the next unload, before the binary closes
    host.load();
    host.unload();
  }
  effect.reset();
  EXPECT_TRUE(host.close());
  // Shows that unload really met the running render and gave up on it; otherwise the checks above
  // would prove nothing.
  EXPECT_NE(home.read_log().find("renders still running after"), std::string::npos) << home.read_log();
}

// The ipc socket's path taken by a folder and the fallback port by another socket.
class frame_socket_blocked {
 public:
  frame_socket_blocked() : path_(test::plugin_endpoint().substr(6)) {
    struct stat info {};
    // Only a leftover socket is removed. Anything else at the path stays, and mkdir then fails.
    if (lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path_.c_str());
    // Remembers whether the folder is ours, so that the destructor does not remove one that was
    // there before.
    made_folder_ = mkdir(path_.c_str(), 0700) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1235);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When another program holds the port already, it is just as taken.
    if (listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      listen(listener_, 1);
  }
  ~frame_socket_blocked() {
    if (listener_ >= 0) close(listener_);
    if (made_folder_) rmdir(path_.c_str());
  }
  // Also true for a folder that existed already: it blocks the path just as well.
  bool folder_in_place() const {
    struct stat info {};
    return lstat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

 private:
  std::string path_;
  bool made_folder_ = false;
  int listener_ = -1;
};

TEST(plugin_lifecycle, frames_pass_through_when_the_frame_socket_cannot_be_bound) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();  // the test puts a folder where another program's socket would be
  const int baseline = test::settled_thread_count();
  // Declared before the plug-in, so both addresses are taken before it tries to bind and are
  // released only after it is destroyed.
  frame_socket_blocked blocked;
  ASSERT_TRUE(blocked.folder_in_place());
  test::loaded_plugin plugin(test::publishing_host);
  ASSERT_EQ(plugin.failure, "");
  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, -7, 5, 320, 180, 16, true});
  host_image output(source.layout());
  for (int i = 0; i < 3; ++i) {
    test::fill_pattern(source, i);
    // A row the plug-in fails to copy keeps this byte pattern instead of the previous frame's
    // pixels, and so shows up in the comparison.
    output.fill(0xA5);
    render_request request;
    request.time = i;
    request.source = &source;
    request.output = &output;
    ASSERT_EQ(plugin.effect->render(request), kOfxStatOK);
    EXPECT_TRUE(test::same_pixels(source, output));
  }
  plugin.finish();
  const std::string log = plugin.home.read_log();
  EXPECT_NE(log.find("server_zmq: bind failed for " + test::plugin_endpoint()), std::string::npos) << log;
  EXPECT_NE(log.find("server_zmq: bind failed for tcp://127.0.0.1:1235"), std::string::npos) << log;
  EXPECT_NE(log.find("server_zmq: every transport failed to bind"), std::string::npos) << log;
  EXPECT_TRUE(test::wait_until([&] { return test::thread_count() == baseline; }, 5s))
      << test::thread_count() << " threads, " << baseline << " before";
}

std::string helper_path() {
  char self[4096] = {};
  // readlink() adds no terminating zero and returns -1 on failure, so the path is built from the
  // length, with 0 for a failure.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  const std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
  // Keeps the folder with its slash: "/build/bin/test" gives "/build/bin/" plus the helper's name.
  // Without any slash, npos + 1 wraps to 0 and the bare name remains.
  return path.substr(0, path.rfind('/') + 1) + "kavo_test_ofx_exit_without_unload";
}

// A host that renders and exits without destroying, unloading or closing: the plug-in's threads end
// with the process, which neither hangs nor aborts.
TEST(plugin_lifecycle, a_host_that_exits_without_unloading_exits_cleanly) {
  test::plugin_home home;
  // A helper that hangs is ended after 60 s and timeout reports 124, which fails the status check
  // instead of blocking the test run.
  const std::string command = "timeout 60 '" + helper_path() + "' 2>&1";
  FILE* helper = popen(command.c_str(), "r");
  ASSERT_NE(helper, nullptr);
  std::string output;
  char chunk[4096];
  while (std::fgets(chunk, sizeof(chunk), helper) != nullptr) output += chunk;
  const int status = pclose(helper);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // Status 0 alone would not show that any frame was rendered; the helper flushes this line after
  // its fifth render and before exit().
  EXPECT_NE(output.find("rendered 5 frames"), std::string::npos) << output;
}

}  // namespace
