#pragma once
// Which symbolic links a bundle may hold: one that leads to another entry of the same bundle. Installed
// as root, a link that is absolute or climbs out of the bundle would let whoever owns its target change
// what every user's host loads.
#include <string_view>

namespace kd {

// `target` is the text of a link whose folder lies `depth` folders below the bundle's top (0: in the top
// folder). True when it is relative, climbs ("..") only at its start and no higher than the top, and then
// names entries below: a link reached on the way is itself held to this, so no resolution leaves the bundle.
bool link_stays_in_bundle(std::string_view target, int depth);

}  // namespace kd
