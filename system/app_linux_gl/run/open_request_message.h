#pragma once
// The message a second launch sends the running instance over the service socket, and its answer.
//
//   request:  "kavodisplay-open/1" NUL, then each URL followed by NUL (none is a request to raise the
//             window only); the sender then shuts its side down, so the end of the stream ends the
//             request. At most open_request_max_bytes in all; every URL is valid UTF-8 and non-empty.
//   answer:   "ok\n", sent when the whole request has been read and is taken. Anything else, or
//             nothing, means the request was refused or nobody handled it.
//
// A peer that connects and closes without a byte (a liveness probe) has sent no request.
#include <cstddef>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::shell {

inline constexpr std::string_view open_request_magic{"kavodisplay-open/1\0", 19};
inline constexpr std::string_view open_request_answer = "ok\n";
inline constexpr size_t open_request_max_bytes = 65'536;

// The URLs of a launch's arguments that go to the running instance: those of our scheme, in order.
fbvector<fbstring> open_request_urls(const fbvector<fbstring>& args);

// The request for `urls`. URLs that are not valid UTF-8, empty, or would take the request past its
// bound are left out and named in `dropped`.
fbstring encode_open_request(const fbvector<fbstring>& urls, fbvector<fbstring>& dropped);

enum class open_request_status { complete, empty, bad_magic, too_long, bad_url };
// The URLs of a whole received request; anything but `complete` carries no URLs.
open_request_status decode_open_request(std::string_view bytes, fbvector<fbstring>& urls);
const char* open_request_status_text(open_request_status status);

}  // namespace kavo::shell
