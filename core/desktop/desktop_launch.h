#pragma once
// Hands URLs, mail drafts and folders to the desktop through xdg-open. Each call starts xdg-open
// detached, with an argument vector (never a shell), and returns at once, so a call from the UI thread
// never waits for a browser or file manager that xdg-open runs in the foreground. Nothing is reported to
// the caller: a launch that cannot start is one log line, and the desktop's own answer is not knowable.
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
