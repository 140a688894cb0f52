// GPU LUT resources without a GPU: the .cube readers, the states a load ends in, refused sizes and
// malformed files (a failed state, never an exception), a release during a load, the cache file, the
// identity picture and the half-float conversion of texture data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include "color/lut/lut.h"
#include "system/luts/half_float.h"
#include "system/luts/lut_cache_file.h"
#include "system/luts/lut_loaders.h"
#include "system/luts/lut_resources.h"
#include "system/tasks/task_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo::system;
using kavo::fbstring;
using kavo::fbvector;

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before a reader opens the path.
std::string write_file(const kavo::test::temp_dir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.file(name);
  std::ofstream(path) << text;
  return path;
}

// The eight corners of a cube with two points a side, red changing fastest, so each value equals
// its own position: an identity.
const char* const two_point_lattice =
    "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// One file's text, the type asked for, and the state, size and warning its load must end with.
struct load_case {
  const char* name;
  std::string text;
  lut_type wanted;
  int32_t state;
  uint64_t size;
  const char* warning;  // null: none expected
};

TEST(gpu_lut_resources, cube_files_end_ready_or_failed_with_a_warning_and_never_throw) {
  kavo::test::temp_dir dir;
  // The size column shows how far a failing load came. It is 0 when no usable size was found, but
  // 257 when the size was read and then refused, and 2 when the lattice after a good size line was
  // short or had a bad value.
  const load_case cases[] = {
      {"3D, size line at the start", std::string("LUT_3D_SIZE 2\n") + two_point_lattice, lut_3d, lut_data::ready, 2,
       nullptr},
      {"keyword indented", std::string("  LUT_3D_SIZE 2\n") + two_point_lattice, lut_3d, lut_data::ready, 2, nullptr},
      {"the other keyword in a comment above", std::string("# LUT_1D_SIZE 4\nLUT_3D_SIZE 2\n") + two_point_lattice,
       lut_not_specified, lut_data::ready, 2, nullptr},
      {"1D shaper before the 3D lattice, either type wanted",
       std::string("LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n") + two_point_lattice, lut_not_specified,
       lut_data::failed, 0, "1D shaper blocks are not supported"},
      {"1D shaper before the 3D lattice, 3D wanted",
       std::string("LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n") + two_point_lattice, lut_3d, lut_data::failed, 0,
       "1D shaper blocks are not supported"},
      {"a value that is not a number", std::string("LUT_3D_SIZE 2\n0 nan 0\n") + two_point_lattice, lut_3d,
       lut_data::failed, 2, "not a finite number"},
      {"keyword alone on its line", std::string("LUT_3D_SIZE\n") + two_point_lattice, lut_3d, lut_data::failed, 0,
       "could not load 3D LUT"},
      {"a size too large for a long", std::string("LUT_3D_SIZE 99999999999999999999999\n") + two_point_lattice, lut_3d,
       lut_data::failed, 0, "could not load 3D LUT"},
      {"3D file asked for as 1D", std::string("LUT_3D_SIZE 2\n") + two_point_lattice, lut_1d, lut_data::failed, 0,
       "wrong lut type"},
      {"short lattice", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n", lut_3d, lut_data::failed, 2, "could not load 3D LUT"},
      {"3D size 1", "LUT_3D_SIZE 1\n0 0 0\n", lut_3d, lut_data::failed, 1, "unsupported 3D LUT size 1"},
      {"3D size 257", "LUT_3D_SIZE 257\n", lut_3d, lut_data::failed, 257, "unsupported 3D LUT size 257"},
      {"1D size 65537", "LUT_1D_SIZE 65537\n", lut_1d, lut_data::failed, 65537, "unsupported 1D LUT size 65537"},
      {"1D lines with a leading digit", "LUT_1D_SIZE 2\n0 0.5 1\n1 0.5 0\n", lut_1d, lut_data::ready, 2, nullptr},
      {"1D lines with a leading sign", "LUT_1D_SIZE 2\n-0 0.5 1\n-1 0.5 0\n", lut_1d, lut_data::ready, 2, nullptr},
      {"1D shaper with the 3D lattice after its entries",
       std::string("LUT_1D_SIZE 2\n0 0 0\n1 1 1\nLUT_3D_SIZE 2\n") + two_point_lattice, lut_not_specified,
       lut_data::failed, 2, "1D shaper blocks are not supported"},
      {"no size line", two_point_lattice, lut_3d, lut_data::failed, 0, "could not load 3D LUT"},
  };
  // One set of resources serves every case, so a failed load must leave it fit for the next.
  lut_resources luts;
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps a warning from an earlier one from satisfying the check.
    kavo::test::log_capture log;
    lut_desc desc;
    desc.path = write_file(dir, "case.cube", c.text);
    // Every case writes the same file name, so a cache left by one could answer for the text of
    // the next.
    desc.use_cache = false;
    desc.type = c.wanted;
    lut l;
    EXPECT_NO_THROW(l = luts.new_lut(desc));
    ASSERT_TRUE(l);
    // This load is not asynchronous, so its final state can be read as soon as new_lut returns. A
    // failed LUT still gets a handle, through which its state is seen.
    EXPECT_EQ(luts.get_lut_state(l), c.state);
    EXPECT_EQ(luts.lut_ready(l), c.state == lut_data::ready);
    EXPECT_EQ(luts.get_lut_desc(l)->size, c.size);
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.contains(c.warning)) << log.text();
    }
    luts.release(l);
    EXPECT_EQ(luts.get_lut_state(l), -1) << "a released handle no longer resolves";
  }
}

TEST(gpu_lut_resources, a_two_point_3d_file_gives_eight_rgba_entries_and_an_empty_path_an_identity) {
  kavo::test::temp_dir dir;
  fbvector<float> values(2 * 2 * 2 * 4);
  const std::string path = write_file(dir, "two.cube", std::string("LUT_3D_SIZE 2\n") + two_point_lattice);
  unsigned long size = 0;
  lut_type type = lut_not_specified;
  // Loading takes two steps: this one finds the size and type, from which a caller can size its
  // buffer, and the next fills the values for that size.
  ASSERT_TRUE(load_lut_size_slow(path.c_str(), size, type, 4, false));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(type, lut_3d);
  kavo::color::lut_domain domain;
  ASSERT_TRUE(load_lut_slow_3d(path.c_str(), false, 2, 4, values.data(), domain));
  EXPECT_EQ(values[4 * 5 + 0], 1.0f);  // entry 5 = (1, 0, 1)
  EXPECT_EQ(values[4 * 5 + 1], 0.0f);
  EXPECT_EQ(values[4 * 5 + 2], 1.0f);
  // The file has three values a point; the reader fills the fourth channel with 1.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[4 * i + 3], 1.0f);

  lut_resources luts;
  lut_desc identity;
  identity.size = 4;
  const lut three_d = luts.new_lut(identity);
  EXPECT_TRUE(luts.lut_ready(three_d));
  identity.type = lut_1d;
  const lut one_d = luts.new_lut(identity);
  EXPECT_TRUE(luts.lut_ready(one_d)) << "a 1D identity is ready without values";
  identity.type = lut_3d;
  identity.size = 1;
  EXPECT_EQ(luts.get_lut_state(luts.new_lut(identity)), lut_data::failed) << "1 point has no identity (0 / 0)";
  // A 3D LUT needs 4 * 4 * 4 points of 4 floats, a 1D one just 4 points of 3.
  EXPECT_EQ(lut_get_fieds_num(4, lut_3d, 4), 256u);
  EXPECT_EQ(lut_get_fieds_num(4, lut_1d, 3), 12u);
}

TEST(gpu_lut_resources, a_lut_released_while_its_job_runs_goes_when_the_job_ends) {
  task_manager tasks;
  task_manager::ptr = &tasks;
  tasks.start(1);
  // The only worker is held, so the load waits in the queue while the release comes.
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool open = false;
  tasks.enqueue("hold", [&] {
    std::unique_lock lock(gate_mutex);
    // The flag makes the wait right in either order: if the gate opens before the worker gets
    // here, it does not wait at all.
    gate_cv.wait(lock, [&] { return open; });
  });
  kavo::test::temp_dir dir;
  lut_resources luts;
  lut_desc desc;
  desc.path = write_file(dir, "two.cube", std::string("LUT_3D_SIZE 2\n") + two_point_lattice);
  desc.use_cache = false;
  desc.async = true;
  // Atomic because the load's job can call on_loaded on the worker while the test thread polls the
  // count.
  std::atomic<int> loaded{0};
  desc.on_loaded = [&](lut) { ++loaded; };
  const lut l = luts.new_lut(desc);
  ASSERT_TRUE(l);
  EXPECT_EQ(luts.get_lut_state(l), lut_data::loading);
  luts.release(l);
  EXPECT_EQ(luts.get_lut_state(l), lut_data::loading) << "the slot stays while the job may write it";
  {
    // Set under the mutex, so the worker cannot check the flag, miss the notification and then
    // sleep for good.
    std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate_cv.notify_all();
  EXPECT_TRUE(kavo::test::wait_until([&] { return loaded.load() == 1; }));
  // Polled apart from the callback count, because the slot may be given back a moment after
  // on_loaded has returned.
  EXPECT_TRUE(kavo::test::wait_until([&] { return luts.get_lut_state(l) == -1; }));
  // The slot came back: the next LUT takes it.
  lut_desc identity;
  identity.size = 2;
  // The index alone is compared: a reused slot carries a new generation, so the whole ids differ.
  EXPECT_EQ(resource_index(luts.new_lut(identity).id), resource_index(l.id));
  tasks.stop();
  task_manager::ptr = nullptr;
}

TEST(gpu_lut_resources, every_slot_taken_gives_0_and_a_release_frees_one) {
  lut_resources luts;
  lut_desc identity;
  identity.size = 2;
  lut last;
  for (uint32_t i = 0; i < lut_resources::max_luts; ++i) {
    last = luts.new_lut(identity);
    ASSERT_TRUE(last);
  }
  EXPECT_FALSE(luts.new_lut(identity));
  luts.release(last);
  EXPECT_TRUE(luts.new_lut(identity));
  kavo::test::log_capture log;
  luts.release_all_lut();
  // The slot that was released has been taken again and the refused request took none, so all 512
  // slots are live here.
  EXPECT_TRUE(log.contains("Released 512 luts"));
}

TEST(gpu_lut_resources, the_cache_file_round_trips_four_channels_and_refuses_other_layouts) {
  kavo::test::temp_dir dir;
  const std::string source = write_file(dir, "cached.cube", std::string("LUT_3D_SIZE 2\n") + two_point_lattice);
  // The cache's name follows from the source path. The file is removed before use, so one left by
  // an earlier run cannot answer, and again at the end.
  const fbstring cache = get_lut_cache_filename(source.c_str());
  ::unlink(cache.c_str());
  fbvector<float> parsed(32);
  kavo::color::lut_domain domain;
  // With caching allowed, a successful parse also writes the cache file that the next lines read.
  ASSERT_TRUE(load_lut_slow_3d(source.c_str(), true, 2, 4, parsed.data(), domain));
  ASSERT_EQ(read_lut_cache_size(cache.c_str(), source.c_str(), 4), 2u) << "the parse left a cache";
  // -1 occurs nowhere in the lattice, so a float the cache read left unwritten would show up in
  // the comparison.
  fbvector<float> cached(32, -1.0f);
  EXPECT_TRUE(read_lut_cache(cache.c_str(), source.c_str(), 2, 4, cached.data()));
  EXPECT_EQ(cached, parsed);
  fbvector<float> three(24);
  EXPECT_FALSE(read_lut_cache(cache.c_str(), source.c_str(), 2, 3, three.data())) << "4 floats a point read as 3";
  ::chmod(cache.c_str(), 0666);
  EXPECT_EQ(read_lut_cache_size(cache.c_str(), source.c_str(), 4), 0u) << "a cache others may write is ignored";
  ::unlink(cache.c_str());

  // A short lattice leaves no cache: the next load would report the garbage as a whole lattice.
  const std::string short_source = write_file(dir, "short.cube", "LUT_3D_SIZE 2\n0 0 0\n");
  const fbstring short_cache = get_lut_cache_filename(short_source.c_str());
  ::unlink(short_cache.c_str());
  // Two points are announced for each side, so eight are due, but the text holds one.
  EXPECT_FALSE(load_lut_slow_3d(short_source.c_str(), true, 2, 4, parsed.data(), domain));
  struct stat status {};
  // lstat would also find a dangling link, so its failure means that nothing at all stands under
  // the cache's name.
  EXPECT_NE(::lstat(short_cache.c_str(), &status), 0);
}

// The colour library keeps 3 floats a point under the same cache name, and caches of version 1 had no
// layout in their header (N came from the length): neither may give the GPU side a lattice.
TEST(gpu_lut_resources, cache_files_of_another_layout_or_version_are_a_miss) {
  kavo::test::temp_dir dir;
  const std::string source = write_file(dir, "shared.cube", std::string("LUT_3D_SIZE 2\n") + two_point_lattice);
  const fbstring cache = get_lut_cache_filename(source.c_str());
  ::unlink(cache.c_str());
  kavo::color::lut colour_library;
  ASSERT_TRUE(colour_library.load_slow(source, true));
  // The same file is a hit for 3 floats a point and a miss, reported as size 0, for 4; the layout
  // in its header decides, not its name or age.
  EXPECT_EQ(read_lut_cache_size(cache.c_str(), source.c_str(), 3), 2u);
  EXPECT_EQ(read_lut_cache_size(cache.c_str(), source.c_str(), 4), 0u) << "3 floats a point read as 4";
  // The GPU load reads the text instead, and leaves the colour library's file as it is.
  unsigned long size = 0;
  lut_type type = lut_not_specified;
  ASSERT_TRUE(load_lut_size_slow(source.c_str(), size, type, 4, true));
  EXPECT_EQ(size, 2u);
  fbvector<float> values(32, -1.0f);
  kavo::color::lut_domain domain;
  // A cache is allowed here and one exists, but in the other layout, so the values must come from
  // the text.
  ASSERT_TRUE(load_lut_slow_3d(source.c_str(), true, 2, 4, values.data(), domain));
  // Point 7 is the last corner, (1, 1, 1). Its blue and the added fourth channel are both 1,
  // whereas the buffer started at -1.
  EXPECT_EQ(values[4 * 7 + 2], 1.0f);
  EXPECT_EQ(values[4 * 7 + 3], 1.0f);
  EXPECT_EQ(read_lut_cache_size(cache.c_str(), source.c_str(), 3), 2u);
  ::unlink(cache.c_str());

  // Version 1: magic, version, time, then 8 RGBA points, whose length once meant N = 2.
  struct stat status {};
  ASSERT_EQ(::stat(source.c_str(), &status), 0);
  {
    std::ofstream out(cache.c_str(), std::ios::binary);
    const uint32_t version = 1;
    // The source's real modification time goes into the header, so the cache is not out of date
    // and the version has to be the reason it is refused.
    const int64_t time = status.st_mtim.tv_sec;
    const float points[32] = {};
    out.write("KSLC", 4);
    out.write(reinterpret_cast<const char*>(&version), 4);
    out.write(reinterpret_cast<const char*>(&time), 8);
    out.write(reinterpret_cast<const char*>(points), sizeof points);
  }
  ::chmod(cache.c_str(), 0600);
  kavo::test::log_capture log;
  EXPECT_EQ(read_lut_cache_size(cache.c_str(), source.c_str(), 4), 0u);
  EXPECT_FALSE(read_lut_cache(cache.c_str(), source.c_str(), 2, 4, values.data()));
  EXPECT_TRUE(log.contains("version mismatch")) << log.text();
  ::unlink(cache.c_str());
}

TEST(gpu_lut_resources, the_identity_picture_has_exactly_n_cubed_points) {
  struct picture_case {
    int size;
    int n;
    int width;
    int height;
  };
  // Width times height is the cube of n: 25 * 5 = 5 * 5 * 5, and 297 * 121 = 33 * 33 * 33. A
  // requested size of 2 is raised to 4, which gives 8 * 8 = 64 points.
  const picture_case cases[] = {{2, 4, 8, 8},       {4, 4, 8, 8},        {5, 5, 25, 5},       {8, 8, 32, 16},
                                {16, 16, 64, 64},   {17, 17, 289, 17},   {32, 32, 256, 128},  {33, 33, 297, 121},
                                {64, 64, 512, 512}, {65, 65, 845, 325},  {128, 128, 2048, 1024}};
  for (const picture_case& c : cases) {
    SCOPED_TRACE(c.size);
    fbvector<float> out;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(lut_resources::generate_lut_data(c.size, out, 4, width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    ASSERT_EQ(out.size(), static_cast<size_t>(width) * height * 4);
    // The last point is white: for n = 4 it is number 63, and its first float is at 252.
    const size_t last = static_cast<size_t>(c.n) * c.n * c.n - 1;
    EXPECT_EQ(out[4 * last], 1.0f);
    EXPECT_EQ(out[4 * 1], 1.0f / static_cast<float>(c.n - 1));  // point 1 = (1 / (n - 1), 0, 0)
  }
}

TEST(gpu_lut_resources, half_floats_round_to_nearest_even) {
  struct half_case {
    float value;
    uint16_t half;
  };
  // A half has 10 fraction bits, so its step just above 1 is 1/1024. 1 + 1/2048 lies midway
  // between 0x3C00 and 0x3C01 and goes to the even 0x3C00; 1 + 3/2048 lies midway between 0x3C01
  // and 0x3C02 and goes up to the even 0x3C02. 65504 is the largest finite half, so 65536 becomes
  // infinity. The two tiny values are the smallest subnormal and the smallest normal half.
  const half_case cases[] = {
      {0.0f, 0x0000},      {-0.0f, 0x8000},         {1.0f, 0x3C00},          {0.5f, 0x3800},
      {65504.0f, 0x7BFF},  {65536.0f, 0x7C00},      {-2.0f, 0xC000},         {1.0f + 1.0f / 2048.0f, 0x3C00},
      {1.0f + 3.0f / 2048.0f, 0x3C02}, {5.9604645e-8f, 0x0001}, {6.1035156e-5f, 0x0400}, {INFINITY, 0x7C00},
  };
  for (const half_case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(float_to_half(c.value), c.half);
  }
  // NaN has many bit patterns and never equals itself, so the round trip is asked just to stay
  // NaN.
  EXPECT_TRUE(std::isnan(half_to_float(float_to_half(NAN))));
  // Between 0.5 and 1 halves are 1/2048 apart, so rounding moves a value by at most 1/4096, about
  // 2.4e-4, which is inside the tolerance.
  for (float v = 0.0f; v <= 1.0f; v += 1.0f / 97.0f) EXPECT_NEAR(half_to_float(float_to_half(v)), v, 5e-4f);
}

}  // namespace
