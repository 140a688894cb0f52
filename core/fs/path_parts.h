#pragma once
// Pure text operations on UTF-8 paths ("/" is the only separator). Decomposition keeps the classic
// rules of Boost.Filesystem's version 3 paths, which stored settings and LUT names were written with:
// "/a/b/" has the file name "." and ".hidden" is all extension.
#include "core/fbstring.h"

namespace kavo::fs {

fbstring parent_path(const fbstring& path);
fbstring filename(const fbstring& path);
fbstring stem(const fbstring& path);
fbstring extension(const fbstring& path);  // dot included
// `ext` with or without its leading dot; an empty `ext` only removes the extension.
fbstring change_extension(const fbstring& path, const fbstring& ext);

// Joins the parts in order. A part that starts with "/" is appended, not taken as a new root, so a
// caller's base folder is never dropped: combine("a", "/b") is "a/b".
fbstring combine(const fbstring& a, const fbstring& b);
fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c);
fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c, const fbstring& d);
fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c, const fbstring& d, const fbstring& e);
fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c, const fbstring& d, const fbstring& e,
                 const fbstring& f);
// combine(text, part) in place, for joins of many parts without a copy per part.
void combine_into(fbstring& text, const fbstring& part);

}  // namespace kavo::fs
