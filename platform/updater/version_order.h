#pragma once
// The order of release versions. A version is one or more decimal components joined by dots
// ("2.0.36"); the whitespace around it is ignored, anything else ("2.1b1", "2..0", "v2") is not a
// version. Components compare one by one as numbers (2.0.36 is newer than 2.0.35, 2.0.10 newer than
// 2.0.9); a component one version lacks counts as 0, so "2.0" and "2.0.0" are the same version and
// "2.0.35.1" is newer than "2.0.35".
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::platform::updater {

using version_parts = fbvector<uint64_t>;

// None when `text` is not a version, or a component does not fit 64 bits.
std::optional<version_parts> parse_version(std::string_view text);

// Negative when `a` is older than `b`, 0 when they are the same version, positive when `a` is newer.
int compare_versions(const version_parts& a, const version_parts& b);

}  // namespace kavo::platform::updater
