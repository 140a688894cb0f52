#pragma once
// Hands URLs, mail drafts and folders to the desktop through xdg-open. Each call starts xdg-open with an
// argument vector (never a shell) and returns when it has exited; xdg-open passes the request on to the
// desktop's handler and does not wait for it. Nothing is reported to the caller: failures are one log
// line, as the desktop's own answer is not knowable here.
#include "core/fbstring.h"

namespace kavo::core::utils {

// A URL that starts with "-" is refused: xdg-open would take it for an option.
void open_url(const fbstring& url);

// A mail draft to `to` with the subject and body filled in (see mailto_url).
void send_email(const fbstring& to, const fbstring& subject, const fbstring& body);

// Opens the folder (or a file with its default application) as a file:// URL of its absolute path.
void open_folder(const fbstring& path);

// Shows an existing file in the file manager by opening the folder that holds it (xdg-open cannot select
// it there); a folder or a path that does not exist is opened as open_folder does.
void reveal_in_file_manager(const fbstring& path);

}  // namespace kavo::core::utils
