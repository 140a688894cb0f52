/*
 * Splits and joins paths as text without touching the disk. Splitting goes through Boost's path
 * class; joining is done by combine_into, and the longer combine overloads fold their parts into
 * it from the left.
 */
#include "core/fs/path_parts.h"

#include <boost/filesystem/path.hpp>

namespace kavo::fs {
void combine_into(fbstring& text, const fbstring& part) {
  if (part.empty()) return;
  // Existing slashes are kept, not merged: "a/" and "b" give "a/b", but "a/" and "/b" give "a//b".
  // An empty text gets no slash, which would turn a relative part into an absolute path.
  if (part.front() != '/' && !text.empty() && text.back() != '/') text.push_back('/');
  text += part;
}

fbstring parent_path(const fbstring& path) { return boost::filesystem::path(path).parent_path().string(); }

fbstring filename(const fbstring& path) { return boost::filesystem::path(path).filename().string(); }

fbstring stem(const fbstring& path) { return boost::filesystem::path(path).stem().string(); }

fbstring extension(const fbstring& path) { return boost::filesystem::path(path).extension().string(); }

fbstring change_extension(const fbstring& path, const fbstring& ext) {
  // Cutting by length keeps the rest byte for byte: "/a/b.cube" loses the 5 bytes of ".cube" and
  // leaves "/a/b".
  fbstring result = path.substr(0, path.size() - extension(path).size());
  if (!ext.empty()) {
    if (ext.front() != '.') result.push_back('.');
    result += ext;
  }
  return result;
}

fbstring combine(const fbstring& a, const fbstring& b) {
  fbstring result = a;
  combine_into(result, b);
  return result;
}

fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c) { return combine(combine(a, b), c); }

fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c, const fbstring& d) {
  return combine(combine(a, b, c), d);
}

fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c, const fbstring& d, const fbstring& e) {
  return combine(combine(a, b, c, d), e);
}

fbstring combine(const fbstring& a, const fbstring& b, const fbstring& c, const fbstring& d, const fbstring& e,
                 const fbstring& f) {
  return combine(combine(a, b, c, d, e), f);
}

}  // namespace kavo::fs
