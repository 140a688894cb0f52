/*
 * Writes debug lines about features the host lacks. The host's description is checked in full on
 * each call, while the two per-render notes have a flag each for the whole process, so a long
 * render adds one line.
 */
#include "OFX/src/host_feature_notes.h"

#include <atomic>
#include <string>

#include "OFX/support/ofx_optional_features.h"
#include "core/log/logger.h"

namespace {

std::atomic<bool> s_eye_noted{false};
std::atomic<bool> s_thumbnail_noted{false};

void note_once(std::atomic<bool>& noted, const char* line) {
  // The exchange lets exactly one of several threads rendering at once see false and log.
  if (!noted.exchange(true)) kavo::core::log()->debug("The host has {}", line);
}

}  // namespace

void note_missing_host_features(const OFX::ImageEffectHostDescription& host) {
  for (const std::string& line : OFX::missingOptionalFeatures(host)) kavo::core::log()->debug("The host has {}", line);
}

void note_render_without_eye() {
  note_once(s_eye_noted, "no eye to render on its renders: each renders the left eye or a mono picture");
}

void note_clip_without_thumbnail_flag() {
  note_once(s_thumbnail_noted, "no thumbnail flag on its clips: no render is taken for a thumbnail");
}
