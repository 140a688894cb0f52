#pragma once
// The bytes of config.ini. Several processes read and write it without a lock (the display application's
// threads, the plug-in inside the host), so a save replaces the file in one step and a reader never
// blocks or reads without bound, whatever the path names.
#include <sys/types.h>

#include <optional>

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

// The file a save replaces, with the mode it keeps.
struct save_target {
  kavo::fbstring path;
  std::optional<mode_t> mode;  // of the regular file there; none for a new file (0644 less the umask)
};

// `path`, or the file its symbolic links lead to (the links stay as they are), and that file's mode.
// False with `error` set for a link that cannot be followed.
bool find_save_target(const kavo::fbstring& path, save_target& target, kavo::fbstring& error);

// Writes `contents` into a new file of the target's folder (created with the folder when missing) with
// the target's mode, flushes it to disk and renames it over the target: a reader sees the old file or
// the new one, never a part. False with `error` set when anything fails; the target is then as it was
// and the new file is gone. Temporaries that earlier saves left behind (a saver killed before its
// rename) are removed first; those of saves still under way are left alone.
bool replace_file(const save_target& target, const kavo::fbstring& contents, kavo::fbstring& error);

// The clean-up a save starts with, on its own: the temporaries that savers killed before their rename
// left beside `path` are removed, those of saves still under way are left alone. For a start, which
// may save nothing for a long while.
void remove_left_temporaries(const kavo::fbstring& path);

}  // namespace kd::config
