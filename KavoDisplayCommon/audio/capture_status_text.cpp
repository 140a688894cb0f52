/*
 * Maps the capture's status number to a name and a colour, and its requested and active source to
 * a text. The functions keep no state and return either a translated text or a pointer into the
 * info they were given.
 */
#include "KavoDisplayCommon/audio/capture_status_text.h"

#include "KavoDisplayCommon/translations/translations.h"

namespace kd {

const char* capture_status_name(uint32_t status) {
  switch (status) {
    case capture_stopped: return locale_pgettext(nullptr, "Stopped");
    case capture_starting: return locale_pgettext(nullptr, "Starting...");
    case capture_capturing: return locale_pgettext(nullptr, "Capturing");
    case capture_error: return locale_pgettext(nullptr, "Error");
    case capture_no_permission: return locale_pgettext(nullptr, "Permission Denied");
    case capture_unavailable: return locale_pgettext(nullptr, "Unavailable");
    default: return locale_pgettext(nullptr, "Unknown");
  }
}

ImU32 capture_status_colour(uint32_t status) {
  switch (status) {
    case capture_starting: return 0xff64c8c8;
    case capture_capturing: return 0xff64c864;
    case capture_error:
    case capture_no_permission: return 0xff6464c8;
    // Stopped, unavailable and undefined values all end here.
    default: return 0xff969696;
  }
}

const char* requested_source_text(const SystemAudioCaptureInfo& info) {
  if (info.requested_mode != 1) return locale_pgettext(nullptr, "System Wide");
  if (!info.requested_bundle_id.empty()) return info.requested_bundle_id.c_str();
  return locale_pgettext(nullptr, "App Audio");
}

const char* active_source_text(const SystemAudioCaptureInfo& info) {
  // Tests the active mode, not the requested one, so this text can differ from
  // requested_source_text when the capture runs in another mode than was asked for.
  if (info.active_mode != 1) return locale_pgettext(nullptr, "System Wide");
  if (!info.source_name.empty()) return info.source_name.c_str();
  if (!info.requested_bundle_id.empty()) return info.requested_bundle_id.c_str();
  return locale_pgettext(nullptr, "App Audio");
}

}  // namespace kd
