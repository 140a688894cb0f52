#pragma once
// The crash reporter: start installs handlers for the fatal signals that write one report into the
// reports folder and let the signal end the process as it would have; close takes them away again.
// Nothing is sent: the DSN is kept for a service that may be configured, never logged.
#include "core/fbstring.h"

namespace kavo::platform::crash_reporter {

struct options {
  fbstring dsn;             // the reporting service; kept, not used for sending
  bool debug = false;       // log what the reporter does
  bool tracing = false;     // accepted; there is no performance tracing here
  fbstring release;         // "kavo-display@2.0.35"
  fbstring reports_folder;  // created when missing
};

// Main thread, once before other threads start. False (one log line) when the folder cannot be made;
// the handlers are then not installed.
bool start(const options& settings);
void close();
bool is_started();

// The user a report names; an empty id removes it.
void set_user(const fbstring& id, const fbstring& email, const fbstring& username);
void clear_user();

// A message event: logged, as nothing is sent.
void capture_message(const fbstring& message);

// The report file a fatal signal would write now ("" before start).
fbstring pending_report_path();

}  // namespace kavo::platform::crash_reporter
