#pragma once
// The bytes of config.ini. Several processes read and write it without a lock (the display application's
// threads, the plug-in inside the host), so a save replaces the file in one step and a reader never
// blocks or reads without bound, whatever the path names.
#include "core/fbstring.h"

namespace kd::config {

// The largest config.ini that is read; the 47 keys take about 1.5 KiB.
constexpr size_t max_settings_file_bytes = 1024 * 1024;

enum class settings_read_status { missing, read, failed };

struct settings_bytes {
  settings_read_status status = settings_read_status::missing;
  kavo::fbstring text;
  kavo::fbstring error;  // for failed: why, naming the path
};

// A regular file of at most max_settings_file_bytes (links followed). A FIFO, a device or a folder fails
// without blocking; a missing file (or a missing folder on the way) is `missing`.
settings_bytes read_settings_bytes(const kavo::fbstring& path);

// Writes `contents` into a new file of the same folder (created with the folder when missing), flushes it
// to disk and renames it over `path`: a reader sees the old file or the new one, never a part. False with
// `error` set when anything fails; `path` is then as it was and the new file is gone.
bool replace_file(const kavo::fbstring& path, const kavo::fbstring& contents, kavo::fbstring& error);

}  // namespace kd::config
