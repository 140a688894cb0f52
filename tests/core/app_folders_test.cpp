/*
 * Checks the folder lookup, the URL and mail encoding and the GUID generator against fixed tables
 * and direct system calls. The folder tests steer the lookup through environment variables, which
 * belong to the whole process; env_override restores them when it leaves scope, so one case does
 * not leak into the next. Nothing else in the process should be reading or changing the
 * environment while these tests run.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/folders/app_folders.h"
#include "core/folders/guid.h"
#include "core/folders/url_encoding.h"
#include "core/fs/fs.h"
#include "core/log/logger.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;
using namespace kavo::core::utils;

// Sets or clears environment variables for one test and puts the old values back.
class env_override {
 public:
  void set(const char* name, std::optional<std::string> value) {
    // Only the first call for a name records the old value. The desktop test sets HOME twice, and
    // a second record would save the test's own "/home/me" as the value to restore.
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name);
      // An empty optional means the variable did not exist, which is kept apart from one set to an
      // empty string.
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~env_override() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Asks the password database and not HOME, which gives the expected value for cases where HOME is
// unset or empty.
std::string password_home() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// A trailing slash on HOME is not doubled, and an empty XDG_DATA_HOME counts as unset.
TEST(app_folders, user_data_folder_follows_xdg_then_home_then_password_database) {
  const struct {
    std::optional<std::string> home, data_home;
    std::string expected;
  } cases[] = {
      {"/home/me", std::nullopt, "/home/me/.local/share"},
      {"/home/me/", std::nullopt, "/home/me/.local/share"},
      {"/home/me", "/data/xdg", "/data/xdg"},
      {"/home/me", "", "/home/me/.local/share"},
      {"/home/me", "relative/xdg", "/home/me/.local/share"},  // relative XDG paths are invalid
      {std::nullopt, std::nullopt, password_home() + "/.local/share"},
      {"", std::nullopt, password_home() + "/.local/share"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that its destructor restores both variables before the next
    // case.
    env_override env;
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(get_app_data_dir(false), c.expected)
        << "HOME=" << c.home.value_or("<unset>") << " XDG_DATA_HOME=" << c.data_home.value_or("<unset>");
  }
}

// In the last case the relative entry and the empty one between the colons are skipped, and the
// chosen entry keeps its trailing slash.
TEST(app_folders, system_data_folder_is_the_first_absolute_xdg_data_dir) {
  const struct {
    std::optional<std::string> data_dirs;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/usr/local/share"},
      {"", "/usr/local/share"},
      {"/opt/share:/usr/share", "/opt/share"},
      {"rel/share::/usr/share/", "/usr/share/"},
  };
  for (const auto& c : cases) {
    env_override env;
    env.set("XDG_DATA_DIRS", c.data_dirs);
    // This folder must not show up in the result, since the system folder does not depend on HOME.
    env.set("HOME", "/elsewhere");
    EXPECT_EQ(get_app_data_dir(true), c.expected) << c.data_dirs.value_or("<unset>");
  }
}

TEST(app_folders, logger_starts_in_the_data_folder_under_home) {
  // Declared before env and so destroyed after it: HOME stops pointing at the folder before the
  // folder object goes away.
  test::temp_dir home;
  env_override env;
  env.set("HOME", home.path());
  // A value inherited from the user's session would win over HOME and send the log outside the
  // temporary folder.
  env.set("XDG_DATA_HOME", std::nullopt);

  const fbstring log_path = fs::combine(get_app_data_dir(false), "KavoDisplay", "kavo_display.log");
  ASSERT_TRUE(core::start_logger(log_path, core::LogLevel::Default, false));
  core::log()->info("started");
  core::shutdown_logger();
  // The test makes no folders under home itself, so the code it calls has to create the whole
  // path.
  EXPECT_TRUE(fs::is_regular_file(home.file(".local/share/KavoDisplay/kavo_display.log")));

  // Linux has no host sandbox containers: callers get "" and skip it instead of writing twice.
  EXPECT_EQ(get_app_data_sandbox_full("KavoDisplay"), "");
  EXPECT_EQ(get_app_data_sandbox_free("KavoDisplay"), "");
}

TEST(app_folders, home_desktop_executable_and_machine_name) {
  {
    env_override env;
    env.set("HOME", "/home/me");
    EXPECT_EQ(get_home_dir(), "/home/me");
    EXPECT_EQ(get_desktop_dir(), "/home/me/Desktop");
    // Unlike the data folder, the home folder has no fallback to the password database.
    env.set("HOME", std::nullopt);
    EXPECT_EQ(get_home_dir(), "");
  }
  // readlink writes no terminating zero. The zero-filled buffer and the length reduced by one
  // supply it.
  char exe[1024] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  EXPECT_EQ(get_executable_dir(), fs::parent_path(exe));

  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  EXPECT_EQ(get_machine_name(), host);
}

// Encoding works byte by byte with upper-case hex digits, so a two-byte UTF-8 character becomes
// two escapes.
TEST(url_encoding, percent_encoding_keeps_only_the_unreserved_set) {
  const struct {
    fbstring in, expected;
  } cases[] = {
      {"azAZ09-._~", "azAZ09-._~"},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"\xc3\xa9", "%C3%A9"},
      {"?&=#+%", "%3F%26%3D%23%2B%25"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_encode(c.in), c.expected) << c.in;
  // The path variant keeps "/" as a separator, where url_encode turns it into %2F.
  EXPECT_EQ(url_encode_path("/a b/c\xc3\xa9"), "/a%20b/c%C3%A9");
}

TEST(url_encoding, escape_email_touches_plus_signs_only) {
  EXPECT_EQ(escape_email("a+b+c@x.org"), "a%2Bb%2Bc@x.org");
  EXPECT_EQ(escape_email("plain@x.org"), "plain@x.org");
}

TEST(url_encoding, mail_links_encode_address_subject_and_body) {
  EXPECT_EQ(mailto_url("me+tag@x.org", "Hi & bye", "line 1\nline 2"),
            "mailto:me%2Btag@x.org?subject=Hi%20%26%20bye&body=line%201%0Aline%202");
  // A "?" or "&" in the address or subject cannot add fields of its own.
  EXPECT_EQ(mailto_url("a@x.org?cc=b@y.org", "s&body=x", ""), "mailto:a@x.org%3Fcc%3Db@y.org?subject=s%26body%3Dx&body=");
  // The comma between recipients stays literal, and empty fields are still written out.
  EXPECT_EQ(mailto_url("a@x.org,b@y.org", "", ""), "mailto:a@x.org,b@y.org?subject=&body=");
}

TEST(guid, fresh_version_4_identifiers) {
  std::set<fbstring> seen;
  for (int i = 0; i < 100; ++i) {
    const fbstring id = new_guid();
    // 32 hex digits and 4 dashes, grouped 8-4-4-4-12.
    ASSERT_EQ(id.size(), 36u);
    for (size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[pos], '-') << id;
    EXPECT_EQ(id[14], '4') << id;
    // Position 19 carries the variant: its top two bits are 10, which leaves 8, 9, a or b.
    EXPECT_NE(fbstring("89ab").find(id[19]), fbstring::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), fbstring::npos) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so a count of 100 means that no identifier repeated.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
