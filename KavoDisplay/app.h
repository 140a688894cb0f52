#pragma once
// The display application's object: the shell drives it, it forwards to its one main view.
#include <optional>

#include "KavoDisplayCommon/config/ofx_config.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/app/app.h"

namespace kd {

class a : public kavo::app {
 public:
  bool on_entry() override;
  void on_exit() override;
  bool init() override;
  void draw() override;
  void shutdown() override;
  // "kavodisplay://quit" quits; no other URL has an effect.
  void on_open_urls(kavo::fbvector<kavo::fbstring> urls) override;
  // The shell's menu texts from the catalogue of the language chosen at start.
  const char* shell_menu_text(const char* english) const override;

  // The folder holding one sub-folder of catalogues per locale.
  virtual kavo::fbstring get_lng_path() = 0;
  // The platform's changes to the start-up record.
  virtual void add_platform_settings(kavo::app_settings& settings) = 0;

  static void sapp_setup_translations(const char* messages_path, const char* locale_name, const char* domain);

  MainView& main_view() { return main_view_; }

  // The settings the start read (main_entry), which init uses too: the file is read once at start.
  // Without them init reads the file itself.
  void set_start_settings(const OfxConfig& settings) { start_settings_ = settings; }

 private:
  MainView main_view_;
  std::optional<OfxConfig> start_settings_;
};

// True for exactly "kavodisplay://quit".
bool is_quit_url(const kavo::fbstring& url);

}  // namespace kd
