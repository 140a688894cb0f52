#include "network/version/version_check.h"

#include <charconv>
#include <mutex>
#include <regex>
#include <string>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "network/version/version_request.h"

namespace kavo::network {
namespace {

std::mutex source_mutex;
version_source& source_setting() {
  static version_source source;
  return source;
}

// The namespace prefix is a setting: it is matched as text, never as a pattern.
std::string regex_escaped(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (const char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

bool to_int(const std::string& digits, int& value) {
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
  try {
    // Further parts of a longer version (2.14.1) may follow the minor number before the closing quote.
    const std::regex attribute(regex_escaped(source.feed_namespace) + R"(:version="(\d+).(\d+)[^"]*")",
                               std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(response.body, match, attribute) || match.size() < 3) return false;
    int found_major = 0, found_minor = 0;
    if (!to_int(match[1].str(), found_major) || !to_int(match[2].str(), found_minor)) return false;
    major = found_major;
    minor = found_minor;
    return true;
  } catch (const std::regex_error& e) {
    core::log()->error("version_check::query error: {}", e.what());
    return false;
  }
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
