#pragma once
// Reads an appcast: an RSS document whose `item` elements each announce one release. An item's version
// is the text of its `version` element (under any namespace prefix, "kd:version") or, without one, the
// `version` attribute of its `enclosure` (also under any prefix); its link is the text of its plain
// `link` element or, without one, the enclosure's `url`. The newest item is the one of the highest
// version (version_order.h), wherever it stands in the feed; items without a readable version are left
// out.
#include <optional>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::platform::updater {

struct appcast_item {
  fbstring version;  // as the feed writes it, without the whitespace around it
  fbstring link;     // "" when the item names none
};

struct appcast_reading {
  std::optional<appcast_item> newest;
  // Why there is no newest item: the XML parser's error with its line, or that no item names a
  // readable version. Empty when `newest` is set.
  fbstring error;
};

appcast_reading read_appcast(std::string_view document);

}  // namespace kavo::platform::updater
