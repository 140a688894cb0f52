#pragma once
// Questions about what a path names. All but `exists` and `last_write_time` answer false or "" on any
// failure; those two raise boost::filesystem::filesystem_error as documented, and every caller catches
// it at its own boundary.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::fs {

// False for "no such file" and "not a folder" (a dangling link included); any other failure of the
// status query (permission denied on a folder of the path, a loop of links, a name too long) raises.
bool exists(const fbstring& path);
bool is_regular_file(const fbstring& path);  // links followed
bool is_directory(const fbstring& path);     // links followed
bool is_symlink(const fbstring& path);       // the path itself, not followed

// Seconds since the Unix epoch; raises on any failure, a missing file included.
int64_t last_write_time(const fbstring& path);

// Absolute, links and "." / ".." resolved against the current folder; "" when the path is empty, does
// not exist or any step fails.
fbstring canonical_if_exists(const fbstring& path);

}  // namespace kavo::fs
