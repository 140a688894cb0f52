// Nothing a save does can leave config.ini half written or lose it: processes killed mid-save, readers
// racing a saver, a missing folder, a file that does not read, a path that cannot be written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "KavoDisplayCommon/config/config_utils.h"
#include "tests/kd_config/config_home.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::OfxConfig;

// Two records that differ in every kind of field and in length, so that a torn file cannot pass for
// either of them.
OfxConfig record_a() {
  OfxConfig c;
  c.gain = 1.5f;
  c.language = "pl_PL.UTF-8";
  c.connect_id = std::string(300, 'a');
  c.unknown.keys = {{"future", "a"}};
  return c;
}

OfxConfig record_b() {
  OfxConfig c;
  c.mode = 1;
  c.gamma = 2.2f;
  c.fullscreen = true;
  c.window_state = std::string(900, 'b');
  c.unknown.sections = {{"extra", {{"x", "1"}}}};
  return c;
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class settings_durability : public kd::test::config_home {};

TEST_F(settings_durability, a_saver_killed_at_random_moments_leaves_one_of_its_records) {
  std::mt19937 random(20240611);
  kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
  for (int round = 0; round < 25; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (bool a = round % 2 == 0;; a = !a) kd::ConfigUtils::save_kavo_display_ofx_config(a ? record_a() : record_b());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<>(200, 8000)(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    kavo::test::log_capture log;
    const OfxConfig found = kd::ConfigUtils::read_kavo_display_ofx_config();
    EXPECT_EQ(log.count("Utils::read_ofx_config"), 0u) << "round " << round << ": " << log.text();
    EXPECT_TRUE(found == record_a() || found == record_b()) << "round " << round;
  }
  // The next save removes whatever temporaries the killed savers left.
  kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"config.ini"});
}

TEST_F(settings_durability, a_reader_sees_only_whole_records_while_another_thread_saves) {
  kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
  kavo::test::log_capture log;  // the logger is in place before the saver logs
  std::atomic<bool> saving{true};
  std::thread saver([&] {
    for (int i = 0; i < 150; ++i) kd::ConfigUtils::save_kavo_display_ofx_config(i % 2 ? record_a() : record_b());
    saving = false;
  });
  int reads = 0;
  int torn = 0;
  while (saving || reads == 0) {
    const OfxConfig found = kd::ConfigUtils::read_kavo_display_ofx_config();
    if (!(found == record_a() || found == record_b())) ++torn;
    ++reads;
  }
  saver.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(log.count("Utils::read_ofx_config"), 0u) << log.text();
  // Every temporary file was renamed into place.
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"config.ini"});
}

// Each save clears what earlier saves left; a save still under way in another thread (or process) keeps
// its file.
TEST_F(settings_durability, savers_at_the_same_time_leave_each_other_s_files_alone) {
  kavo::test::log_capture log;
  std::vector<std::thread> savers;
  for (int saver = 0; saver < 3; ++saver)
    savers.emplace_back([saver] {
      for (int i = 0; i < 60; ++i) kd::ConfigUtils::save_kavo_display_ofx_config((i + saver) % 2 ? record_a() : record_b());
    });
  for (std::thread& saver : savers) saver.join();
  EXPECT_EQ(log.count("cannot save"), 0u) << log.text();
  EXPECT_EQ(log.count("removed"), 0u) << log.text();
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"config.ini"});
}

TEST_F(settings_durability, a_missing_folder_is_created) {
  ASSERT_FALSE(std::filesystem::exists(folder()));
  kd::ConfigUtils::save_kavo_display_ofx_config(record_b());
  EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record_b());
}

TEST_F(settings_durability, a_file_that_does_not_read_is_kept_as_bad_before_the_save_replaces_it) {
  const std::string broken = "mode=CPU\ngain=1\ngain=2\n";
  write_config(broken);
  EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), OfxConfig{});

  kavo::test::log_capture log;
  kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
  EXPECT_EQ(read_bytes(config_path() + ".bad"), broken);
  EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record_a());
  EXPECT_TRUE(log.contains("kept the unreadable " + config_path() + " as " + config_path() + ".bad")) << log.text();

  // A good file is replaced without a copy.
  kd::ConfigUtils::save_kavo_display_ofx_config(record_b());
  EXPECT_EQ(read_bytes(config_path() + ".bad"), broken);
  EXPECT_EQ(log.count("kept the unreadable"), 1u);

  // A file broken again is kept beside the first, which may hold the settings from before either edit.
  const std::string broken_again = "mode=GPU\ngain=3\ngain=4\n";
  write_config(broken_again);
  kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
  EXPECT_EQ(read_bytes(config_path() + ".bad"), broken);
  EXPECT_EQ(read_bytes(config_path() + ".bad.2"), broken_again);
  EXPECT_TRUE(log.contains("kept the unreadable " + config_path() + " as " + config_path() + ".bad.2")) << log.text();
}

TEST_F(settings_durability, a_path_that_cannot_be_written_logs_the_path_and_keeps_what_is_there) {
  struct blocked_case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& file)> make;
  };
  const blocked_case cases[] = {
      // A file where the folder should be: the folder cannot be made.
      {"file in place of the folder", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; }},
      // A folder where the file should be: the rename over it fails.
      {"folder in place of the file",
       [](const std::string&, const std::string& p) { std::filesystem::create_directories(p + "/inside"); }},
  };
  for (const blocked_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    c.make(folder(), config_path());
    kavo::test::log_capture log;
    kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
    EXPECT_TRUE(log.contains("Utils::save_ofx_config_in cannot save " + config_path())) << log.text();
  }
  // The folder in the way is untouched and no temporary file is left beside it.
  EXPECT_TRUE(std::filesystem::is_directory(config_path() + "/inside"));
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"config.ini"});
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A config.ini that is a link (a dotfiles folder, a shared settings file) stays one: the save replaces
// the file it leads to, with that file's mode, as it does for a plain file.
TEST_F(settings_durability, a_save_replaces_the_file_a_link_leads_to_and_keeps_its_mode) {
  namespace fs = std::filesystem;
  struct link_case {
    const char* name;
    const char* link;         // config.ini's text, none for a plain file
    const char* second_link;  // dotfiles/link.ini's text, when config.ini leads there
    mode_t mode;
  };
  const std::string dotfiles = home() + "/dotfiles";
  const link_case cases[] = {
      {"plain file, private", nullptr, nullptr, 0600},
      {"plain file, group-readable", nullptr, nullptr, 0640},
      {"relative link", "../dotfiles/settings.ini", nullptr, 0600},
      {"absolute link to a relative link", "@/dotfiles/link.ini", "settings.ini", 0644},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::remove_all(dotfiles);
    fs::create_directories(folder());
    fs::create_directories(dotfiles);
    const std::string file = c.link == nullptr ? config_path() : dotfiles + "/settings.ini";
    std::ofstream(file) << "gain=1.5\n";
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::string link_text = c.link == nullptr ? "" : c.link[0] == '@' ? home() + (c.link + 1) : c.link;
    if (c.link != nullptr) fs::create_symlink(link_text, config_path());
    if (c.second_link != nullptr) fs::create_symlink(c.second_link, dotfiles + "/link.ini");

    kavo::test::log_capture log;
    kd::ConfigUtils::save_kavo_display_ofx_config(record_b());
    EXPECT_EQ(log.count("cannot save"), 0u) << log.text();
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record_b());
    EXPECT_EQ(fs::is_symlink(config_path()), c.link != nullptr);
    if (c.link != nullptr) {
      EXPECT_EQ(fs::read_symlink(config_path()).string(), link_text);
    }
    if (c.second_link != nullptr) {
      EXPECT_EQ(fs::read_symlink(dotfiles + "/link.ini").string(), c.second_link);
    }
    EXPECT_EQ(mode_of(file), c.mode);
    // No temporary is left on either side.
    EXPECT_EQ(files_in(folder()), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(files_in(dotfiles).size(), size_t{c.link != nullptr} + size_t{c.second_link != nullptr});
  }
}

// A link may lead anywhere: to a file of another program, to one of the system when the program runs as
// root. Unless what it leads to reads as settings, the save leaves it as it is (never renamed, never
// written): the link itself is kept as config.ini.bad and a new file takes its place.
TEST_F(settings_durability, a_link_to_something_that_is_not_a_settings_file_is_set_aside_and_its_target_left_alone) {
  namespace fs = std::filesystem;
  const std::string elsewhere = home() + "/elsewhere";
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  struct target_case {
    const char* name;
    std::function<void(const std::string& target)> make;  // what the link leads to; none for a dangling link
    std::function<bool(const std::string& target)> unchanged;
  };
  const auto holds = [](const std::string& expected) {
    return [expected](const std::string& target) { return read_bytes(target) == expected; };
  };
  const target_case cases[] = {
      {"a file of another kind", [&](const std::string& t) { std::ofstream(t) << passwd; }, holds(passwd)},
      {"settings that do not read", [](const std::string& t) { std::ofstream(t) << "gain=1\ngain=2\n"; },
       holds("gain=1\ngain=2\n")},
      {"a folder", [](const std::string& t) { fs::create_directories(t + "/inside"); },
       [](const std::string& t) { return fs::is_directory(t + "/inside") && !fs::exists(t + "/config.ini"); }},
      {"nothing (a dangling link)", nullptr, [](const std::string& t) { return !fs::exists(fs::symlink_status(t)); }},
  };
  for (const target_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::remove_all(elsewhere);
    fs::create_directories(folder());
    fs::create_directories(elsewhere);
    const std::string target = elsewhere + "/passwd";
    if (c.make) c.make(target);
    fs::create_symlink(target, config_path());

    kavo::test::log_capture log;
    EXPECT_TRUE(kd::ConfigUtils::save_kavo_display_ofx_config(record_b()));
    EXPECT_TRUE(c.unchanged(target)) << "the link's target is as it was";
    EXPECT_FALSE(fs::exists(target + ".bad"));
    EXPECT_EQ(files_in(elsewhere), c.make ? std::vector<std::string>{"passwd"} : std::vector<std::string>{});
    EXPECT_FALSE(fs::is_symlink(config_path())) << "a new file in the link's place";
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), record_b());
    ASSERT_TRUE(fs::is_symlink(config_path() + ".bad"));
    EXPECT_EQ(fs::read_symlink(config_path() + ".bad").string(), target) << "the link kept as it was";
    EXPECT_TRUE(log.contains("kept the link " + config_path() + ", which does not lead to a settings file, as " +
                             config_path() + ".bad"))
        << log.text();
  }
}

// A saver killed before its rename leaves its temporary; the next save removes it, and so does the
// clean-up of a start, which saves nothing: no other file, and nothing while another save is under way.
TEST_F(settings_durability, the_temporaries_of_saves_that_did_not_end_are_removed) {
  struct clean_up {
    const char* name;
    void (*run)();
    const char* logged;
    OfxConfig after;  // the file once the clean-up has run
  };
  const clean_up clean_ups[] = {
      {"a save", [] { kd::ConfigUtils::save_kavo_display_ofx_config(record_a()); }, "Utils::save_ofx_config_in", record_a()},
      {"a start", [] { kd::ConfigUtils::remove_unfinished_saves(); }, "Utils::remove_unfinished_saves", record_b()},
  };
  std::filesystem::create_directories(folder());
  const std::string stale = config_path() + ".Ab3dE6g8.tmp";
  const std::vector<std::string> others = {config_path() + ".bad", config_path() + ".short.tmp",
                                           folder() + "/imgui.ini.Ab3dE6g8.tmp", config_path() + ".Ab3dE6g8.tmp~"};
  for (const std::string& path : others) std::ofstream(path) << "x";
  for (const clean_up& c : clean_ups) {
    SCOPED_TRACE(c.name);
    kd::ConfigUtils::save_kavo_display_ofx_config(record_b());
    std::ofstream(stale) << "mode=";

    // Another save under way holds the folder's shared lock from its create to its rename.
    const int other_save = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other_save, 0);
    ASSERT_EQ(::flock(other_save, LOCK_SH), 0);
    c.run();
    EXPECT_TRUE(std::filesystem::exists(stale));
    ::close(other_save);

    kavo::test::log_capture log;
    c.run();
    EXPECT_EQ(kd::ConfigUtils::read_kavo_display_ofx_config(), c.after);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const std::string& path : others) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(log.contains(std::string(c.logged) + " removed " + stale)) << log.text();
  }
}

TEST(settings_location, the_file_is_under_the_home_data_folder) {
  kavo::test::temp_dir home;
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved_data = old_data ? std::optional<std::string>(old_data) : std::nullopt;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");

  const std::string expected = home.path() + "/.local/share/KavoDisplay/config.ini";
  EXPECT_EQ(kd::FileUtils::get_kavo_display_ofx_config_path(), expected);
  kd::ConfigUtils::save_kavo_display_ofx_config(record_a());
  EXPECT_TRUE(std::filesystem::is_regular_file(expected));

  setenv("HOME", saved_home.c_str(), 1);
  if (saved_data) setenv("XDG_DATA_HOME", saved_data->c_str(), 1);
}

}  // namespace
