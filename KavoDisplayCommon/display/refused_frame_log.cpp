/*
 * Turns a refused frame's header and reason into a text key and looks it up in a bounded list.
 */
#include "KavoDisplayCommon/display/refused_frame_log.h"

#include <algorithm>

namespace kd {

bool refused_frame_log::first_of_kind(const kavo::network::image_header& header, const char* reason) {
  std::string kind = std::to_string(static_cast<int32_t>(header.pixel_format)) + "/" +
                     std::to_string(header.bytes_per_pixel & 7) + "/" + std::to_string(header.width) + "x" +
                     std::to_string(header.height) + "/" + reason;
  std::lock_guard lock(m_mutex);
  if (std::find(m_kinds.begin(), m_kinds.end(), kind) != m_kinds.end()) return false;
  // The whole list goes, so a kind seen before the 64 filled up returns true once more.
  if (m_kinds.size() >= remembered_kinds) m_kinds.clear();
  m_kinds.push_back(std::move(kind));
  return true;
}

}  // namespace kd
