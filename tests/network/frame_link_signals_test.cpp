// Signals and the frame link: the application's signals go to its own threads, and a signal handler
// that runs on the receive thread costs no frame.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

// The kernel keeps at most 15 characters of a thread's name here. A thread that has ended in the
// meantime gives an empty string, as the file no longer opens.
std::string comm_of(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Each entry of this directory is named after the id of one thread of the process.
std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return ids;
}

// 0 means no such thread, as no thread has that id; callers poll until it changes. With several
// threads of one name the lowest id wins, so a test that looks up a client's thread keeps to one
// client.
pid_t thread_named(const std::string& name) {
  for (const pid_t tid : thread_ids())
    if (comm_of(tid) == name) return tid;
  return 0;
}

// The blocked-signal mask of a thread of this process, from its status file.
uint64_t blocked_signals_of(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  // The seven characters of "SigBlk:" are cut off and the rest is read as hexadecimal; stoull
  // skips the blank in between. A thread that is gone yields 0, which reads as nothing blocked.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

// Signal n is bit n - 1 of the mask: SIGINT (2) is 0x2, SIGTERM (15) is 0x4000.
bool blocks(uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

TEST(frame_link_signals, link_threads_leave_the_handled_signals_to_the_application) {
  const std::string stream = test::unique_name("kavo_sigmask");
  // Must be taken before the publisher exists: its threads are known only as the difference
  // between this set and a later one.
  const std::set<pid_t> before = thread_ids();
  auto server = test::ipc_server(stream);
  // The publisher's keep-alive thread, and libzmq's threads, which block every signal themselves.
  std::set<pid_t> started_by_publisher;
  for (const pid_t tid : thread_ids())
    if (!before.count(tid)) started_by_publisher.insert(tid);
  // Without a thread in the set, the mask checks below would say nothing about the publisher.
  ASSERT_GE(started_by_publisher.size(), 1u);

  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  pid_t runner = 0, watchdog = 0;
  // A thread may show up before it carries its name, hence the polling. Both names are exactly 15
  // characters, the most the kernel keeps, so a longer name has to be looked up in its cut form.
  ASSERT_TRUE(test::wait_until([&] {
    runner = thread_named("client_zmq::run");
    watchdog = thread_named("client_zmq::wat");
    return runner != 0 && watchdog != 0;
  }));
  std::set<pid_t> link_threads = started_by_publisher;
  link_threads.insert(runner);
  link_threads.insert(watchdog);
  for (const pid_t tid : link_threads) {
    const uint64_t mask = blocked_signals_of(tid);
    for (const int signal : {SIGINT, SIGTERM, SIGCHLD}) EXPECT_TRUE(blocks(mask, signal)) << comm_of(tid) << " " << signal;
  }
  // A new thread inherits the mask of its creator. If the link blocked signals around the creation
  // of its threads and did not restore the mask, the application's own thread would stay deaf to
  // SIGTERM, which shows here.
  EXPECT_FALSE(blocks(blocked_signals_of(static_cast<pid_t>(syscall(SYS_gettid))), SIGTERM))
      << "the starting thread keeps its own mask";
  client->stop();
  server->stop();
}

// Written in the handler on the receive thread and read by the test's thread, hence atomics.
std::atomic<int> handled{0};
std::atomic<pid_t> handled_on{0};
extern "C" void count_signal(int) {
  handled_on.store(static_cast<pid_t>(syscall(SYS_gettid)));
  handled.fetch_add(1);
}

// A handler without SA_RESTART interrupts the receive thread's wait (EINTR): the wait goes on.
TEST(frame_link_signals, a_handler_that_interrupts_the_receive_thread_loses_no_frame) {
  // The braces leave sa_flags at 0, so SA_RESTART is off and a blocking call that is interrupted
  // returns EINTR.
  struct sigaction action {};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  const std::string stream = test::unique_name("kavo_eintr");
  auto server = test::ipc_server(stream);
  test::frame_recorder recorder;
  auto client = test::subscribed_ipc_client(recorder.pool, stream);
  ASSERT_NE(client, nullptr);
  const pid_t runner = thread_named("client_zmq::run");
  ASSERT_NE(runner, 0);

  constexpr uint64_t frame_count = 100;
  std::vector<uint8_t> payload(32 * 16 * 4);
  for (uint64_t i = 0; i < frame_count; ++i) {
    test::fill_payload(payload, i);
    server->send_data(test::test_header(32, 16, i), payload.data(), payload.size());
    // The frame is in; the receive thread waits for the next one when the signal comes.
    ASSERT_TRUE(test::wait_until([&] { return recorder.live_frames().size() > i; })) << "frame " << i << " lost";
    // tgkill aims at the one thread. With kill() the kernel could deliver the signal to any thread
    // that does not block it, and the receive thread's wait might not be interrupted.
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), runner, SIGUSR1), 0);
    std::this_thread::sleep_for(1ms);
  }
  client->stop();
  server->stop();
  // Comes after stop(): by default SIGUSR1 ends the process, so the handler has to stay in place
  // while the receive thread could still get a signal.
  sigaction(SIGUSR1, &previous, nullptr);

  // Pending signals of the same number merge into one instead of queueing, so one fewer than was
  // sent is accepted.
  EXPECT_GE(handled.load(), static_cast<int>(frame_count) - 1);
  EXPECT_EQ(handled_on.load(), runner);
  const auto frames = recorder.live_frames();
  ASSERT_EQ(frames.size(), frame_count);
  for (uint64_t i = 0; i < frame_count; ++i) {
    EXPECT_EQ(frames[i].time, static_cast<double>(i));
    EXPECT_TRUE(frames[i].payload_intact);
  }
}

}  // namespace
