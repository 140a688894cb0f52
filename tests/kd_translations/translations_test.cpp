// Catalogue lookups: the catalogues the build compiles with msgfmt, and catalogues that are missing or
// broken, which leave the texts English without ending the start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include "KavoDisplayCommon/translations/translations.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string catalogues = std::string(KAVO_SHARE_DIR) + "/locale";

// The global locale is the process's: every test leaves the classic one behind.
class translations : public ::testing::Test {
 protected:
  void TearDown() override { std::locale::global(std::locale::classic()); }
};

struct lookup_case {
  const char* locale_name;
  const char* id;
  const char* expected;
};

TEST_F(translations, built_catalogues_translate_by_locale_name) {
  const lookup_case cases[] = {
      {"pl_PL.UTF-8", "Polish", "Polski"},
      {"pl_PL.UTF-8", "Chinese", "Chiński"},
      {"pl_PL.UTF-8", "a text without a translation", "a text without a translation"},
      {"zh_hk.UTF-8", "English", "英文"},
      {"", "Polish", "Polish"},
      {"de_DE.UTF-8", "Polish", "Polish"},  // no German catalogue
  };
  for (const lookup_case& c : cases) {
    SCOPED_TRACE(std::string(c.locale_name) + " " + c.id);
    std::locale::global(std::locale::classic());
    kavo::test::log_capture log;
    kd::setup_translations(catalogues, c.locale_name, "KavoDisplaytrans");
    EXPECT_STREQ(kd::locale_pgettext(nullptr, c.id), c.expected);
    EXPECT_FALSE(log.contains("sapp_setup_translations")) << log.text();
  }
}

// The catalogues are UTF-8 and the UI draws UTF-8: they load whichever locales the system generated
// and whatever encoding the setting's name gives or leaves out. The probe runs as a fresh system starts
// a program: LANG=C.UTF-8 and no other locale (LOCPATH at an empty folder hides those of the system's
// archive; C.UTF-8 is found all the same).
TEST(translations_on_a_fresh_system, catalogues_load_with_only_c_utf8) {
  kavo::test::temp_dir home;
  std::filesystem::create_directories(home.path() + "/no locales");
  // glibc keeps the search path of a newlocale that LOCPATH could not satisfy.
  std::ofstream(home.path() + "/lsan.supp") << "leak:__argz_add_sep\n";
  kavo::test::child_options probe;
  probe.set_env = {{"LANG", "C.UTF-8"},
                   {"LOCPATH", home.path() + "/no locales"},
                   {"LSAN_OPTIONS", "suppressions=" + home.path() + "/lsan.supp:print_suppressions=0"}};
  probe.unset_env = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"};

  const lookup_case cases[] = {
      {"pl_PL.UTF-8", "Chinese", "Chiński"},
      {"zh_hk.UTF-8", "English", "英文"},
      {"pl_PL", "Chinese", "Chiński"},
      {"zh_HK", "English", "英文"},
      {"pl_PL.ISO-8859-2", "Chinese", "Chiński"},
      {"zh_HK.BIG5-HKSCS", "Polish", "波蘭文"},
  };
  probe.argv = {KAVO_TRANSLATION_PROBE, catalogues, "C.UTF-8", "pl_PL.UTF-8", "zh_HK.UTF-8", "--"};
  std::string expected = "generated C.UTF-8 yes\ngenerated pl_PL.UTF-8 no\ngenerated zh_HK.UTF-8 no\n";
  for (const lookup_case& c : cases) {
    probe.argv.insert(probe.argv.end(), {c.locale_name, c.id});
    expected += std::string(c.locale_name) + "\t" + c.id + "\t" + c.expected + "\n";
  }
  const kavo::test::child_result result = kavo::test::run_child(probe);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, expected);
}

TEST(catalogue_file, names_the_folder_boost_locale_searches) {
  const struct {
    const char* path;
    const char* locale_name;
    const char* expected;
  } cases[] = {
      {"/res/locale/../", "zh_hk.UTF-8", "/res/locale/../zh_HK/LC_MESSAGES/d.mo"},
      {"/res/locale", "pl_PL.UTF-8", "/res/locale/pl_PL/LC_MESSAGES/d.mo"},
      {"/res/locale", "DE_de@euro", "/res/locale/de_DE/LC_MESSAGES/d.mo"},
      {"/res/locale", "fr", "/res/locale/fr/LC_MESSAGES/d.mo"},
      {"/res/locale", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kd::catalogue_file(c.path, c.locale_name, "d"), c.expected) << c.locale_name;
}

TEST_F(translations, without_a_message_facet_the_id_comes_back) {
  EXPECT_STREQ(kd::locale_pgettext(nullptr, "Polish"), "Polish");
  EXPECT_STREQ(kd::locale_pgettext("menu", "Polish"), "Polish");
  EXPECT_STREQ(kd::locale_pgettext(nullptr, nullptr), "");
}

TEST_F(translations, a_missing_folder_or_a_broken_catalogue_leaves_english) {
  kavo::test::temp_dir broken;
  std::filesystem::create_directories(broken.path() + "/pl_PL/LC_MESSAGES");
  // The catalogue magic, then offsets that point far outside the file.
  constexpr char corrupt[] = "\xde\x12\x04\x95\x00\x00\x00\x00\xff\xff\xff\x7f garbage";
  std::ofstream(broken.path() + "/pl_PL/LC_MESSAGES/KavoDisplaytrans.mo", std::ios::binary)
      << std::string(corrupt, sizeof(corrupt) - 1);
  struct broken_case {
    const char* name;
    std::string path;
    bool error_line;
  };
  const broken_case cases[] = {
      {"missing folder", broken.path() + "/nothing here", false},
      {"corrupt catalogue", broken.path(), true},
  };
  for (const broken_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::locale::global(std::locale::classic());
    kavo::test::log_capture log;
    kd::setup_translations(c.path, "pl_PL.UTF-8", "KavoDisplaytrans");
    EXPECT_STREQ(kd::locale_pgettext(nullptr, "Polish"), "Polish");
    EXPECT_EQ(log.count("sapp_setup_translations"), c.error_line ? 1u : 0u) << log.text();
    // The line names the catalogue's own file.
    if (c.error_line) {
      EXPECT_TRUE(log.contains("catalogue of pl_PL.UTF-8 from " + c.path + "/pl_PL/LC_MESSAGES/KavoDisplaytrans.mo: "))
          << log.text();
    }
  }
}

}  // namespace
