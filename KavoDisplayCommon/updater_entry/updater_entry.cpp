/*
 * Keeps one updater controller and its delegate for the whole process and forwards the static
 * calls to that controller. Setup has to come first: until then check and checking answer false,
 * finish_check does nothing and controller gives null. The feed address is built on demand from
 * the folder stored at setup and the beta setting read at that moment.
 */
#include "KavoDisplayCommon/updater_entry/updater_entry.h"

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/version/version.h"

namespace kd {
namespace {

std::shared_ptr<UpdaterDelegate> g_updater_delegate;
std::unique_ptr<kavo::platform::updater::standard_updater_controller> g_updater_controller;

}  // namespace

UpdaterDelegate::UpdaterDelegate(kavo::fbstring appcast_folder) : appcast_folder_(std::move(appcast_folder)) {
  // "a/b" is stored as "a/b/", so a file name can be appended directly; an empty folder stays
  // empty, which feed_url_string takes as no feed.
  if (!appcast_folder_.empty() && appcast_folder_.back() != '/') appcast_folder_ += '/';
}

kavo::fbstring UpdaterDelegate::feed_url_string() {
  if (appcast_folder_.empty()) return {};
  const bool beta = ConfigUtils::read_kavo_display_ofx_config().beta_updates;
  return appcast_folder_ + (beta ? "KavoDisplayAppcastBETA.xml" : "KavoDisplayAppcast.xml");
}

void UpdaterEntry::setup() { setup(KAVO_APPCAST_URL, kavo::platform::updater::default_check_deadline); }

void UpdaterEntry::setup(const kavo::fbstring& appcast_folder, std::chrono::milliseconds deadline) {
  g_updater_controller.reset();  // ends a check of the controller it replaces
  g_updater_delegate = std::make_shared<UpdaterDelegate>(appcast_folder);
  g_updater_controller =
      std::make_unique<kavo::platform::updater::standard_updater_controller>(true, g_updater_delegate, deadline);
}

bool UpdaterEntry::check(std::function<void(const kavo::platform::updater::update_check_result&)> report) {
  return g_updater_controller && g_updater_controller->check_for_updates(version_text, std::move(report));
}

bool UpdaterEntry::checking() { return g_updater_controller && g_updater_controller->checking(); }

void UpdaterEntry::finish_check() {
  if (g_updater_controller) g_updater_controller->finish_check();
}

// The pointer is borrowed: a later setup destroys the object behind it.
kavo::platform::updater::standard_updater_controller* UpdaterEntry::controller() { return g_updater_controller.get(); }

}  // namespace kd
