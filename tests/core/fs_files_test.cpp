/*
 * Checks the file system helpers against real files, folders and links in a temporary folder. Most
 * helpers report failure by returning false or an empty result, but the tests also pin two that
 * raise a Boost exception. Several tests build on the state left by their earlier lines, so the
 * order of statements within them matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/exception.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "core/fs/fs.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;

// Replaces existing content, and the stream closes on return, so the text is on file before the
// caller's next step. A failed write is not reported here.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// GoogleTest builds a new fixture object for each test, so names such as "a" or "file" can be
// reused without one test seeing another's files.
class fs_files : public ::testing::Test {
 protected:
  test::temp_dir dir;
};

TEST_F(fs_files, status_queries_tell_links_files_and_folders_apart) {
  write_text(dir.file("file"), "x");
  ASSERT_TRUE(fs::create_directory(dir.file("folder")));
  // The target comes first and the link second. The target need not exist, which is how the
  // dangling link is made.
  ASSERT_TRUE(fs::create_symlink(dir.file("missing"), dir.file("dangling")));
  ASSERT_TRUE(fs::create_symlink(dir.file("file"), dir.file("to_file")));

  const struct {
    const char* name;
    bool exists, regular, directory, symlink;
  } cases[] = {
      {"file", true, true, false, false},     {"folder", true, false, true, false},
      {"dangling", false, false, false, true}, {"to_file", true, true, false, true},
      {"missing", false, false, false, false}, {"file/below", false, false, false, false},
  };
  // All queries but is_symlink follow links: "dangling" is a symlink that does not exist, and
  // "to_file" is both a symlink and a regular file. "file/below" goes through a regular file, and
  // that counts as not found rather than as an error.
  for (const auto& c : cases) {
    const auto path = dir.file(c.name);
    EXPECT_EQ(fs::exists(path), c.exists) << c.name;
    EXPECT_EQ(fs::is_regular_file(path), c.regular) << c.name;
    EXPECT_EQ(fs::is_directory(path), c.directory) << c.name;
    EXPECT_EQ(fs::is_symlink(path), c.symlink) << c.name;
  }
}

TEST_F(fs_files, exists_raises_for_failures_other_than_not_found) {
  // A loop of links is neither "there" nor "not found".
  ASSERT_TRUE(fs::create_symlink(dir.file("loop_b"), dir.file("loop_a")));
  // loop_a now points to loop_b and loop_b back to loop_a, so resolving either name never reaches
  // a file.
  ASSERT_TRUE(fs::create_symlink(dir.file("loop_a"), dir.file("loop_b")));
  EXPECT_THROW(fs::exists(dir.file("loop_a")), boost::filesystem::filesystem_error);
}

TEST_F(fs_files, last_write_time_is_seconds_and_raises_when_missing) {
  write_text(dir.file("f"), "x");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("f").c_str(), &st), 0);
  EXPECT_EQ(fs::last_write_time(dir.file("f")), static_cast<int64_t>(st.st_mtime));
  EXPECT_THROW(fs::last_write_time(dir.file("missing")), boost::filesystem::filesystem_error);
}

TEST_F(fs_files, folder_creation_succeeds_when_already_there_and_fails_on_a_file) {
  EXPECT_TRUE(fs::create_directories(dir.file("a/b/c")));
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  EXPECT_TRUE(fs::create_directories(dir.file("a/b/c")));
  EXPECT_TRUE(fs::create_directory(dir.file("a")));
  // create_directory makes one level only, unlike create_directories, which made a, a/b and a/b/c
  // above.
  EXPECT_FALSE(fs::create_directory(dir.file("x/y")));  // missing parent

  write_text(dir.file("plain"), "x");
  EXPECT_FALSE(fs::create_directories(dir.file("plain")));
  EXPECT_FALSE(fs::create_directory(dir.file("plain")));

  EXPECT_TRUE(fs::create_parent_directories(dir.file("p/q/file.txt")));
  EXPECT_TRUE(fs::is_directory(dir.file("p/q")));
  EXPECT_FALSE(fs::exists(dir.file("p/q/file.txt")));
  // A bare name has no parent part, so there is nothing to create and the call still succeeds.
  EXPECT_TRUE(fs::create_parent_directories("just_a_name.txt"));
  EXPECT_FALSE(fs::exists("just_a_name.txt"));
}

TEST_F(fs_files, removal_of_nothing_succeeds) {
  EXPECT_TRUE(fs::remove(dir.file("missing")));
  EXPECT_TRUE(fs::remove_all(dir.file("missing")));

  ASSERT_TRUE(fs::create_directories(dir.file("tree/sub")));
  write_text(dir.file("tree/sub/f"), "x");
  EXPECT_FALSE(fs::remove(dir.file("tree")));  // not empty
  EXPECT_TRUE(fs::remove_all(dir.file("tree")));
  EXPECT_FALSE(fs::exists(dir.file("tree")));
}

TEST_F(fs_files, copy_file_respects_overwrite_and_rename_replaces) {
  write_text(dir.file("a"), "new");
  write_text(dir.file("b"), "old");
  EXPECT_FALSE(fs::copy_file(dir.file("a"), dir.file("b"), false));
  EXPECT_EQ(kavo::test::file_contents(dir.file("b")), "old");
  EXPECT_TRUE(fs::copy_file(dir.file("a"), dir.file("b"), true));
  EXPECT_EQ(kavo::test::file_contents(dir.file("b")), "new");
  EXPECT_FALSE(fs::copy_file(dir.file("missing"), dir.file("c"), true));

  write_text(dir.file("c"), "third");
  // "a" already exists with the text "new", so this shows that a plain rename replaces its target
  // too.
  EXPECT_TRUE(fs::rename(dir.file("c"), dir.file("a")));
  EXPECT_EQ(kavo::test::file_contents(dir.file("a")), "third");
  EXPECT_TRUE(fs::rename_with_overwrite(dir.file("a"), dir.file("b")));
  EXPECT_EQ(kavo::test::file_contents(dir.file("b")), "third");
  EXPECT_FALSE(fs::exists(dir.file("a")));
  // The source went away with the rename above. "b" must therefore keep "third", which the copy
  // below relies on.
  EXPECT_FALSE(fs::rename(dir.file("a"), dir.file("b")));

  EXPECT_TRUE(fs::copy(dir.file("b"), dir.file("d"), true));
  EXPECT_EQ(kavo::test::file_contents(dir.file("d")), "third");
}

TEST_F(fs_files, enum_dir_lists_full_paths_in_byte_order) {
  for (const char* name : {"a", "B", "c.cube"}) write_text(dir.file(name), "x");
  ASSERT_TRUE(fs::create_directory(dir.file("sub")));
  std::vector<std::string> seen;
  fs::enum_dir(dir.path(), [&](const fbstring& p) { seen.push_back(p); }, true);
  // Byte order puts "B" (0x42) before "a" (0x61), and the subfolder is listed among the files by
  // name. Both listings compared or expected empty with true as the last argument come before the
  // folder is cleared below.
  EXPECT_EQ(seen, (std::vector<std::string>{dir.file("B"), dir.file("a"), dir.file("c.cube"), dir.file("sub")}));

  seen.clear();
  fs::enum_dir(dir.file("missing"), [&](const fbstring& p) { seen.push_back(p); }, true);
  EXPECT_TRUE(seen.empty());
  fs::enum_dir(dir.path(), nullptr, false);  // an empty callback receives nothing

  // The callback runs after the listing is closed, so it may change the folder it lists.
  fs::enum_dir(dir.path(), [](const fbstring& p) { fs::remove_all(p); }, false);
  seen.clear();
  fs::enum_dir(dir.path(), [&](const fbstring& p) { seen.push_back(p); }, false);
  EXPECT_TRUE(seen.empty());
}

TEST_F(fs_files, has_subfolders_skips_the_named_folder_only) {
  write_text(dir.file("file"), "x");
  // A plain file does not count as a subfolder, so the folder has none yet.
  EXPECT_FALSE(fs::has_subfolders(dir.path(), ""));
  ASSERT_TRUE(fs::create_directory(dir.file("cache")));
  EXPECT_FALSE(fs::has_subfolders(dir.path(), "cache"));
  EXPECT_TRUE(fs::has_subfolders(dir.path(), "other"));
  // Null skips no name, so "cache" itself counts.
  EXPECT_TRUE(fs::has_subfolders(dir.path(), nullptr));
  EXPECT_FALSE(fs::has_subfolders(dir.file("missing"), nullptr));
}

TEST_F(fs_files, canonical_if_exists_resolves_links_and_dots) {
  ASSERT_TRUE(fs::create_directories(dir.file("real/sub")));
  ASSERT_TRUE(fs::create_symlink(dir.file("real"), dir.file("link")));
  // The expected path comes from the function itself, not from dir, because the temporary folder's
  // own path may run through a link.
  const fbstring real = fs::canonical_if_exists(dir.file("real/sub"));
  ASSERT_FALSE(real.empty());
  // "link" leads to "real", and "sub/../sub/." folds to "sub", so this must end at the same
  // real/sub.
  EXPECT_EQ(fs::canonical_if_exists(dir.file("link/sub/../sub/.")), real);
  EXPECT_EQ(fs::canonical_if_exists(dir.file("missing")), "");
  EXPECT_EQ(fs::canonical_if_exists(""), "");
}

TEST_F(fs_files, temp_names_are_fresh_and_create_temp_file_reserves_one) {
  const fbstring name = core::utils::temp_filename();
  EXPECT_EQ(fs::parent_path(name), fs::get_temp_dir());
  ASSERT_EQ(fs::filename(name).size(), 19u);
  EXPECT_NE(name, core::utils::temp_filename());
  // temp_filename only makes up a name; no file is created for it, unlike create_temp_file below.
  EXPECT_FALSE(fs::exists(name));

  const fbstring created = core::utils::create_temp_file();
  ASSERT_FALSE(created.empty());
  EXPECT_TRUE(fs::is_regular_file(created));
  struct stat st {};
  ASSERT_EQ(::stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // This file was not requested under the fixture's folder, so the test removes it itself.
  EXPECT_TRUE(fs::remove(created));
}

}  // namespace
