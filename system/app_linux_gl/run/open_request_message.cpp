#include "system/app_linux_gl/run/open_request_message.h"

#include <utf8.h>

namespace kavo::shell {
namespace {

constexpr std::string_view url_scheme = "kavodisplay://";

// A NUL inside a URL would make the decoder split it in two.
bool is_sendable_url(std::string_view url) {
  return !url.empty() && url.find('\0') == std::string_view::npos && utf8::is_valid(url.begin(), url.end());
}

}  // namespace

fbvector<fbstring> open_request_urls(const fbvector<fbstring>& args) {
  fbvector<fbstring> urls;
  // The first argument is the program.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with(url_scheme)) urls.push_back(args[i]);
  return urls;
}

fbstring encode_open_request(const fbvector<fbstring>& urls, fbvector<fbstring>& dropped) {
  fbstring message(open_request_magic);
  for (const fbstring& url : urls) {
    // The 1 is the closing NUL: after the 19-byte magic a lone URL may have 65,516 bytes. One that
    // does not fit is skipped, and a shorter one after it may still go in.
    if (!is_sendable_url(url) || message.size() + url.size() + 1 > open_request_max_bytes) {
      dropped.push_back(url);
      continue;
    }
    message += url;
    message.push_back('\0');
  }
  return message;
}

open_request_status decode_open_request(std::string_view bytes, fbvector<fbstring>& urls) {
  urls.clear();
  if (bytes.empty()) return open_request_status::empty;
  if (bytes.size() > open_request_max_bytes) return open_request_status::too_long;
  if (!bytes.starts_with(open_request_magic)) return open_request_status::bad_magic;
  bytes.remove_prefix(open_request_magic.size());
  // Gathered apart from urls, so a bad URL late in the message leaves the caller's list empty.
  fbvector<fbstring> found;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\0');
    // A URL without its NUL is a request cut short.
    if (end == std::string_view::npos || !is_sendable_url(bytes.substr(0, end))) return open_request_status::bad_url;
    found.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  urls = std::move(found);
  return open_request_status::complete;
}

const char* open_request_status_text(open_request_status status) {
  switch (status) {
    case open_request_status::complete: return "complete";
    case open_request_status::empty: return "no bytes";
    case open_request_status::bad_magic: return "not an open request";
    case open_request_status::too_long: return "longer than 64 KiB";
    case open_request_status::bad_url: return "a URL that is empty, cut short or not UTF-8";
  }
  return "unknown";
}

}  // namespace kavo::shell
