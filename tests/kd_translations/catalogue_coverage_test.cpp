// Every text the display application translates has an entry in each catalogue, with the printf
// conversions of its English key: a text without one shows in English inside a translated UI, and a
// translation whose conversions differ from the key's makes the formatting call read arguments it was
// not given. A failure names each text, where it is used and the catalogue that lacks it.
//
// This is a test rather than a step of the build: a missing translation leaves a program that runs
// (the text shows in English), so it should not stop anyone from building and running the rest, while
// the unit run of every change still refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/kd_translations/compiled_catalogue.h"
#include "tests/kd_translations/source_texts.h"

namespace {

// Calls that pass a variable hide their texts from xgettext. A call that forwards a parameter of the
// function around it makes that function a wrapper, read as a keyword in turn (its callers give the
// literals). Any other variable is a table lookup, listed here once its table's texts are marked with
// kd::catalogue_key; an unlisted one fails the test, so no text escapes the check unseen.
struct table_lookup {
  const char* file;
  const char* argument;
};
const std::vector<table_lookup> table_lookups = {
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "c.label"},
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "info.fallback_reason.empty() ? \"Using system-wide capture\" : info.fallback_reason.c_str()"},
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "audio_rules::permission_text(permission)"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "info.fallback_reason.empty() ? \"Using system-wide capture\" : info.fallback_reason.c_str()"},
    {"KavoDisplayCommon/main_view/panels/display_card.cpp", "row.label"},
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "status.text"},
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "texture_share_name"},
    {"KavoDisplayCommon/main_view/panels/output_card.cpp", "line.text"},
    {"KavoDisplayCommon/main_view/panels/output_card.cpp", "line.detail_label"},
    {"KavoDisplayCommon/main_view/panels/pipeline_bar.cpp", "item.label"},
    {"KavoDisplayCommon/main_view/panels/pipeline_bar.cpp", "item.value.c_str()"},
    {"KavoDisplayCommon/main_view/panels/preview_pane.cpp", "note"},
    {"KavoDisplayCommon/main_view/panels/settings_cards.cpp", "c.title"},
    {"KavoDisplayCommon/main_view/panels/status_strip.cpp", "notice"},
};

constexpr const char* catalogue_locales[] = {"pl_PL", "zh_HK"};

// The shell's own menu texts, which the application translates (kavo::app::shell_menu_text).
constexpr const char* shell_menu_source = "system/imgui/shell_menu.cpp";

// Values the drawing calls show that are no text of a catalogue: numbers, names, paths and messages
// that come translated from where they are made. Any other expression a drawing call shows fails the
// check: a text made elsewhere (a log line of another layer, say) would show in English in a
// translated UI.
struct shown_value {
  const char* file;
  const char* argument;
};
const std::vector<shown_value> shown_values = {
    // Messages, translated by whoever queued them.
    {"KavoDisplayCommon/main_view/message_popups.cpp", "shown.text.c_str()"},
    // Numbers, sizes, rates and formats.
    {"KavoDisplayCommon/main_view/panels/advanced_section.cpp", "advance.c_str()"},
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "rate.empty() ? \"\\u2014\" : rate.c_str()"},
    {"KavoDisplayCommon/main_view/panels/input_card.cpp",
     "quiet ? \"\\u2014\" : kavo::network::pixel_format_desc(processing.last_header.signal_format)"},
    {"KavoDisplayCommon/main_view/panels/status_strip.cpp", "rate.c_str()"},
    {"KavoDisplayCommon/main_view/panels/status_strip.cpp",
     "kavo::network::pixel_format_desc(processing.last_header.signal_format)"},
    {"KavoDisplayCommon/main_view/ui_frame/about_window.cpp", "version_text"},
    // The Tester window's readings (the developer menu's window, in English like its title).
    {"KavoDisplayCommon/main_view/ui_frame/tester_window.cpp", "size_text"},
    {"KavoDisplayCommon/main_view/ui_frame/tester_window.cpp", "lines.fps.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/tester_window.cpp", "lines.frame_fps.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/tester_window.cpp", "lines.display_time.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/tester_window.cpp", "lines.received_time.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/tester_window.cpp", "marks.c_str()"},
    // Names: a source, a file, the renderer's facts, an endpoint, a device, a bundle id.
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "source"},
    {"KavoDisplayCommon/main_view/panels/output_card.cpp", "line.detail.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/about_window.cpp", "name.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/about_window.cpp", "value.c_str()"},
    {"KavoDisplayCommon/main_view/ui_frame/about_window.cpp", "connected_endpoint(*this).c_str()"},
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "SystemAudioCapture::get_minimum_os_version()"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "info.source_name.c_str()"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "config.app_bundle_id.c_str()"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "device.name.c_str()"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "SystemAudioCapture::get_minimum_os_version()"},
    // The capture's errors, translated where they are made, with the sound server's own words.
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "info.error.c_str()"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "info.error.c_str()"},
    // The Reinstall line, translated where it is made (plugin_update_texts.cpp).
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "text.c_str()"},
    // Translated where they are made (capture_status_text.cpp, output_audio_rules.cpp, audio_card.cpp).
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "status"},
    {"KavoDisplayCommon/main_view/panels/audio_card.cpp", "reason"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "capture_status_name(info.status)"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "reason"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "requested_source_text(info)"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "active_source_text(info)"},
    {"KavoDisplayCommon/main_view/panels/pipeline_bar.cpp", "value"},
    {"KavoDisplayCommon/main_view/panels/preview_pane.cpp", "message"},
    {"KavoDisplayCommon/main_view/panels/pipeline_bar.cpp", "item.label_translated ? panel_drawing::tr(item.label) : item.label"},
    {"KavoDisplayCommon/main_view/ui_frame/advanced_window.cpp", "title"},
    {"KavoDisplayCommon/audio/system_audio_capture_wnd.cpp", "glyph_status"},
};

// The translating functions: the lookup, the table marker, the shell's marker and every wrapper of
// them in the sources, found as the calls that forward a parameter of the function around them.
// `unlisted` gets each call that passes something else than a literal and is no known table lookup.
std::vector<std::string> translating_functions(const std::vector<std::string>& sources,
                                               std::vector<std::string>* unlisted = nullptr) {
  std::vector<std::string> keywords = {"locale_pgettext:2", "catalogue_key:1", "shell_text:1"};
  for (size_t read = 0; read < keywords.size();) {
    const std::vector<std::string> scanned(keywords.begin() + static_cast<std::ptrdiff_t>(read), keywords.end());
    read = keywords.size();
    for (const kd::test::variable_text_call& call : kd::test::variable_text_calls(sources, scanned)) {
      if (!call.wrapper.empty()) {
        if (std::find(keywords.begin(), keywords.end(), call.wrapper) == keywords.end()) keywords.push_back(call.wrapper);
        continue;
      }
      bool listed = false;
      for (const table_lookup& t : table_lookups) listed = listed || (call.where.rfind(t.file, 0) == 0 && call.argument == t.argument);
      if (!listed && unlisted != nullptr)
        unlisted->push_back(call.where + " passes `" + call.argument + "` to " + call.function);
    }
  }
  return keywords;
}

std::vector<std::string> sources_with_shell_menu() {
  std::vector<std::string> sources = kd::test::application_sources();
  sources.push_back(shell_menu_source);
  return sources;
}

// The printf conversions of a text in order ("%%" is not one).
std::vector<std::string> conversions(const std::string& text) {
  static const std::regex conversion(R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn%])");
  std::vector<std::string> found;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), conversion); m != std::sregex_iterator(); ++m) {
    if (m->str() != "%%") found.push_back(m->str());
  }
  return found;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

TEST(catalogues, every_translated_text_of_the_sources_has_an_entry_in_each_catalogue) {
  const std::vector<std::string> sources = sources_with_shell_menu();
  ASSERT_GT(sources.size(), 1u) << kd::test::project_root();

  std::vector<std::string> unlisted;
  const std::vector<std::string> keywords = translating_functions(sources, &unlisted);
  for (const std::string& call : unlisted)
    ADD_FAILURE() << call << ", whose texts the check cannot read: pass the literal, or mark the table's texts with "
                     "kd::catalogue_key and list the call in this test's table_lookups";

  const kd::test::source_extraction extraction = kd::test::extract_source_texts(sources, keywords);
  ASSERT_TRUE(extraction.ran) << "xgettext (the Debian package gettext) did not run: " << extraction.output;
  ASSERT_FALSE(extraction.texts.empty()) << extraction.output;

  for (const char* locale : catalogue_locales) {
    const auto entries = kd::test::read_compiled_catalogue(kd::test::built_catalogue_path(locale));
    std::string missing, mismatched;
    for (const kd::test::source_text& text : extraction.texts) {
      const auto entry = entries.find(text.id);
      if (entry == entries.end()) {
        missing += "\n  \"" + text.id + "\" (" + text.where + ")";
      } else if (conversions(text.id) != conversions(entry->second)) {
        mismatched += "\n  \"" + text.id + "\" [" + joined(conversions(text.id)) + "] -> \"" + entry->second + "\" [" +
                      joined(conversions(entry->second)) + "] (" + text.where + ")";
      }
    }
    EXPECT_TRUE(missing.empty()) << locale << ": " << kd::test::source_catalogue_path(locale)
                                 << " has no translation (or only a fuzzy one) for:" << missing;
    EXPECT_TRUE(mismatched.empty()) << locale << ": translations whose printf conversions differ from their key's:"
                                    << mismatched;
  }
}

// A drawing call shows either a translation (a call of a translating function), a literal that no
// catalogue holds (a number format, a name), or a value listed in shown_values. A literal that is a
// catalogue key was meant to be translated and is shown without the lookup; an unlisted expression is
// a text made outside the lookup.
TEST(catalogues, every_shown_text_comes_from_the_lookup_or_is_no_catalogue_text) {
  const std::vector<std::string> sources = kd::test::application_sources();
  ASSERT_FALSE(sources.empty()) << kd::test::project_root();
  const std::vector<std::string> keywords = translating_functions(sources_with_shell_menu());
  const auto entries = kd::test::read_compiled_catalogue(kd::test::built_catalogue_path(catalogue_locales[0]));
  ASSERT_FALSE(entries.empty()) << kd::test::built_catalogue_path(catalogue_locales[0]);

  std::string bypassed, unlisted;
  for (const kd::test::shown_argument& shown : kd::test::shown_arguments(sources)) {
    if (shown.literal) {
      const std::string key = shown.text.substr(0, shown.text.find("##"));
      if (entries.count(key) != 0) bypassed += "\n  \"" + key + "\" (" + shown.where + ", " + shown.function + ")";
      continue;
    }
    bool translated = false;
    for (const std::string& keyword : keywords) {
      const std::string name = keyword.substr(0, keyword.rfind(':'));
      translated = translated || std::regex_search(shown.argument, std::regex("^" + name + R"(\s*\()"));
    }
    if (translated) continue;
    const std::string file = shown.where.substr(0, shown.where.rfind(':'));
    bool listed = false;
    for (const shown_value& v : shown_values) listed = listed || (file == v.file && shown.argument == v.argument);
    if (!listed) unlisted += "\n  `" + shown.argument + "` (" + shown.where + ", " + shown.function + ")";
  }
  EXPECT_TRUE(bypassed.empty()) << "catalogue texts shown without the lookup (pass them through locale_pgettext):"
                                << bypassed;
  EXPECT_TRUE(unlisted.empty())
      << "texts shown that come from outside the lookup: translate them where they are shown, or, when the value is "
         "no catalogue text (a number, a name, a path), list it in this test's shown_values:"
      << unlisted;
}

}  // namespace
