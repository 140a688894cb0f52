#pragma once
// Reads an appcast: an RSS document whose `item` elements each announce one release. An item's version
// is the text of its `version` element (under any namespace prefix, "kd:version") or, without one, the
// `version` attribute of its `enclosure` (also under any prefix); its link is the text of its plain
// `link` element or, without one, the enclosure's `url`. The newest item is the one of the highest
// version (version_order.h), wherever it stands in the feed.
//
// Only the first child of each name counts (a second `version` or `link`, or a second enclosure, is
// not read), and an item's texts are bounded: its version at most 64 characters of digits and dots, its
// link at most 2048 characters without a control character, every other text of it at most 4 KiB. An
// item that breaks one of these is refused with a warning in the log. A document that declares a
// document type or an entity is refused whole, and so is one declared in an encoding the parser does
// not read: the declared encoding is the one read, never assumed.
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::platform::updater {

inline constexpr size_t appcast_version_limit = 64;
inline constexpr size_t appcast_link_limit = 2048;
inline constexpr size_t appcast_text_limit = 4096;

struct appcast_item {
  fbstring version;  // as the feed writes it, without the whitespace around it
  fbstring link;     // "" when the item names none
};

struct appcast_reading {
  std::optional<appcast_item> newest;
  // Why there is no newest item: the XML parser's error with its line, the refusal of the document, or
  // that no item names a version that is taken. Empty when `newest` is set.
  fbstring error;
};

appcast_reading read_appcast(std::string_view document);

}  // namespace kavo::platform::updater
