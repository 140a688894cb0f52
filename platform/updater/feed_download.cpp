/*
 * Fetches one document over HTTP into memory with a single blocking libcurl transfer. The
 * callbacks share one transfer record: keep_body adds to its body up to the size limit, and
 * go_on_unless_cancelled watches the caller's flag. Afterwards download_feed turns the curl code,
 * the record's size mark and the HTTP status into one kind of failure, or moves the body into the
 * result.
 */
#include "platform/updater/feed_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kavo::platform::updater {
namespace {

struct transfer {
  fbstring body;
  bool too_large = false;
  const std::atomic<bool>* cancelled = nullptr;
};

size_t keep_body(char* data, size_t size, size_t count, void* user) {
  auto& into = *static_cast<transfer*>(user);
  const size_t bytes = size * count;
  // Tested before appending, so the body never grows past the limit; one of exactly 4 MiB is still
  // taken.
  if (into.body.size() + bytes > feed_size_limit) {
    into.too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  into.body.append(data, bytes);
  return bytes;
}

int go_on_unless_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // download_feed reports as cancelled.
  return static_cast<transfer*>(user)->cancelled->load() ? 1 : 0;
}

struct easy_cleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

feed_download failed_with(feed_download::failure failure, fbstring error) {
  feed_download result;
  result.failed = failure;
  result.error = std::move(error);
  return result;
}

}  // namespace

feed_download download_feed(const fbstring& url, std::chrono::milliseconds deadline, const std::atomic<bool>& cancelled) {
  static std::once_flag global_init;
  // Several threads may make their first download at once; call_once makes the others wait until
  // the set-up is done.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::unique_ptr<CURL, easy_cleanup> handle(curl_easy_init());
  if (!handle) return failed_with(feed_download::failure::unreachable, "libcurl could not start a transfer");

  transfer into;
  into.cancelled = &cancelled;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* const easy = handle.get();
  // libcurl reads a timeout of 0 as no limit, so a deadline of 0 or -5 ms becomes 1 ms.
  const long deadline_ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(deadline.count(), 1));
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, deadline_ms);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM for the name lookup's deadline: other threads run
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &into);
  // libcurl calls the progress function only with this switched off; without it a cancel would go
  // unnoticed.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, go_on_unless_cancelled);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &into);

  const CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK) {
    // libcurl does not fill the buffer for every error, hence the general text for the code.
    const fbstring account = error_text[0] != '\0' ? fbstring(error_text) : fbstring(curl_easy_strerror(code));
    if (code == CURLE_ABORTED_BY_CALLBACK) return failed_with(feed_download::failure::cancelled, account);
    if (code == CURLE_OPERATION_TIMEDOUT) return failed_with(feed_download::failure::timed_out, account);
    // An oversized body shows up only as a write error; the mark left by keep_body tells the
    // reason.
    if (into.too_large)
      return failed_with(feed_download::failure::refused_answer, "the feed is larger than 4 MiB");
    return failed_with(feed_download::failure::unreachable, account);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error is a completed transfer to libcurl: a 404 arrives here with CURLE_OK.
  if (status < 200 || status > 299)
    return failed_with(feed_download::failure::refused_answer, "the server answered HTTP " + std::to_string(status));
  feed_download result;
  result.body = std::move(into.body);
  return result;
}

}  // namespace kavo::platform::updater
