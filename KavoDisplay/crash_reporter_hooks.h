#pragma once
// The display application's calls into the crash reporter.
namespace kd {

// Reports go to "crash_reports" in the application's data folder, with the release
// "kavo-display@<version>".
void init_crash_reporter();
void close_crash_reporter();
// A null or empty id changes nothing.
void set_crash_reporter_user(const char* id);
// Captures `message` for `user` when both are non-empty.
void send_crash_reporter_test_report(const char* user, const char* message);

}  // namespace kd
