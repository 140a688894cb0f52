// The service socket marks the running instance: a later launch hands a live instance its request and
// is told so, while no runtime folder, a folder not ours or a holder that does not answer each say
// what they are; a dead instance's socket is replaced, launches at the same moment give one instance,
// and an instance on its way out leaves a newer one's name alone. The listener takes requests of our
// own user only, each read under its own deadline, and drops what is not a whole, bounded, UTF-8 one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "system/app_linux_gl/run/open_request_listener.h"
#include "system/app_linux_gl/run/open_request_message.h"
#include "system/app_linux_gl/run/service_socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_socket.h"
#include "tests/support/wait_until.h"

namespace {

using kavo::shell::check_in_result;

constexpr const char* name = "com.quorvel.KavoScopium.lptunnel";

std::string request_for(const std::vector<std::string>& urls) {
  std::vector<std::string> dropped;
  return kavo::shell::encode_open_request(kavo::fbvector<kavo::fbstring>(urls.begin(), urls.end()), dropped);
}

// What a running instance's listener delivered.
struct delivered_requests {
  std::mutex lock;
  std::vector<std::vector<std::string>> requests;

  kavo::shell::open_request_delivery delivery() {
    return [this](kavo::fbvector<kavo::fbstring> urls) {
      std::lock_guard guard(lock);
      requests.emplace_back(urls.begin(), urls.end());
    };
  }
  size_t count() {
    std::lock_guard guard(lock);
    return requests.size();
  }
};

class service_socket : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  std::string folder() const { return runtime_.path() + "/kavodisplay"; }
  std::string socket_path() const { return folder() + "/" + name; }

  // This process as the running instance, checked in.
  kavo::shell::service_socket checked_in_instance() {
    kavo::shell::service_socket instance;
    kavo::fbstring error;
    EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), instance, error), check_in_result::checked_in)
        << error;
    return instance;
  }
  // A raw peer of the instance's socket: connected, nothing sent yet.
  int connect_peer() const { return kavo::test::connect_unix_socket(socket_path()); }
  // Sends `bytes`, ends the request and returns what came back before the instance closed.
  static std::string exchange(int fd, const std::string& bytes) {
    if (!bytes.empty()) {
      EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[64];
    timeval limit{10, 0};  // only catches a hang
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer;
  }

 private:
  kavo::test::temp_dir runtime_;
  std::optional<std::string> saved_;
};

TEST_F(service_socket, a_launch_hands_a_live_instance_its_request_and_a_silent_holder_is_not_answering) {
  kavo::shell::service_socket first, second;
  kavo::fbstring error;
  ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), first, error), check_in_result::checked_in)
      << error;
  EXPECT_EQ(first.path, socket_path());
  struct stat info {};
  ASSERT_EQ(stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Holding the name without a listener: the launch waits for the answer's timeout, then runs on.
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({"kavodisplay://a"}), second, error),
            check_in_result::not_answering);
  EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
  EXPECT_EQ(second.fd, -1);

  delivered_requests delivered;
  {
    kavo::shell::open_request_listener listener(first.fd, delivered.delivery());
    EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({"kavodisplay://a", "kavodisplay://b"}), second,
                                                   error),
              check_in_result::forwarded)
        << error;
    EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), second, error), check_in_result::forwarded);
  }
  // The request the silent holder left in the queue was never answered and is not delivered late.
  const std::vector<std::vector<std::string>> expected = {{"kavodisplay://a", "kavodisplay://b"}, {}};
  EXPECT_EQ(delivered.requests, expected);

  kavo::shell::check_out_service_socket(first);
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), second, error), check_in_result::checked_in)
      << error;
  kavo::shell::check_out_service_socket(second);
}

TEST_F(service_socket, what_keeps_a_launch_from_the_socket_is_told_apart) {
  kavo::shell::service_socket socket;
  kavo::fbstring error;
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), socket, error),
            check_in_result::no_runtime_folder);
  EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
  SetUp();

  // A plain file where the folder goes.
  FILE* file = fopen(folder().c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), socket, error),
            check_in_result::folder_not_ours);
  ASSERT_EQ(unlink(folder().c_str()), 0);

  // A plain file with the name is nobody's socket: it is not removed.
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  file = fopen(socket_path().c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), socket, error), check_in_result::failed);
  struct stat info {};
  EXPECT_EQ(stat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(service_socket, the_socket_of_a_dead_instance_is_replaced) {
  kavo::shell::service_socket first;
  kavo::fbstring error;
  ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), first, error), check_in_result::checked_in);
  close(first.fd);  // dies without removing its name
  kavo::shell::service_socket second;
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), second, error), check_in_result::checked_in)
      << error;
  kavo::shell::check_out_service_socket(second);
}

// A double click on a link starts two launches that both find a dead socket: one becomes the
// instance, the other hands its request to it.
TEST_F(service_socket, launches_at_the_same_moment_give_one_instance) {
  constexpr int launches = 6;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    kavo::shell::service_socket dead;
    kavo::fbstring error;
    ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), dead, error), check_in_result::checked_in);
    close(dead.fd);

    delivered_requests delivered;
    std::mutex lock;
    std::vector<check_in_result> results;
    std::vector<kavo::shell::service_socket> instances;
    std::vector<std::unique_ptr<kavo::shell::open_request_listener>> listeners;
    std::vector<std::thread> threads;
    for (int i = 0; i < launches; ++i) {
      threads.emplace_back([&, i] {
        kavo::shell::service_socket socket;
        kavo::fbstring thread_error;
        const check_in_result result = kavo::shell::check_in_service_socket(
            name, request_for({"kavodisplay://" + std::to_string(i)}), socket, thread_error);
        std::lock_guard guard(lock);
        results.push_back(result);
        if (result == check_in_result::checked_in) {
          listeners.push_back(std::make_unique<kavo::shell::open_request_listener>(socket.fd, delivered.delivery()));
          instances.push_back(socket);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), check_in_result::checked_in), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), check_in_result::forwarded), launches - 1);
    listeners.clear();
    for (kavo::shell::service_socket& instance : instances) kavo::shell::check_out_service_socket(instance);
  }
}

TEST_F(service_socket, an_instance_on_its_way_out_leaves_a_newer_instance_s_name) {
  kavo::shell::service_socket old_instance, new_instance;
  kavo::fbstring error;
  ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), old_instance, error),
            check_in_result::checked_in);
  // It stops taking connections before its check-out has run; a launch in between replaces the name.
  close(old_instance.fd);
  old_instance.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), new_instance, error),
            check_in_result::checked_in);
  kavo::shell::check_out_service_socket(old_instance);

  delivered_requests delivered;
  kavo::shell::open_request_listener listener(new_instance.fd, delivered.delivery());
  kavo::shell::service_socket later;
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), later, error), check_in_result::forwarded)
      << "the newer instance is still reachable: " << error;
  kavo::shell::check_out_service_socket(new_instance);
}

TEST_F(service_socket, the_listener_delivers_only_whole_bounded_utf8_requests) {
  kavo::shell::service_socket instance;
  kavo::fbstring error;
  ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), instance, error), check_in_result::checked_in);
  delivered_requests delivered;
  kavo::shell::open_request_listener listener(instance.fd, delivered.delivery());

  const std::string magic(kavo::shell::open_request_magic);
  struct bytes_case {
    const char* name;
    std::string bytes;
    const char* logged;  // null: nothing is logged
  };
  const bytes_case refused[] = {
      {"a liveness probe", "", nullptr},
      {"not a request", "GET / HTTP/1.1\r\n\r\n", "not an open request"},
      {"a URL cut short", magic + "kavodisplay://quit", "cut short"},
      {"an empty URL", magic + std::string(1, '\0'), "cut short"},
      {"not UTF-8", magic + "kavodisplay://\xff\xfe" + std::string(1, '\0'), "not UTF-8"},
      {"over 64 KiB", magic + "kavodisplay://" + std::string(70'000, 'a') + std::string(1, '\0'), "longer than 64 KiB"},
  };
  for (const bytes_case& c : refused) {
    SCOPED_TRACE(c.name);
    kavo::test::log_capture log;
    EXPECT_EQ(exchange(connect_peer(), c.bytes), "") << "no answer";
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.contains("url listener: dropped a request")) << log.text();
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
  EXPECT_EQ(delivered.count(), 0u);

  // The largest request that fits is taken whole.
  const std::string longest = "kavodisplay://" + std::string(kavo::shell::open_request_max_bytes - magic.size() - 15, 'a');
  EXPECT_EQ(exchange(connect_peer(), request_for({longest})), "ok\n");
  ASSERT_TRUE(kavo::test::wait_until([&] { return delivered.count() == 1; }));
  EXPECT_EQ(delivered.requests[0], std::vector<std::string>{longest});
  kavo::shell::check_out_service_socket(instance);
}

TEST_F(service_socket, a_peer_that_sends_nothing_holds_up_no_launch_and_is_dropped_after_2_s) {
  kavo::shell::service_socket instance;
  kavo::fbstring error;
  ASSERT_EQ(kavo::shell::check_in_service_socket(name, request_for({}), instance, error), check_in_result::checked_in);
  delivered_requests delivered;
  kavo::test::log_capture log;
  kavo::shell::open_request_listener listener(instance.fd, delivered.delivery());
  const int silent = connect_peer();

  const auto start = std::chrono::steady_clock::now();
  kavo::shell::service_socket launch;
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({"kavodisplay://quit"}), launch, error),
            check_in_result::forwarded)
      << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "the launch waited for the silent peer";
  EXPECT_TRUE(kavo::test::wait_until([&] { return delivered.count() == 1; }));

  EXPECT_TRUE(kavo::test::wait_until([&] { return log.contains("a peer sent no complete request within 2 s"); }))
      << log.text();
  EXPECT_EQ(exchange(silent, ""), "") << "dropped without an answer";
  kavo::shell::check_out_service_socket(instance);
}

// Silent peers of our own user, one for each place the listener has and more, do not keep a real
// launch out: the one silent for longest gives way, and the launch is handed over, never refused into
// starting a second display.
TEST_F(service_socket, silent_peers_in_every_place_give_way_to_a_launch) {
  kavo::shell::service_socket instance = checked_in_instance();
  ASSERT_GE(instance.fd, 0);
  kavo::fbstring error;
  delivered_requests delivered;
  kavo::test::log_capture log;
  kavo::shell::open_request_listener listener(instance.fd, delivered.delivery());
  // More than the 32 places: each connect returns once the peer is queued, so the launch comes after all.
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(connect_peer());

  kavo::shell::service_socket launch;
  EXPECT_EQ(kavo::shell::check_in_service_socket(name, request_for({"kavodisplay://quit"}), launch, error),
            check_in_result::forwarded)
      << error << "\n" << log.text();
  EXPECT_TRUE(kavo::test::wait_until([&] { return delivered.count() == 1; }));
  EXPECT_TRUE(log.contains("the one silent for longest gives way")) << log.text();
  for (const int peer : silent) close(peer);
  kavo::shell::check_out_service_socket(instance);
}

// An instance that closes a launch's connection without a word has not taken the request: the launch
// tries again within its time instead of taking the instance for one that does not answer.
TEST_F(service_socket, a_launch_closed_unanswered_tries_again) {
  kavo::shell::service_socket instance = checked_in_instance();
  ASSERT_GE(instance.fd, 0);
  kavo::fbstring error;
  delivered_requests delivered;
  std::thread busy_instance([&] {
    // The first connection is closed unread, as a listener with no room does; then the listener runs.
    const int first = accept(instance.fd, nullptr, nullptr);
    ASSERT_GE(first, 0);
    close(first);
  });
  kavo::shell::service_socket launch;
  std::optional<check_in_result> result;
  std::thread launching([&] {
    result = kavo::shell::check_in_service_socket(name, request_for({"kavodisplay://a"}), launch, error);
  });
  busy_instance.join();
  {
    kavo::shell::open_request_listener listener(instance.fd, delivered.delivery());
    launching.join();
    EXPECT_EQ(result, check_in_result::forwarded) << error;
    EXPECT_TRUE(kavo::test::wait_until([&] { return delivered.count() == 1; }));
  }
  EXPECT_EQ(delivered.requests, (std::vector<std::vector<std::string>>{{"kavodisplay://a"}}));
  kavo::shell::check_out_service_socket(instance);
}

// An instance whose connection queue is full is busy, not gone: the launch tries again until the
// instance's listener has emptied the queue, and is handed over.
TEST_F(service_socket, a_launch_that_finds_the_queue_full_waits_for_room) {
  kavo::shell::service_socket instance = checked_in_instance();
  ASSERT_GE(instance.fd, 0);
  std::vector<int> queued;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
      close(fd);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 1000u) << "the queue never filled";
  }
  kavo::fbstring error;
  kavo::shell::service_socket launch;
  std::optional<check_in_result> result;
  std::thread launching([&] {
    result = kavo::shell::check_in_service_socket(name, request_for({"kavodisplay://a"}), launch, error);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the launch meets the full queue first
  delivered_requests delivered;
  {
    kavo::shell::open_request_listener listener(instance.fd, delivered.delivery());
    launching.join();
    EXPECT_EQ(result, check_in_result::forwarded) << error;
    EXPECT_TRUE(kavo::test::wait_until([&] { return delivered.count() == 1; }));
  }
  for (const int fd : queued) close(fd);
  kavo::shell::check_out_service_socket(instance);
}

// Process CPU time, user and system, in seconds.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// With no descriptor left for accept, the waiting connection keeps the socket readable: the listener
// pauses instead of polling it again at once, and takes the connection once descriptors are back.
TEST_F(service_socket, the_listener_pauses_while_accept_has_no_descriptor_and_then_goes_on) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checks built with it probe memory through a pipe, which a process with no
  // descriptor left cannot open: every type check in the listener's logging would then fail.
  GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
#endif
  kavo::shell::service_socket instance = checked_in_instance();
  ASSERT_GE(instance.fd, 0);
  delivered_requests delivered;
  kavo::test::log_capture log;
  kavo::shell::open_request_listener listener(instance.fd, delivered.delivery());
  const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(waiting, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path().size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socket_path().c_str(), socket_path().size() + 1);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit none_left = saved;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  ASSERT_EQ(connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  const bool said = kavo::test::wait_until([&] { return log.contains("url listener: cannot take a connection"); });
  // A listener that polled the socket again at once would spend this second on a core of its own.
  const double cpu_before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu_spent = cpu_seconds() - cpu_before;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(said) << log.text();
  EXPECT_TRUE(log.contains("Too many open files")) << log.text();
  EXPECT_LT(cpu_spent, 0.25) << "seconds of CPU in one second of failing accepts";
  EXPECT_EQ(log.count("url listener: cannot take a connection"), 1u) << "once per stretch\n" << log.text();

  EXPECT_EQ(exchange(waiting, request_for({"kavodisplay://b"})), "ok\n");
  EXPECT_TRUE(kavo::test::wait_until([&] { return delivered.count() == 1; }));
  EXPECT_TRUE(log.contains("url listener: taking connections again")) << log.text();
  kavo::shell::check_out_service_socket(instance);
}

struct launch_case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> urls;
};

TEST(open_request_message, a_launch_sends_its_own_scheme_s_arguments_in_order) {
  const launch_case cases[] = {
      {"none", {"KavoDisplay"}, {}},
      {"one", {"KavoDisplay", "kavodisplay://quit"}, {"kavodisplay://quit"}},
      {"program name is not one", {"kavodisplay://x"}, {}},
      {"others left out",
       {"KavoDisplay", "connect", "kavodisplay://a", "https://b", "kavodisplay://QUIT"},
       {"kavodisplay://a", "kavodisplay://QUIT"}},
  };
  for (const launch_case& c : cases) {
    SCOPED_TRACE(c.name);
    const kavo::fbvector<kavo::fbstring> urls =
        kavo::shell::open_request_urls(kavo::fbvector<kavo::fbstring>(c.args.begin(), c.args.end()));
    EXPECT_EQ(std::vector<std::string>(urls.begin(), urls.end()), c.urls);
    kavo::fbvector<kavo::fbstring> decoded, dropped;
    EXPECT_EQ(kavo::shell::decode_open_request(kavo::shell::encode_open_request(urls, dropped), decoded),
              kavo::shell::open_request_status::complete);
    EXPECT_EQ(decoded, urls);
    EXPECT_TRUE(dropped.empty());
  }
  // What cannot go over the socket stays behind, named.
  kavo::fbvector<kavo::fbstring> dropped, decoded;
  const kavo::fbstring too_long = "kavodisplay://" + std::string(kavo::shell::open_request_max_bytes, 'a');
  const kavo::fbstring request =
      kavo::shell::encode_open_request({"kavodisplay://\xff", too_long, "kavodisplay://ok"}, dropped);
  EXPECT_EQ(dropped, (kavo::fbvector<kavo::fbstring>{"kavodisplay://\xff", too_long}));
  kavo::shell::decode_open_request(request, decoded);
  EXPECT_EQ(decoded, kavo::fbvector<kavo::fbstring>{"kavodisplay://ok"});
}

}  // namespace
