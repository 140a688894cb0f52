#pragma once
// The display application's update hooks: setup creates the controller with a delegate that reads the
// settings afresh at every feed query; check asks for updates from the application menu.
#include <chrono>
#include <functional>
#include <memory>

#include "core/fbstring.h"
#include "platform/updater/updater.h"

namespace kd {

// The feed of the `beta_updates` setting: "<appcast folder>KavoDisplayAppcastBETA.xml" when it is on,
// else ".../KavoDisplayAppcast.xml"; "" without an appcast folder.
class UpdaterDelegate final : public kavo::platform::updater::updater_delegate {
 public:
  explicit UpdaterDelegate(kavo::fbstring appcast_folder);
  kavo::fbstring feed_url_string() override;

 private:
  kavo::fbstring appcast_folder_;
};

struct UpdaterEntry {
  // The controller over the build's appcast folder (KAVO_APPCAST_URL, "" for none).
  static void setup();
  // The same over another folder and deadline: the tests' way to a feed of their own.
  static void setup(const kavo::fbstring& appcast_folder, std::chrono::milliseconds deadline);
  // Checks the feed against this build's version; `report` gets the result on the check's thread.
  // False, nothing started, before setup and while a check runs.
  static bool check(std::function<void(const kavo::platform::updater::update_check_result&)> report);
  static bool checking();
  // Ends a running check (its report is dropped); waits at most the check's deadline.
  static void finish_check();
  // The controller setup made, or null before it.
  static kavo::platform::updater::standard_updater_controller* controller();
};

}  // namespace kd
