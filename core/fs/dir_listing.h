#pragma once
#include <functional>

#include "core/fbstring.h"

namespace kavo::fs {

// Calls `callback` with the full path of every entry of `dir` ("." and ".." never), after the listing
// is closed and without any lock held, so the callback may change the folder. With `sort` the paths
// come in byte order ("B" before "a"). A listing that fails part-way still delivers what it gathered;
// a missing folder delivers nothing.
void enum_dir(const fbstring& dir, const std::function<void(const fbstring&)>& callback, bool sort);

// True when `dir` holds a folder whose file name is not `skip_name` (null skips nothing).
bool has_subfolders(const fbstring& dir, const char* skip_name);

}  // namespace kavo::fs
