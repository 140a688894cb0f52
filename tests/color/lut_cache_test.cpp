/*
 * Checks the cache file a lut keeps in /tmp for a parsed .cube source: when it is written, when it
 * is read back and which files are refused. The fixture writes a small source and derives the
 * cache name from its path. Tests tell a cache hit from a fresh parse by giving source and cache
 * different first values, or by the captured log. The modification time of the source ties the two
 * files together, so tests set it or copy it into the header.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"
#include "tests/color/cube_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/prerequisite.h"

namespace kavo::color {
namespace {

TEST(lut_cache_name, follows_the_sign_extended_fnv1_rule) {
  EXPECT_EQ(lut_manager::get_cache_filename("abc"), "/tmp/1134309195.cache");
  EXPECT_EQ(lut_manager::get_cache_filename(""), "/tmp/2166136261.cache");
  // Both bytes are above 0x7F, so as signed chars they widen to 0xFFFFFFC3 and 0xFFFFFFA9 before
  // the XOR. Hashing them as unsigned bytes gives a different name.
  EXPECT_EQ(lut_manager::get_cache_filename("\xC3\xA9"), "/tmp/376872957.cache");
}

// The header fields of a planted cache file; the defaults are those of a 2-point RGB lattice.
struct planted_header {
  uint32_t version = LUT_CACHE_VERSION;
  uint32_t channels = 3;
  uint32_t size = 2;
  float domain_min = 0.0f;
  float domain_max = 1.0f;
};

// A .cube source in a fresh folder; its cache file in /tmp is removed with the fixture.
class lut_cache : public ::testing::Test {
 protected:
  void SetUp() override {
    source = dir.file("source.cube");
    write_source(0.25f);
    cache = lut_manager::get_cache_filename(source);
    // The cache lies outside the temporary folder, so a file left at this name by an aborted run
    // would otherwise be taken for the first load's result.
    std::remove(cache.c_str());
  }
  void TearDown() override { std::remove(cache.c_str()); }

  // A 2-point lattice whose first value is `first`, after `header` lines.
  void write_source(float first, const std::string& header = "") {
    std::string text = header + "LUT_3D_SIZE 2\n" + std::to_string(first) + " 0 0\n";
    // Points 1 to 7 are the same in every source, so the first value alone tells which text a
    // lattice came from.
    for (int i = 1; i < 8; ++i) text += "1 1 1\n";
    test::write_text_file(source, text);
  }
  void set_source_time(time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  }
  // A cache file as a reader expects it (the 8 points of `size` 2 after the header), with `extra`
  // bytes appended. Version 1 files had only magic, version and time before the floats.
  void plant_cache(float first, size_t extra, const planted_header& header = {}) {
    // The header takes the source's present time, so the time check passes and a planted file is
    // refused only for its own fault. Call this after the last write to the source, or the file is
    // simply stale.
    struct stat status {};
    ASSERT_EQ(stat(source.c_str(), &status), 0);
    std::ofstream out(cache, std::ios::binary);
    const int64_t time = status.st_mtim.tv_sec;
    out.write("KSLC", 4);
    out.write(reinterpret_cast<const char*>(&header.version), 4);
    out.write(reinterpret_cast<const char*>(&time), 8);
    // The full header is 4 + 4 + 8 + 4 + 4 + 12 + 12 = 48 bytes; version 1 stops after 16.
    if (header.version != 1) {
      out.write(reinterpret_cast<const char*>(&header.channels), 4);
      out.write(reinterpret_cast<const char*>(&header.size), 4);
      for (int c = 0; c < 3; ++c) out.write(reinterpret_cast<const char*>(&header.domain_min), 4);
      for (int c = 0; c < 3; ++c) out.write(reinterpret_cast<const char*>(&header.domain_max), 4);
    }
    // The remaining 23 floats are zero, and 24 floats make 8 points of 3.
    float values[24] = {first};
    out.write(reinterpret_cast<const char*>(values), sizeof values);
    out.write(std::string(extra, '\0').data(), static_cast<std::streamsize>(extra));
  }
  // Gives -1 for an empty lattice, a value no test here writes, so it cannot be mistaken for a
  // loaded one.
  float first_value_loaded(bool expect_ok = true) {
    lut table;
    EXPECT_EQ(table.load_slow(source, true), expect_ok);
    return table.get_lut_data().empty() ? -1.0f : table.get_lut_data()[0];
  }
  off_t cache_length() {
    struct stat status {};
    // lstat measures a link itself rather than its target, and -1 means that nothing exists at the
    // name.
    return lstat(cache.c_str(), &status) == 0 ? status.st_size : -1;
  }

  test::temp_dir dir;
  std::string source;
  std::string cache;
};

TEST_F(lut_cache, second_load_reads_the_cache_and_touching_the_source_invalidates_it) {
  set_source_time(1'700'000'000);
  EXPECT_FLOAT_EQ(first_value_loaded(), 0.25f);
  // A 48-byte header and 8 points of three 4-byte floats make 144 bytes.
  EXPECT_EQ(cache_length(), 48 + 8 * 12);
  struct stat status {};
  ASSERT_EQ(stat(cache.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // New text under the old time: a load that still returns the old value came from the cache.
  write_source(0.5f);
  // Rewriting the source moved its time to the present, which would invalidate the cache before
  // the hit could be shown.
  set_source_time(1'700'000'000);
  {
    test::log_capture log;
    EXPECT_FLOAT_EQ(first_value_loaded(), 0.25f);
    EXPECT_TRUE(log.contains("Lut::load_slow: cache file loaded " + cache)) << log.text();
  }
  set_source_time(1'700'000'100);
  {
    test::log_capture log;
    EXPECT_FLOAT_EQ(first_value_loaded(), 0.5f);
    EXPECT_TRUE(log.contains("Lut::read_cache: cache invalidated (source modified)")) << log.text();
  }
  // The stale file stays; it is not rewritten.
  lut reader;
  // read_cache is given only the cache path, so the reader first loads the source with the cache
  // off. The refusal then shows that the file still carries the old time.
  ASSERT_TRUE(reader.load_slow(source, false));
  EXPECT_FALSE(reader.read_cache(cache));
}

TEST_F(lut_cache, planted_files_that_do_not_qualify_are_ignored) {
  struct plant_case {
    const char* name;
    size_t extra;
    planted_header header;
    mode_t mode;
    uid_t owner;  // 0 = this user
    const char* reason;
  };
  const bool root = geteuid() == 0;
  // The lengths are chosen to defeat looser checks: 12 extra bytes form a ninth whole point, so
  // divisibility by the point size is not enough, and a size field of 3 asks for 27 points where 8
  // follow.
  const plant_case cases[] = {
      {"trailing bytes", 4, {}, 0600, 0, "is not a lattice of 2"},
      {"one more point", 12, {}, 0600, 0, "is not a lattice of 2"},
      // The same 8 points in the layout of version 1, whose length gave N: never a wrong lattice.
      {"version 1 layout", 0, {1}, 0600, 0, "version mismatch (cache=1, expected=2)"},
      {"four floats a point", 0, {LUT_CACHE_VERSION, 4}, 0600, 0, "4 floats a point, 3 wanted"},
      {"size field of 3", 0, {LUT_CACHE_VERSION, 3, 3}, 0600, 0, "is not a lattice of 3"},
      {"size field of 1", 0, {LUT_CACHE_VERSION, 3, 1}, 0600, 0, "lattice size 1 or its domain is not usable"},
      {"empty domain", 0, {LUT_CACHE_VERSION, 3, 2, 0.5f, 0.5f}, 0600, 0, "lattice size 2 or its domain"},
      {"writable by others", 0, {}, 0666, 0, "writable by others"},
      {"writable by the group", 0, {}, 0620, 0, "writable by others"},
      {"another owner", 0, {}, 0644, root ? uid_t(65534) : uid_t(0), "not owned by this user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner == 0 && std::strcmp(c.name, "another owner") == 0) continue;  // needs root to plant
    plant_cache(0.75f, c.extra, c.header);
    // The mode of a newly created file depends on the umask, so it is set outright.
    ASSERT_EQ(chmod(cache.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(cache.c_str(), c.owner, c.owner), 0);
    }
    test::log_capture log;
    EXPECT_FLOAT_EQ(first_value_loaded(), 0.25f);
    EXPECT_TRUE(log.contains(c.reason)) << log.text();
    // Opening an existing file for writing keeps its mode and owner, which would carry one case's
    // fault into the next.
    std::remove(cache.c_str());
  }
  // The same file with none of the faults is read.
  plant_cache(0.75f, 0);
  EXPECT_FLOAT_EQ(first_value_loaded(), 0.75f);
  // Root is asked for last, so the cases that do not need it have already run.
  KAVO_REQUIRE_PREREQUISITE(root, "root, to plant a cache file of another user", "run the test as root, as CI does");
}

TEST_F(lut_cache, the_domain_is_kept_with_the_lattice) {
  write_source(0.25f, "DOMAIN_MIN -0.25 0 0\nDOMAIN_MAX 1.25 2 1\n");
  lut parsed;
  ASSERT_TRUE(parsed.load_slow(source, true));
  ASSERT_GT(cache_length(), 0);
  test::log_capture log;
  lut cached;
  // The cache was written by load_slow and is read here by load_mmap, so the domain has to survive
  // in the file both share.
  ASSERT_TRUE(cached.load_mmap(source, true));
  EXPECT_TRUE(log.contains("cache file loaded")) << log.text();
  const lut_domain expected{{-0.25f, 0.0f, 0.0f}, {1.25f, 2.0f, 1.0f}};
  EXPECT_EQ(parsed.get_domain(), expected);
  EXPECT_EQ(cached.get_domain(), expected);
  EXPECT_EQ(cached.get_lut_data(), parsed.get_lut_data());
}

TEST_F(lut_cache, a_link_at_the_cache_name_is_neither_followed_nor_replaced) {
  const std::string target = dir.file("target");
  test::write_text_file(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), cache.c_str()), 0);
  // The load still succeeds by parsing the source; only the caching is given up.
  EXPECT_FLOAT_EQ(first_value_loaded(), 0.25f);
  EXPECT_EQ(test::read_text_file(target), "precious");
  struct stat status {};
  ASSERT_EQ(lstat(cache.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(lut_cache, an_incomplete_parse_leaves_no_cache) {
  test::write_text_file(source, "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n");
  // Two of the 8 points are present. The failed load keeps what it parsed, so the first value is 0
  // and not the -1 of an empty lattice.
  EXPECT_FLOAT_EQ(first_value_loaded(false), 0.0f);
  EXPECT_EQ(cache_length(), -1);
  // A second attempt must fail as well: a partial lattice that had been cached would now load as a
  // good one.
  EXPECT_FALSE([&] {
    lut table;
    return table.load_slow(source, true);
  }());
}

TEST_F(lut_cache, a_source_that_disappeared_is_a_cache_miss) {
  EXPECT_FLOAT_EQ(first_value_loaded(), 0.25f);
  ASSERT_GT(cache_length(), 0);
  ASSERT_EQ(std::remove(source.c_str()), 0);
  // Capturing starts after the cache exists, so the message can only come from the two loads
  // without a source.
  test::log_capture log;
  lut table;
  EXPECT_NO_THROW(EXPECT_FALSE(table.load_slow(source, true)));
  EXPECT_NO_THROW(EXPECT_FALSE(table.load_mmap(source, true)));
  EXPECT_TRUE(log.contains("Lut::read_cache: source " + source + " is gone")) << log.text();
}

TEST_F(lut_cache, mmap_reader_shares_the_cache) {
  lut first;
  // The reverse direction: load_mmap writes the file and load_slow reads it.
  ASSERT_TRUE(first.load_mmap(source, true));
  EXPECT_EQ(cache_length(), 48 + 8 * 12);
  test::log_capture log;
  lut second;
  ASSERT_TRUE(second.load_slow(source, true));
  EXPECT_EQ(second.get_lut_data(), first.get_lut_data());
  EXPECT_TRUE(log.contains("cache file loaded")) << log.text();
}

}  // namespace
}  // namespace kavo::color
