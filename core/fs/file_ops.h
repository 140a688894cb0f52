#pragma once
// Changes to the file system. Each answers true on success and false on any failure; none raises or logs.
#include "core/fbstring.h"

namespace kavo::fs {

// True also when the folder already existed; false for a missing parent or a file in the way.
bool create_directory(const fbstring& path);
// Creates every missing folder of the path; true also when all existed.
bool create_directories(const fbstring& path);
// create_directories of the parent; true without doing anything for a path without a parent.
bool create_parent_directories(const fbstring& path);
bool create_symlink(const fbstring& target, const fbstring& link);

// Both are true also when nothing was there.
bool remove(const fbstring& path);  // a file, a link or an empty folder
bool remove_all(const fbstring& path);

// An existing file at `to` is replaced in one step.
bool rename(const fbstring& from, const fbstring& to);
bool rename_with_overwrite(const fbstring& from, const fbstring& to);

// With `overwrite` false an existing `to` is a failure and stays as it was.
bool copy_file(const fbstring& from, const fbstring& to, bool overwrite);
// Boost.Filesystem's general copy with its default options. `flag` selects nothing: no caller has a
// meaning for it, and guessing one (recursive? overwrite?) could copy or replace more than asked.
bool copy(const fbstring& from, const fbstring& to, bool flag);

}  // namespace kavo::fs
