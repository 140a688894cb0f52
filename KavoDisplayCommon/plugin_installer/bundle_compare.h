#pragma once
// The update decision: two bundle trees are equal when they hold the same names with the same types
// (links not followed), links with the same targets and regular files with the same bytes. Owners,
// modes and times are not compared (an installed copy is root's and normalised), nor is version.txt on
// its own: a rebuilt bundle whose version did not change still differs in its bytes.
#include "core/fbstring.h"

namespace kd {

// False when either is missing, b is a link, anything differs, or a link leads out of the bundle
// (bundle_links.h); any error reading them gives false.
bool bundle_contents_match(const kavo::fbstring& a, const kavo::fbstring& b);

// Same size and the same bytes, read in 64 KiB blocks; false when either cannot be read.
bool files_equal(const kavo::fbstring& a, const kavo::fbstring& b);

}  // namespace kd
