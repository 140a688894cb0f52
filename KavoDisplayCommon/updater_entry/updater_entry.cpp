#include "KavoDisplayCommon/updater_entry/updater_entry.h"

#include "KavoDisplayCommon/config/config_utils.h"

namespace kd {
namespace {

std::shared_ptr<UpdaterDelegate> g_updater_delegate;
std::unique_ptr<kavo::platform::updater::standard_updater_controller> g_updater_controller;

}  // namespace

UpdaterDelegate::UpdaterDelegate(kavo::fbstring appcast_folder) : appcast_folder_(std::move(appcast_folder)) {
  if (!appcast_folder_.empty() && appcast_folder_.back() != '/') appcast_folder_ += '/';
}

kavo::fbstring UpdaterDelegate::feed_url_string() {
  if (appcast_folder_.empty()) return {};
  const bool beta = ConfigUtils::read_kavo_display_ofx_config().beta_updates;
  return appcast_folder_ + (beta ? "KavoDisplayAppcastBETA.xml" : "KavoDisplayAppcast.xml");
}

void UpdaterEntry::setup() {
  g_updater_delegate = std::make_shared<UpdaterDelegate>(KAVO_APPCAST_URL);
  g_updater_controller =
      std::make_unique<kavo::platform::updater::standard_updater_controller>(true, g_updater_delegate);
}

void UpdaterEntry::check() {
  if (g_updater_controller) g_updater_controller->check_for_updates();
}

kavo::platform::updater::standard_updater_controller* UpdaterEntry::controller() { return g_updater_controller.get(); }

}  // namespace kd
