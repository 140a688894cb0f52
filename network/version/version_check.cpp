#include "network/version/version_check.h"

#include <charconv>
#include <mutex>
#include <string>
#include <string_view>

#include "core/threads/thread_name.h"
#include "network/version/version_request.h"

namespace kavo::network {
namespace {

std::mutex source_mutex;
version_source& source_setting() {
  static version_source source;
  return source;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t digits_from(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end;
}

// The first `prefix:version="MAJOR?MINOR..."` in `body` (? is any one character but a line break; more
// characters may follow the minor number before the closing quote, as in 2.14.1). Plain scanning, linear
// in the body: the body comes from a server, and a pattern engine that recurses per character would run
// out of stack on a long attribute. The prefix is a setting, matched as text.
bool find_version_attribute(std::string_view body, const std::string& prefix, std::string_view& major_digits,
                            std::string_view& minor_digits) {
  const std::string needle = prefix + ":version=\"";
  for (size_t at = body.find(needle); at != std::string_view::npos; at = body.find(needle, at + 1)) {
    const size_t major_start = at + needle.size();
    const size_t major_end = digits_from(body, major_start);
    if (major_end == major_start || major_end >= body.size()) continue;
    const char separator = body[major_end];
    if (separator == '\n' || separator == '\r') continue;
    const size_t minor_start = major_end + 1;
    const size_t minor_end = digits_from(body, minor_start);
    if (minor_end == minor_start || body.find('"', minor_end) == std::string_view::npos) continue;
    major_digits = body.substr(major_start, major_end - major_start);
    minor_digits = body.substr(minor_start, minor_end - minor_start);
    return true;
  }
  return false;
}

bool to_int(std::string_view digits, int& value) {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

void version_check::configure(const version_source& source) {
  std::lock_guard lock(source_mutex);
  source_setting() = source;
}

version_source version_check::configured() {
  std::lock_guard lock(source_mutex);
  return source_setting();
}

bool version_check::query(const fbstring& version, int& major, int& minor) {
  const version_source source = configured();
  const std::string request = source.request_prefix + source.host + version + source.request_suffix;
  const RequestResponse response = run_version_request(source, request);
  if (response.code != 0) return false;
  std::string_view major_digits, minor_digits;
  if (!find_version_attribute(response.body, source.feed_namespace, major_digits, minor_digits)) return false;
  int found_major = 0, found_minor = 0;
  if (!to_int(major_digits, found_major) || !to_int(minor_digits, found_minor)) return false;
  major = found_major;
  minor = found_minor;
  return true;
}

std::future<bool> version_check::query(const fbstring& version, std::function<void(int, int)> callback) {
  return std::async(std::launch::async, [version, callback = std::move(callback)] {
    core::utils::set_thread_name("version_check");
    int major = 0, minor = 0;
    const bool found = query(version, major, minor);
    if (found && callback) callback(major, minor);
    return found;
  });
}

}  // namespace kavo::network
