/*
 * Exercises lut_manager as an ordered catalogue of .cube files, with an active index and a small
 * preview buffer. The fixture writes sources into a temporary folder and remembers their paths,
 * because the cache names are derived from them. Tests then load the folder or single files and
 * walk the catalogue by index. A folder already loaded is skipped until clear is called, so the
 * order of load_all and clear matters.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "color/lut/lut_manager.h"
#include "tests/color/cube_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace kavo::color {
namespace {

// A .cube text of an N-point lattice whose values all equal `value`.
std::string flat_cube(unsigned n, float value) {
  std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
  const std::string line = std::to_string(value) + " " + std::to_string(value) + " " + std::to_string(value) + "\n";
  // Each of the n * n * n points has the same value, so the first float of a loaded lattice is
  // enough to tell which file it came from.
  for (unsigned i = 0; i < n * n * n; ++i) text += line;
  return text;
}

// A folder of LUT files whose cache files in /tmp go with it.
class lut_folder : public ::testing::Test {
 protected:
  ~lut_folder() override {
    // The paths are still available here, since members are destroyed only after the destructor
    // body has run.
    for (const auto& path : written) std::remove(lut_manager::get_cache_filename(path).c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    test::write_text_file(path, text);
    written.push_back(path);
    return path;
  }
  std::vector<std::string> listed(lut_manager& manager) {
    std::vector<std::string> paths;
    // The walk stops at the first null, so it relies on the catalogue having no gaps; a file that
    // failed to load still has an entry.
    for (int i = 0; manager.get_lut(i); ++i) paths.push_back(manager.get_lut(i)->get_path());
    return paths;
  }

  test::temp_dir dir;
  std::vector<std::string> written;
};

TEST_F(lut_folder, loads_the_cube_files_sorted_and_keeps_a_bad_one_listed) {
  write("b.CUBE", flat_cube(2, 0.5f));
  write("a.cube", flat_cube(3, 0.25f));
  write("bad.cube", "TITLE \"no lattice here\"\n0 0 0\n");
  write("notes.txt", flat_cube(2, 0.1f));
  // A folder with a matching name must be left out just as notes.txt is, so the extension alone
  // does not qualify an entry.
  ASSERT_EQ(mkdir(dir.file("x.cube").c_str(), 0700), 0);

  test::log_capture log;
  lut_manager manager;
  manager.load_all(dir.path());
  EXPECT_EQ(listed(manager),
            (std::vector<std::string>{dir.file("a.cube"), dir.file("b.CUBE"), dir.file("bad.cube")}));
  EXPECT_EQ(manager.get_lut(0)->get_lut_size(), 3u);
  EXPECT_EQ(manager.get_lut(0)->get_lut_data()[0], 0.25f);
  EXPECT_EQ(manager.get_lut(1)->get_lut_size(), 2u);
  // The failed file stays in the catalogue, empty, and its reader said why.
  EXPECT_EQ(manager.get_lut(2)->get_lut_size(), 0u);
  EXPECT_TRUE(log.contains("no LUT_3D_SIZE line in " + dir.file("bad.cube"))) << log.text();
}

TEST_F(lut_folder, many_files_load_on_a_bounded_number_of_threads) {
  const int count = 48;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The first file written is lut_47.cube with value 0.47. After sorting, index i must therefore
    // hold i / 100, which ties each lattice to its name whatever order the threads finish in.
    std::snprintf(name, sizeof name, "lut_%02d.cube", count - 1 - i);  // written in reverse order
    write(name, flat_cube(17, float(count - 1 - i) / 100.0f));
  }
  // Counts this process's loading threads while the folder loads.
  std::atomic<bool> done{false};
  std::atomic<int> peak{0};
  std::thread watcher([&] {
    while (!done) {
      int loaders = 0;
      if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
          // A thread can end between readdir and this open; getline then fails and the entry is
          // not counted.
          std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
          std::string name;
          // Linux cuts thread names to 15 characters, and this prefix is exactly 15 long, so a
          // longer name still matches.
          if (std::getline(comm, name) && name.rfind("lut_manager::lo", 0) == 0) ++loaders;
        }
        closedir(tasks);
      }
      // Only the watcher writes the peak, so a separate load and store lose no update.
      peak = std::max(peak.load(), loaders);
    }
  });
  lut_manager manager;
  manager.load_all(dir.path());
  done = true;
  // Joining before the checks makes the peak final. It is a sampled value, so it can miss a short
  // burst but cannot exceed the real number of threads.
  watcher.join();

  const auto paths = listed(manager);
  ASSERT_EQ(paths.size(), size_t(count));
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  // Exact comparison works because six printed decimals hold these hundredths in full, so they
  // parse to the same float as the division.
  for (int i = 0; i < count; ++i) EXPECT_EQ(manager.get_lut(i)->get_lut_data()[0], float(i) / 100.0f) << i;
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  EXPECT_LE(peak.load(), int(std::max(1u, std::thread::hardware_concurrency())));
}

TEST_F(lut_folder, same_folder_is_not_reloaded_until_cleared) {
  write("a.cube", flat_cube(2, 0.5f));
  lut_manager manager;
  manager.load_all(dir.path());
  ASSERT_EQ(listed(manager).size(), 1u);
  write("c.cube", flat_cube(2, 0.5f));
  manager.load_all(dir.path());
  // The new file stays unseen because the folder is recognised and not scanned again.
  EXPECT_EQ(listed(manager).size(), 1u) << "already loaded";
  manager.clear();
  EXPECT_FALSE(manager.get_lut(0));
  manager.load_all(dir.path());
  EXPECT_EQ(listed(manager).size(), 2u);

  // Paths that are not folders change nothing.
  manager.load_all(dir.file("a.cube"));
  manager.load_all(dir.file("missing"));
  manager.load_all("");
  EXPECT_EQ(listed(manager).size(), 2u);
}

TEST_F(lut_folder, active_lut) {
  lut_manager manager;
  EXPECT_FALSE(manager.get_active_lut()) << "nothing is active at start";
  EXPECT_FALSE(manager.set_active(0)) << "empty catalogue";
  EXPECT_TRUE(manager.set_active(-1)) << "already the active index";
  write("a.cube", flat_cube(2, 0.1f));
  write("b.cube", flat_cube(2, 0.2f));
  manager.load_all(dir.path());
  struct row {
    int index;
    bool accepted;
    int active_after;
  };
  // The rows run in order on one manager: index 1 may be chosen twice, 2 and -5 are refused and
  // leave 1 active, then 0 replaces it.
  const row rows[] = {{1, true, 1}, {1, true, 1}, {2, false, 1}, {-5, false, 1}, {0, true, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(manager.set_active(r.index), r.accepted) << r.index;
    ASSERT_TRUE(manager.get_active_lut());
    EXPECT_EQ(manager.get_active_lut()->get_path(), manager.get_lut(r.active_after)->get_path()) << r.index;
  }
  EXPECT_FALSE(manager.get_lut(-1));
  EXPECT_FALSE(manager.get_lut(2));
  // clear keeps the index; the LUT behind it is gone.
  manager.clear();
  EXPECT_FALSE(manager.get_active_lut());
}

TEST_F(lut_folder, load_appends_and_counts) {
  const std::string a = write("a.cube", flat_cube(2, 0.1f));
  lut_manager manager;
  EXPECT_EQ(manager.load(a, false), 1u);
  EXPECT_EQ(manager.load(dir.file("missing.cube"), false), 2u) << "a failed load is still listed";
  // Paths are not merged: the file loaded first is appended again as a third entry.
  EXPECT_EQ(manager.load(a, true), 3u);
}

TEST(lut_manager, preview_positions) {
  lut_manager manager;
  uint8_t r = 1, g = 1, b = 1;
  // A 640 x 480 picture maps onto the buffer at half scale: its last pixel is the buffer's last.
  manager.store_preview(639, 479, 640, 480, 10, 20, 30);
  manager.fetch_preview(319, 239, 320, 240, r, g, b);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  // Positions outside the 320 x 240 buffer: a picture taller than 4:3, and a width of 0.
  struct row {
    unsigned x, y, width, height;
  };
  // Both axes use the width's scale, so in a 320 x 480 picture row 240 stays 240, one past the
  // last buffer row.
  const row outside[] = {{0, 240, 320, 480}, {319, 479, 320, 480}, {320, 0, 320, 240}, {5, 5, 0, 0}, {0, 0, 0, 0},
                         {4000000000u, 4000000000u, 1, 1}};
  for (const auto& o : outside) {
    manager.store_preview(o.x, o.y, o.width, o.height, 99, 99, 99);
    // Starting from 7 shows that the fetch writes black itself and does not merely leave the
    // outputs alone.
    r = g = b = 7;
    manager.fetch_preview(o.x, o.y, o.width, o.height, r, g, b);
    EXPECT_EQ(r + g + b, 0) << o.x << " " << o.y << " " << o.width << ": reads outside are black";
  }
  // Nothing inside was written by those stores.
  int written = 0;
  for (unsigned y = 0; y < 240; ++y)
    for (unsigned x = 0; x < 320; ++x) {
      manager.fetch_preview(x, y, 320, 240, r, g, b);
      if (r || g || b) ++written;
    }
  // The one lit pixel is (319, 239) from the first store; a stray 99 would raise the count.
  EXPECT_EQ(written, 1);
}

TEST(lut_manager, instance_is_one_object) { EXPECT_EQ(&lut_manager::instance(), &lut_manager::instance()); }

}  // namespace
}  // namespace kavo::color
