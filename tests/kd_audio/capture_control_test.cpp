// The capture's control logic over a fake tap: which settings changes start, stop or restart it, what a
// failed start leaves in the status, and that shutdown is final.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "tests/kd_audio/fake_audio_tap.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace kd {
// The control queue's length, which no caller of the capture needs.
struct capture_control_probe {
  static size_t queued(SystemAudioCapture& capture) {
    std::lock_guard lock(capture.control_mutex_);
    return capture.control_tasks_.size();
  }
};
}  // namespace kd

namespace {

using kd::SystemAudioCapture;
using kd::SystemAudioCaptureConfig;

SystemAudioCaptureConfig config_of(bool enabled, int mode, const std::string& id) {
  SystemAudioCaptureConfig c;
  c.enabled = enabled;
  c.mode = mode;
  c.app_bundle_id = id;
  return c;
}

struct capture_with_fake_tap {
  kavo::test::fake_tap_state tap;
  SystemAudioCapture capture{std::make_unique<kavo::test::fake_audio_tap>(tap)};

  size_t opens() {
    std::lock_guard lock(tap.mutex);
    return tap.opened.size();
  }
  int closes() {
    std::lock_guard lock(tap.mutex);
    return tap.closes;
  }
  void apply(const SystemAudioCaptureConfig& c) {
    capture.set_config(c);
    capture.flush_control_tasks();
  }
};

TEST(capture_control, settings_changes_start_stop_or_restart_only_when_they_must) {
  struct row {
    const char* what;
    SystemAudioCaptureConfig before, after;
    size_t opens;  // by the change
    int closes;
  };
  const row rows[] = {
      {"unchanged while enabled", config_of(true, 1, "a"), config_of(true, 1, "a"), 0, 0},
      {"id changed while enabled", config_of(true, 1, "a"), config_of(true, 1, "b"), 1, 1},
      {"mode changed while enabled", config_of(true, 1, "a"), config_of(true, 0, "a"), 1, 1},
      {"disabled", config_of(true, 1, "a"), config_of(false, 1, "a"), 0, 1},
      {"enabled", config_of(false, 1, "a"), config_of(true, 1, "a"), 1, 0},
      {"id changed while disabled", config_of(false, 1, "a"), config_of(false, 1, "b"), 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    capture_with_fake_tap c;
    c.apply(r.before);
    const size_t opens = c.opens();
    const int closes = c.closes();
    c.apply(r.after);
    EXPECT_EQ(c.opens() - opens, r.opens);
    EXPECT_EQ(c.closes() - closes, r.closes);
    EXPECT_EQ(c.capture.is_capturing(), r.after.enabled);
  }
}

TEST(capture_control, the_request_names_the_application_and_an_empty_id_means_system_wide) {
  capture_with_fake_tap c;
  c.apply(config_of(true, 1, kd::default_capture_app_id));
  c.apply(config_of(true, 1, "kavo-tone-a"));
  c.apply(config_of(true, 1, ""));
  std::lock_guard lock(c.tap.mutex);
  ASSERT_EQ(c.tap.opened.size(), 3u);
  EXPECT_TRUE(c.tap.opened[0].application_mode);
  EXPECT_EQ(c.tap.opened[0].source_name, "DaVinci Resolve");
  EXPECT_EQ(c.tap.opened[1].app_id, "kavo-tone-a");
  EXPECT_EQ(c.tap.opened[1].source_name, "kavo-tone-a");
  EXPECT_FALSE(c.tap.opened[2].application_mode);
  EXPECT_EQ(c.tap.opened[2].source_name, "System Audio");
}

TEST(capture_control, a_failed_start_is_an_error_status_with_the_reason) {
  struct row {
    kd::AudioTapOutcome outcome;
    int error_number;
    const char* error;
  };
  const row rows[] = {
      {kd::AudioTapOutcome::connect_failed, 6, "Could not connect to the sound server: Connection refused"},
      {kd::AudioTapOutcome::stream_failed, 5, "Failed to create audio tap (error 5)"},
      {kd::AudioTapOutcome::never_ready, 9, "Failed to start audio capture"},
  };
  for (const row& r : rows) {
    capture_with_fake_tap c;
    c.tap.next_result.outcome = r.outcome;
    c.tap.next_result.error_number = r.error_number;
    c.tap.next_result.error_text = "Connection refused";
    c.apply(config_of(true, 0, ""));
    const kd::SystemAudioCaptureInfo info = c.capture.get_info();
    EXPECT_EQ(info.status, kd::capture_error) << r.error;
    EXPECT_EQ(info.error, r.error);
    EXPECT_FALSE(c.capture.is_capturing());
    c.capture.stop();  // nothing runs: nothing to stop
    EXPECT_EQ(c.capture.get_info().status, kd::capture_error);
  }
}

TEST(capture_control, a_missing_application_falls_back_to_system_wide) {
  capture_with_fake_tap c;
  c.tap.next_result.fallback_reason = "No matching audio process found";
  c.apply(config_of(true, 1, "nosuch"));
  const kd::SystemAudioCaptureInfo info = c.capture.get_info();
  EXPECT_EQ(info.status, kd::capture_capturing);
  EXPECT_TRUE(info.fell_back);
  EXPECT_EQ(info.fallback_reason, "No matching audio process found");
  EXPECT_EQ(info.active_mode, 0);
  EXPECT_EQ(info.requested_mode, 1);
  EXPECT_EQ(info.requested_bundle_id, "nosuch");
  EXPECT_EQ(info.source_name, "System Audio");
  EXPECT_EQ(info.sample_rate, 48000u);
}

TEST(capture_control, a_failure_while_capturing_ends_capture_with_an_error) {
  capture_with_fake_tap c;
  c.apply(config_of(true, 0, ""));
  ASSERT_TRUE(c.capture.is_capturing());
  kd::AudioTapListener* listener = nullptr;
  {
    std::lock_guard lock(c.tap.mutex);
    listener = c.tap.listener;
  }
  listener->tap_failed("Lost the connection to the sound server: Connection terminated");
  c.capture.flush_control_tasks();
  const kd::SystemAudioCaptureInfo info = c.capture.get_info();
  EXPECT_FALSE(c.capture.is_capturing());
  EXPECT_EQ(info.status, kd::capture_error);
  EXPECT_EQ(info.error, "Lost the connection to the sound server: Connection terminated");
  EXPECT_EQ(c.closes(), 1);
}

TEST(capture_control, a_change_of_the_application_streams_starts_capture_again) {
  capture_with_fake_tap c;
  c.apply(config_of(true, 1, "kavo-tone-a"));
  kd::AudioTapListener* listener = nullptr;
  {
    std::lock_guard lock(c.tap.mutex);
    listener = c.tap.listener;
  }
  listener->tap_sources_changed();
  // A report while a restart waits joins it; one that comes once the control thread has begun the
  // restart asks for another. Which of the two the second report is depends on the machine's timing.
  listener->tap_sources_changed();
  c.capture.flush_control_tasks();
  EXPECT_GE(c.opens(), 2u);
  EXPECT_LE(c.opens(), 3u) << "never more restarts than reports";
  EXPECT_EQ(c.closes(), static_cast<int>(c.opens()) - 1) << "each restart closes what the one before opened";
  EXPECT_TRUE(c.capture.is_capturing());
}

TEST(capture_control, after_shutdown_settings_and_starts_do_nothing_and_say_so_once) {
  kavo::test::log_capture log;  // before the capture's threads: the logger starts with the first capture
  capture_with_fake_tap c;
  c.apply(config_of(true, 0, ""));
  c.capture.shutdown();
  EXPECT_FALSE(c.capture.is_capturing());
  EXPECT_EQ(c.closes(), 1);
  c.capture.set_config(config_of(false, 0, ""));
  c.capture.set_config(config_of(true, 0, ""));
  EXPECT_FALSE(c.capture.start());
  c.capture.flush_control_tasks();  // returns at once: no control thread any more
  EXPECT_EQ(c.opens(), 1u);
  EXPECT_EQ(log.count("ignored: capture was shut down"), 1u) << log.text();
}

// The owner's stop and the control thread's starts and stops meet: they must take turns.
TEST(capture_control, the_owners_stop_and_the_control_threads_work_take_turns) {
  capture_with_fake_tap c;
  std::atomic<bool> done{false};
  std::thread owner([&] {
    while (!done) {
      c.capture.stop();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; ++i) c.capture.set_config(config_of(i % 2 == 0, i % 3 == 0 ? 0 : 1, "a"));
  c.capture.flush_control_tasks();
  done = true;
  owner.join();
  c.capture.shutdown();
  EXPECT_FALSE(c.capture.is_capturing());
  EXPECT_EQ(static_cast<size_t>(c.closes()), c.opens());  // every open tap was closed once
}

// A flush waits for its task behind a start that takes its time; shutdown clears the queue before the
// task runs. The flush returns then: the task it waited for will never run.
TEST(capture_control, a_flush_whose_task_shutdown_cleared_returns) {
  capture_with_fake_tap c;
  std::atomic<bool> opening{false};
  std::atomic<bool> let_open_go{false};
  c.tap.during_open = [&] {
    opening = true;
    while (!let_open_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  c.capture.set_config(config_of(true, 0, ""));
  ASSERT_TRUE(kavo::test::wait_until([&] { return opening.load(); }));
  auto flushed = std::make_shared<std::atomic<bool>>(false);
  // Detached: a flush that never returns must not hang the test program as well.
  std::thread([&capture = c.capture, flushed] {
    capture.flush_control_tasks();
    flushed->store(true);
  }).detach();
  ASSERT_TRUE(kavo::test::wait_until([&] { return kd::capture_control_probe::queued(c.capture) == 1; }));
  std::thread ending([&] { c.capture.shutdown(); });
  ASSERT_TRUE(kavo::test::wait_until([&] { return kd::capture_control_probe::queued(c.capture) == 0; }));
  EXPECT_TRUE(kavo::test::wait_until([&] { return flushed->load(); }, std::chrono::seconds(30)))
      << "the flush still waits for the task shutdown took out of the queue";
  let_open_go = true;
  ending.join();
  EXPECT_FALSE(c.capture.is_capturing());
}

}  // namespace
