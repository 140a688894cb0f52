/*
 * Turns an update's failure code into translated sentences: one function words the reason alone,
 * and the other two put it after their own opening sentence. Nothing is stored, so each call looks
 * the texts up again.
 */
#include "KavoDisplayCommon/main_view/plugin_update_texts.h"

#include "KavoDisplayCommon/translations/translations.h"

namespace kd {

kavo::fbstring plugin_failure_reason(update_failure failure) {
  switch (failure) {
    case update_failure::none:
    // Both give an empty reason, which start_update_message relies on being filtered out before it
    // joins the sentences.
    case update_failure::stopped: return {};
    case update_failure::no_source:
      return locale_pgettext(nullptr, "This copy of Kavo Display does not contain the Resolve plugin.");
    case update_failure::no_pkexec:
      return locale_pgettext(nullptr, "pkexec is missing, so administrator rights could not be asked for.");
    case update_failure::dismissed: return locale_pgettext(nullptr, "The request for administrator rights was dismissed.");
    case update_failure::not_authorised:
      return locale_pgettext(nullptr, "Administrator rights were not granted, or no authentication agent is running.");
    case update_failure::failed: return locale_pgettext(nullptr, "The installation failed; kavo_display.log has the details.");
  }
  // Reached only by a value that no case lists, so every path returns a text.
  return locale_pgettext(nullptr, "The installation failed; kavo_display.log has the details.");
}

kavo::fbstring start_update_message(const update_report& report) {
  // A stop also arrives with the code `failed`, so the code alone cannot tell it from a failure
  // worth reporting.
  if (report.code != PluginUpdater::failed || report.failure == update_failure::stopped) return {};
  return kavo::fbstring(locale_pgettext(nullptr, "The Resolve plugin could not be updated.")) + " " +
         plugin_failure_reason(report.failure);
}

kavo::fbstring reinstall_failure_message(update_failure failure) {
  return kavo::fbstring(locale_pgettext(nullptr, "Could not reinstall the plugin.")) + " " + plugin_failure_reason(failure) +
         " " + locale_pgettext(nullptr, "The plugin you had installed was left in place.");
}

}  // namespace kd
