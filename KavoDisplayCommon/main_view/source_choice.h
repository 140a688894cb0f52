#pragma once
// Which texture-sharing server the automatic connection at start takes: the first, in the finder's
// order, whose name says KavoDisplay (our plug-in's own output) or whose application is a grading host
// that publishes its viewer. Plain, case-sensitive substring tests.
#include <cstddef>
#include <optional>

#include "KavoDisplayCommon/texture_share/texture_share_finder.h"
#include "core/fbstring.h"

namespace kd {

bool is_preferred_texture_share_server(const kavo::fbstring& name, const kavo::fbstring& app_name);

// The index of the first preferred server; none when no server is.
std::optional<size_t> preferred_texture_share_server(const kavo::fbvector<TextureShareServerInfo>& servers);

}  // namespace kd
