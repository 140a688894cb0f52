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
    {"KavoDisplayCommon/main_view/panels/display_card.cpp", "row.label"},
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "status.text"},
    {"KavoDisplayCommon/main_view/panels/input_card.cpp", "texture_share_name"},
    {"KavoDisplayCommon/main_view/panels/pipeline_bar.cpp", "item.label"},
    {"KavoDisplayCommon/main_view/panels/pipeline_bar.cpp", "item.value.c_str()"},
    {"KavoDisplayCommon/main_view/panels/preview_pane.cpp", "note"},
    {"KavoDisplayCommon/main_view/panels/settings_cards.cpp", "c.title"},
    {"KavoDisplayCommon/main_view/panels/status_strip.cpp", "notice"},
};

constexpr const char* catalogue_locales[] = {"pl_PL", "zh_HK"};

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
  const std::vector<std::string> sources = kd::test::application_sources();
  ASSERT_FALSE(sources.empty()) << kd::test::project_root();

  std::vector<std::string> keywords = {"locale_pgettext:2", "catalogue_key:1"};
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
      EXPECT_TRUE(listed) << call.where << " passes `" << call.argument << "` to " << call.function
                          << ", whose texts the check cannot read: pass the literal, or mark the table's texts with "
                             "kd::catalogue_key and list the call in this test's table_lookups";
    }
  }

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

}  // namespace
