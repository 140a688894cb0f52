// The version query against a feed server on loopback that this test plays.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "network/version/version_check.h"
#include "network/version/version_request.h"
#include "tests/network/frame_link_fixture.h"

namespace {
using namespace kavo::network;
using namespace std::chrono_literals;

// Accepts one connection, reads the request, then answers as told.
class feed_server {
 public:
  // `pieces` and `whole` close the connection after the answer. `silent` reads the request and
  // sends nothing, and `keep_open_with_length` answers in pieces; these two hold the connection
  // open until the destructor runs.
  enum class style { pieces, whole, silent, keep_open_with_length };

  feed_server(std::string answer_text, style how) : answer(std::move(answer_text)), mode(how) {
    // The socket is listening before the constructor returns, so a query can connect at once, even
    // if the thread has not reached accept yet.
    listener = kavo::test::listen_on_loopback(port);
    thread = std::thread([this] { serve(); });
  }
  ~feed_server() {
    done.store(true);
    // Wakes a thread still blocked in accept because no client came; without this the join would
    // hang. The descriptor is closed after the join, when the thread no longer uses it.
    shutdown(listener, SHUT_RDWR);
    thread.join();
    close(listener);
  }

  uint16_t port = 0;
  std::string request;

 private:
  void serve() {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    char chunk[256];
    // A request may arrive in several parts. A GET has no body, so the empty line marks its end.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    if (mode == style::whole) {
      for (size_t at = 0; at < answer.size();) {
        const ssize_t sent = send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += static_cast<size_t>(sent);
      }
    } else if (mode != style::silent) {
      // An answer of 450 bytes goes out as four pieces of 100 and one of 50. The pauses make the
      // client meet headers and attribute split at arbitrary places.
      for (size_t at = 0; at < answer.size(); at += 100) {
        send(fd, answer.data() + at, std::min<size_t>(100, answer.size() - at), MSG_NOSIGNAL);
        std::this_thread::sleep_for(5ms);
      }
    }
    // The silent server, and the one that announced its length, keep the connection open.
    while (mode != style::pieces && mode != style::whole && !done.load()) std::this_thread::sleep_for(5ms);
    close(fd);
  }

  int listener = -1;
  std::string answer;
  style mode;
  std::atomic<bool> done{false};
  std::thread thread;
};

// The attribute text is inserted unescaped, so a test can pass a quote to close the attribute and
// start a second one.
std::string feed_answer(const std::string& version_attribute, bool with_length = false) {
  std::string body = "<?xml version=\"1.0\"?>\n<rss xmlns:feed=\"urn:x\"><channel><item>";
  body += std::string(300, ' ');  // so the answer spans several pieces
  body += "<enclosure url=\"x\" feed:version=\"" + version_attribute + "\" length=\"1\"/></item></channel></rss>\n";
  std::string headers = "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\n";
  // The length counts the body alone. Without this header, the closing of the connection marks the
  // end of the answer.
  if (with_length) headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return headers + "\r\n" + body;
}

version_source source_for(uint16_t port, std::chrono::milliseconds deadline = 10s) {
  version_source source;
  source.host = "127.0.0.1";
  source.port = port;
  source.request_prefix = "GET /feed?host=";
  // The suffix ends with the empty line that the feed server waits for before it answers.
  source.request_suffix = " HTTP/1.0\r\n\r\n";
  source.feed_namespace = "feed";
  source.deadline = deadline;
  return source;
}

TEST(version_check, reads_major_and_minor_from_an_answer_in_pieces) {
  struct row {
    const char* attribute;
    bool found;
    int major, minor;
  } rows[] = {
      {"2.14", true, 2, 14},   {"2-14", true, 2, 14},  {"2.14.1", true, 2, 14},
      {"2", false, 0, 0},      {"v2.14", false, 0, 0}, {"99999999999.1", false, 0, 0},
      {"1.99999999999", false, 0, 0},
  };
  // Dot and hyphen both separate the numbers, and a third part is ignored. 99999999999 does not
  // fit an int and counts as not found. The outputs start at -1 to show that a failed query leaves
  // them alone.
  for (const row& r : rows) {
    feed_server server(feed_answer(r.attribute), feed_server::style::pieces);
    // The source set here serves the queries that follow, and each round's server has a new port,
    // so it must be set again each time.
    version_check::configure(source_for(server.port));
    int major = -1, minor = -1;
    EXPECT_EQ(version_check::query("&v=1.0", major, minor), r.found) << r.attribute;
    EXPECT_EQ(major, r.found ? r.major : -1) << r.attribute;
    EXPECT_EQ(minor, r.found ? r.minor : -1) << r.attribute;
    if (std::string(r.attribute) == "2.14") {
      EXPECT_EQ(server.request, "GET /feed?host=127.0.0.1&v=1.0 HTTP/1.0\r\n\r\n");
    }
  }
}

// What a broken or hostile server may send: long attributes are scanned in linear time, and a body is
// searched only up to the answer bound.
TEST(version_check, long_and_oversized_answers_are_read_safely) {
  const std::string long_tail(50'000, 'x');
  const std::string digits(50'000, '7');
  // The unclosed attribute starts with a good 3.4 and still gives nothing, so the closing quote is
  // part of the match. The last row shows that the search goes on after an attribute that does not
  // fit.
  struct row {
    const char* what;
    std::string answer;
    bool found;
    int major, minor;
  } rows[] = {
      {"a 50,000-character attribute", feed_answer("2.14" + long_tail), true, 2, 14},
      {"a 50,000-digit minor number", feed_answer("2." + digits), false, 0, 0},
      {"no closing quote", "HTTP/1.0 200 OK\r\n\r\n<x feed:version=\"3.4" + long_tail, false, 0, 0},
      {"a line break as separator", feed_answer("3\n4"), false, 0, 0},
      {"the attribute beyond the bound",
       "HTTP/1.0 200 OK\r\n\r\n" + std::string(version_answer_limit, ' ') + "<x feed:version=\"5.6\"/>", false, 0, 0},
      {"a second attribute after a broken first", feed_answer("x.1\" feed:version=\"6.7"), true, 6, 7},
  };
  for (const row& r : rows) {
    // The answers are sent whole because 50,000 bytes in pieces of 100, 5 ms apart, would take 2.5
    // seconds.
    feed_server server(r.answer, feed_server::style::whole);
    version_check::configure(source_for(server.port));
    int major = -1, minor = -1;
    EXPECT_EQ(version_check::query("", major, minor), r.found) << r.what;
    EXPECT_EQ(major, r.found ? r.major : -1) << r.what;
    EXPECT_EQ(minor, r.found ? r.minor : -1) << r.what;
  }
}

TEST(version_check, an_answer_with_its_length_ends_without_waiting_for_the_close) {
  feed_server server(feed_answer("3.1", true), feed_server::style::keep_open_with_length);
  version_check::configure(source_for(server.port, 5s));
  int major = 0, minor = 0;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(version_check::query("", major, minor));
  // The server never closes during the query, so a client that ignored the length would run into
  // the 5-second deadline and fail this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 1);
}

TEST(version_check, a_silent_server_gives_false_within_the_deadline) {
  feed_server server("", feed_server::style::silent);
  version_check::configure(source_for(server.port, 1500ms));
  int major = 0, minor = 0;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(version_check::query("", major, minor));
  const auto took = std::chrono::steady_clock::now() - before;
  // The lower bound shows that the query really waited for an answer instead of failing early,
  // with 100 ms of slack below the deadline.
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 5s);
}

TEST(version_check, no_server_and_no_host_give_false) {
  // Nothing listens on this port, so the connection is refused.
  version_check::configure(source_for(kavo::test::free_loopback_port()));
  int major = 0, minor = 0;
  EXPECT_FALSE(version_check::query("", major, minor));

  version_source unset = source_for(80);
  unset.host.clear();
  // The request is run directly because query() reports just true or false, while this shows the
  // code given for an empty host.
  EXPECT_EQ(run_version_request(unset, "GET / HTTP/1.0\r\n\r\n").code, 1);
}

TEST(version_check, the_namespace_prefix_is_matched_as_text) {
  feed_server server(feed_answer("4.2"), feed_server::style::pieces);
  version_source source = source_for(server.port);
  source.feed_namespace = "f.ed";  // as a pattern, "." would match the "e"
  version_check::configure(source);
  int major = 0, minor = 0;
  EXPECT_FALSE(version_check::query("", major, minor));
}

TEST(version_check, the_asynchronous_form_calls_back_on_its_own_thread) {
  feed_server server(feed_answer("5.6"), feed_server::style::pieces);
  version_check::configure(source_for(server.port));
  std::atomic<int> seen_major{0}, seen_minor{0};
  std::thread::id callback_thread;
  // get() must not return before the callback has run, since the values are read right after it.
  // callback_thread is a plain variable and relies on that order.
  auto result = version_check::query("", [&](int major, int minor) {
    seen_major = major;
    seen_minor = minor;
    callback_thread = std::this_thread::get_id();
  });
  EXPECT_TRUE(result.get());
  EXPECT_EQ(seen_major.load(), 5);
  EXPECT_EQ(seen_minor.load(), 6);
  EXPECT_NE(callback_thread, std::this_thread::get_id());
}

TEST(version_check, the_body_starts_after_the_first_empty_line_and_ends_at_a_nul) {
  // Just the first empty line divides headers from body, and later ones belong to the body.
  EXPECT_EQ(answer_body("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\r\n\r\nmore"), "body\r\n\r\nmore");
  // The explicit length keeps the NUL and the bytes after it in the string; built from the literal
  // alone, it would stop at the NUL and test nothing.
  EXPECT_EQ(answer_body(std::string("H\r\n\r\nab\0cd", 11)), "ab");
  // A single line end is not an empty line, so there is no body.
  EXPECT_EQ(answer_body("no empty line\r\n"), "");
}

}  // namespace
