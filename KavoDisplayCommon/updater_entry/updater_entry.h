#pragma once
// The display application's update hooks: setup creates the controller with a delegate that reads the
// settings afresh at every feed query; check asks for updates from the application menu.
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
  static void setup();
  static void check();
  // The controller setup made, or null before it.
  static kavo::platform::updater::standard_updater_controller* controller();
};

}  // namespace kd
