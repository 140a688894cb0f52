/*
 * Wraps the crash reporter's start, close, user and message calls, so that callers pass only plain
 * C strings. The reporter's options are put together here from the build's version and the data
 * folder.
 */
#include "KavoDisplay/crash_reporter_hooks.h"

#include "KavoDisplayCommon/config/app_files.h"
#include "KavoDisplayCommon/version/version.h"
#include "platform/crash_reporter/crash_reporter.h"

namespace kd {

void init_crash_reporter() {
  kavo::platform::crash_reporter::options settings;
  settings.dsn = KAVO_CRASH_REPORTER_DSN;
  settings.debug = true;
  settings.tracing = true;
  settings.release = kavo::fbstring("kavo-display@") + version_text;
  settings.reports_folder = FileUtils::get_kavo_display_data_path("crash_reports");
  kavo::platform::crash_reporter::start(settings);
}

void close_crash_reporter() { kavo::platform::crash_reporter::close(); }

void set_crash_reporter_user(const char* id) {
  // The null test must come before id[0] is read.
  if (id == nullptr || id[0] == '\0') return;
  // The previous user is cleared before the new id fills all three user fields.
  kavo::platform::crash_reporter::clear_user();
  kavo::platform::crash_reporter::set_user(id, id, id);
}

void send_crash_reporter_test_report(const char* user, const char* message) {
  if (user == nullptr || message == nullptr || user[0] == '\0' || message[0] == '\0') return;
  kavo::platform::crash_reporter::capture_message(message);
}

}  // namespace kd
