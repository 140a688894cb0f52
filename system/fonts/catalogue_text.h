#pragma once
// The texts a gettext catalogue (.mo) translates into, so the UI bakes exactly the CJK glyphs its
// language shows rather than a whole script (some 21,000 glyphs per face).
#include "core/fbstring.h"

namespace kavo::fonts {

// Every translation of the catalogue at `path`, one after another (UTF-8 as stored). "" with one
// logged warning when the file cannot be read or is not a well-formed catalogue; entries that point
// outside the file are skipped.
fbstring catalogue_text(const fbstring& path);

}  // namespace kavo::fonts
