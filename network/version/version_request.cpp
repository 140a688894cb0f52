/*
 * Runs one request and answer against a host with a single deadline over all steps.
 * run_version_request has the name looked up on a separate thread, then drives connect, write and
 * read as a chain of handlers on a local io_context in the calling thread. `exchange` collects the
 * answer until it is complete, fails or reaches the size bound, and answer_body cuts the body out
 * of it. The handlers refer to local variables, so the function does not return normally before
 * they have run.
 */
#include "network/version/version_request.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "core/threads/thread_name.h"

namespace kavo::network {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using clock_type = std::chrono::steady_clock;

namespace {

// Counts the headers as well as the body.
constexpr size_t max_answer_bytes = version_answer_limit;
constexpr size_t read_chunk = 1024;

struct lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool host_not_found = false;
  std::vector<tcp::endpoint> endpoints;
};

// getaddrinfo cannot be cancelled, so it runs on a thread of its own; a lookup still going at the
// deadline is left to finish by itself (it holds only its shared state) rather than holding the caller.
std::optional<std::vector<tcp::endpoint>> resolve_within(const version_source& source, clock_type::time_point deadline,
                                                         bool& host_not_found) {
  // Shared by both threads, since after a timeout the worker outlives this call. For the same
  // reason the worker gets its own copies of host and port.
  auto state = std::make_shared<lookup>();
  std::thread worker([state, host = source.host, port = std::to_string(source.port)] {
    core::utils::set_thread_name("version_check::resolve");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    // An empty host counts as an unknown name without a lookup.
    const int error = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    std::vector<tcp::endpoint> found;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
      tcp::endpoint endpoint;
      // The size check keeps the copy within the endpoint's storage; resize then records the real
      // address length.
      if (entry->ai_addrlen <= endpoint.capacity()) {
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoint.resize(entry->ai_addrlen);
        found.push_back(endpoint);
      }
    }
    if (list) freeaddrinfo(list);
    std::lock_guard lock(state->mutex);
    // Other errors, such as a temporary EAI_AGAIN, leave this false with no endpoints. The connect
    // then fails on the empty list, and the response code stays 0.
    state->host_not_found = error == EAI_NONAME || error == EAI_FAIL || (error == 0 && found.empty());
    state->endpoints = std::move(found);
    state->done = true;
    state->done_signal.notify_all();
  });
  std::unique_lock lock(state->mutex);
  // The predicate covers a worker that finished before the wait began as well as spurious wakeups.
  if (!state->done_signal.wait_until(lock, deadline, [&] { return state->done; })) {
    lock.unlock();
    // Destroying a thread that is still joinable would end the process.
    worker.detach();
    return std::nullopt;
  }
  lock.unlock();
  worker.join();
  host_not_found = state->host_not_found;
  if (host_not_found) return std::nullopt;
  return state->endpoints;
}

std::optional<size_t> content_length(const std::string& headers) {
  std::string lower(headers);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The leading line break ties the match to the start of a header line, so "X-Content-Length:" is
  // not taken for it.
  const std::string name = "\r\ncontent-length:";
  const size_t at = lower.find(name);
  if (at == std::string::npos) return std::nullopt;
  size_t start = at + name.size();
  while (start < lower.size() && (lower[start] == ' ' || lower[start] == '\t')) ++start;
  size_t length = 0;
  // Parsing stops at the first character that is no digit: "Content-Length: 42" gives 42. A minus
  // sign, a missing number or one too large for size_t gives no length, and the answer is then
  // read to the end of the stream.
  const auto [end, error] = std::from_chars(lower.data() + start, lower.data() + lower.size(), length);
  if (error != std::errc() || end == lower.data() + start) return std::nullopt;
  return length;
}

// True once the headers are in and the body has reached the announced length.
bool answer_complete(const std::string& answer) {
  const size_t headers_end = answer.find("\r\n\r\n");
  if (headers_end == std::string::npos) return false;
  const auto length = content_length(answer.substr(0, headers_end + 2));
  // The body starts four bytes after headers_end. With headers_end at 100 and a length of 50, the
  // answer is complete at 154 bytes.
  return length && answer.size() - (headers_end + 4) >= *length;
}

// The pending read holds `this` and writes into `chunk`, so the object, the socket and the answer
// must stay in place until the last handler has run.
struct exchange {
  tcp::socket& socket;
  std::string& answer;
  std::vector<char> chunk = std::vector<char>(read_chunk);
  bool finished = false;

  void read_more() {
    socket.async_read_some(asio::buffer(chunk), [this](const error_code& error, size_t got) {
      // Only what still fits is kept: with 1,048,000 bytes held and 1024 read, 576 are added and
      // the bound of 1,048,576 ends the answer. Since the answer never exceeds the bound, the
      // subtraction cannot wrap.
      answer.append(chunk.data(), std::min(got, max_answer_bytes - answer.size()));
      // Short reads are normal: only the end of the stream, an error, the announced length or the
      // size bound end the answer.
      if (error || answer_complete(answer) || answer.size() >= max_answer_bytes) {
        finished = true;
        return;
      }
      read_more();
    });
  }
};

}  // namespace

std::string answer_body(const std::string& answer) {
  const size_t headers_end = answer.find("\r\n\r\n");
  if (headers_end == std::string::npos) return {};
  const std::string body = answer.substr(headers_end + 4);
  // Without a NUL, find returns npos and the whole body is kept.
  return body.substr(0, body.find('\0'));
}

RequestResponse run_version_request(const version_source& source, const std::string& request) {
  RequestResponse response;
  try {
    // Fixed before the lookup, so a lookup of 4 s leaves 6 s of the default 10 s for the rest.
    const auto deadline = clock_type::now() + source.deadline;
    bool host_not_found = false;
    const auto endpoints = resolve_within(source, deadline, host_not_found);
    if (!endpoints) {
      // A lookup that ran out of time gives code 0 with an empty body, in which the caller finds
      // no version.
      response.code = host_not_found ? 1 : 0;
      return response;
    }
    asio::io_context io;
    tcp::socket socket(io);
    std::string answer;
    exchange reading{socket, answer};
    // Tries the endpoints in turn and reports an error only when none connects.
    asio::async_connect(socket, *endpoints, [&](const error_code& error, const tcp::endpoint&) {
      if (error) {
        reading.finished = true;
        return;
      }
      asio::async_write(socket, asio::buffer(request), [&](const error_code& write_error, size_t) {
        if (write_error) {
          reading.finished = true;
          return;
        }
        reading.read_more();
      });
    });
    io.run_until(deadline);
    if (!reading.finished) {
      // Out of time: what has arrived is all there is.
      error_code ignored;
      // Closing makes the pending operation finish with an error. The second run lets its handler,
      // which refers to locals of this function, finish before they are destroyed.
      socket.close(ignored);
      io.restart();
      io.run();
    }
    response.body = answer_body(answer);
  } catch (const std::exception&) {
    response.body.clear();
  } catch (...) {
    response.code = 2;
    response.body.clear();
  }
  return response;
}

}  // namespace kavo::network
