#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "color/lut/lut.h"
#include "tests/color/cube_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sanitizers.h"

namespace kavo::color {
namespace {

using loader = bool (*)(lut&, const std::string&);
bool by_lines(lut& l, const std::string& path) { return l.load_slow(path, false); }
bool by_mmap(lut& l, const std::string& path) { return l.load_mmap(path, false); }

struct reader_case {
  const char* name;
  loader load;
};
const reader_case readers[] = {{"load_slow", by_lines}, {"load_mmap", by_mmap}};

TEST(cube_reader, files_in_every_layout_agree_with_opencolorio_at_the_lattice_points) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  const test::cube_layout layouts[] = {
      {2, false, false, false, false},
      {17, true, true, true, true},
      {33, false, true, true, true},
      {65, true, false, false, true},
  };
  test::temp_dir dir;
  for (const auto& layout : layouts) {
    const std::string path = dir.file("lattice_" + std::to_string(layout.size) + ".cube");
    test::write_text_file(path, test::cube_text(layout, test::cube_values(layout)));
    const auto expected = test::ocio_lattice(path, layout.size);
    ASSERT_FALSE(expected.empty()) << "OpenColorIO could not evaluate " << path;
    for (const auto& reader : readers) {
      SCOPED_TRACE(std::string(reader.name) + " N=" + std::to_string(layout.size));
      lut table;
      ASSERT_TRUE(reader.load(table, path));
      ASSERT_EQ(table.get_lut_size(), layout.size);
      const auto& values = table.get_lut_data();
      ASSERT_EQ(values.size(), expected.size());
      double worst = 0;
      for (size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::fabs(double(values[i]) - expected[i]));
      EXPECT_LT(worst, 1e-5);
    }
  }
}

TEST(cube_reader, saved_lattice_loads_back_and_saves_byte_identical) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  test::temp_dir dir;
  const test::cube_layout layout{33, false, false, false, true};
  const auto values = test::cube_values(layout);
  ASSERT_TRUE(lut::save(values, 33, dir.file("first.cube"), 3, "round trip"));
  lut table;
  ASSERT_TRUE(table.load_slow(dir.file("first.cube"), false));
  ASSERT_TRUE(lut::save(table.get_lut_data(), 33, dir.file("second.cube"), 3, "round trip"));
  EXPECT_EQ(test::read_text_file(dir.file("first.cube")), test::read_text_file(dir.file("second.cube")));
}

TEST(cube_reader, save_writes_the_documented_layout_and_drops_alpha) {
  test::temp_dir dir;
  lut identity;
  identity.create_identity(2);
  ASSERT_TRUE(lut::save(identity.get_lut_data_rgba(), 2, dir.file("rgba.cube"), 4, "abc"));
  EXPECT_EQ(test::read_text_file(dir.file("rgba.cube")),
            "\nTITLE \"abc\"\n\nLUT_3D_SIZE 2\n\n"
            "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n"
            "1.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
            "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
  lut back;
  ASSERT_TRUE(back.load_slow(dir.file("rgba.cube"), false));
  EXPECT_EQ(back.get_lut_data(), identity.get_lut_data());
}

TEST(cube_reader, save_reports_what_it_cannot_write) {
  test::temp_dir dir;
  lut identity;
  identity.create_identity(2);
  struct save_case {
    std::string path;
    unsigned size;
    const char* error;
  };
  const save_case cases[] = {
      {dir.file("missing/folder/x.cube"), 2, "Lut::save: cannot open"},
      {"/dev/full", 2, "Lut::save: cannot write /dev/full"},
      {dir.file("big.cube"), 300, "Lut::save: lattice size 300 outside 2..256"},
      {"", 2, "Lut::save: nothing to write"},
  };
  for (const auto& c : cases) {
    test::log_capture log;
    EXPECT_FALSE(lut::save(identity.get_lut_data().data(), c.size, c.path, 3, "t")) << c.path;
    EXPECT_TRUE(log.contains(c.error)) << log.text();
  }
  test::log_capture log;
  EXPECT_FALSE(lut::save(identity.get_lut_data(), 3, dir.file("short.cube"), 3, "t"));
  EXPECT_TRUE(log.contains("fewer than a lattice of 3 needs")) << log.text();
}

std::string lattice_lines(unsigned n) {
  std::string text;
  for (unsigned b = 0; b < n; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
  return text;
}

TEST(cube_reader, bad_files_fail_cleanly_with_their_error_line) {
  test::temp_dir dir;
  const std::string good_2 = lattice_lines(2);
  const std::string truncated = good_2.substr(0, good_2.rfind("0 1 1"));
  struct bad_case {
    const char* name;
    std::string text;  // written to a file unless `path` is given
    std::string path;
    const char* slow_error;
    const char* mmap_error;
  };
  const bad_case cases[] = {
      {"size with comment", "LUT_3D_SIZE 2 # two\n" + good_2, "", "invalid size line", nullptr},
      {"fractional size", "LUT_3D_SIZE 2.5\n" + good_2, "", "invalid size line", nullptr},
      {"size without digits", "LUT_3D_SIZE two\n" + good_2, "", "invalid size line", "invalid size line"},
      {"size 300", "LUT_3D_SIZE 300\n" + good_2, "", "lattice size 300 outside 2..256", "lattice size 300 outside"},
      {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", "", "lattice size 1 outside 2..256", "lattice size 1 outside"},
      {"huge size", "LUT_3D_SIZE 4294967296\n" + good_2, "", "outside 2..256", "outside 2..256"},
      {"truncated data", "LUT_3D_SIZE 2\n" + truncated, "", "18 of 24 lattice values", "18 of 24 lattice values"},
      {"1D only", "LUT_1D_SIZE 4\n0 0 0\n0.3 0.3 0.3\n0.6 0.6 0.6\n1 1 1\n", "", "1D shaper blocks are not supported",
       "1D shaper blocks are not supported"},
      {"1D shaper before 3D", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n" + good_2, "",
       "1D shaper blocks are not supported", "1D shaper blocks are not supported"},
      {"1D shaper after 3D size", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n" + good_2, "",
       "1D shaper blocks are not supported", "1D shaper blocks are not supported"},
      {"no size line", good_2, "", "no LUT_3D_SIZE line", "0 of 0 lattice values"},
      {"empty file", "", "", "no LUT_3D_SIZE line", "cannot map"},
      {"a folder", "", dir.path(), "(is a folder)", "(is a folder)"},
      {"/dev/zero", "", "/dev/zero", "(not a regular file)", "(not a regular file)"},
      {"missing file", "", dir.file("missing.cube"), "failed to open file", "failed to open file"},
  };
  int index = 0;
  for (const auto& c : cases) {
    std::string path = c.path;
    if (path.empty()) {
      path = dir.file("bad_" + std::to_string(index++) + ".cube");
      test::write_text_file(path, c.text);
    }
    for (const auto& reader : readers) {
      const char* error = reader.load == by_lines ? c.slow_error : c.mmap_error;
      if (error == nullptr) continue;  // the stricter reader reads only the digits of the size
      SCOPED_TRACE(std::string(reader.name) + ": " + c.name);
      test::log_capture log;
      lut table;
      EXPECT_FALSE(reader.load(table, path));
      EXPECT_TRUE(log.contains(std::string("Lut::") + reader.name + ": ")) << log.text();
      EXPECT_TRUE(log.contains(error)) << log.text();
    }
  }
}

TEST(cube_reader, a_refused_size_does_not_reuse_the_previous_lattice_size) {
  test::temp_dir dir;
  test::write_text_file(dir.file("good.cube"), "LUT_3D_SIZE 2\n" + lattice_lines(2));
  test::write_text_file(dir.file("bad.cube"), "LUT_3D_SIZE\n" + lattice_lines(2));
  lut table;
  ASSERT_TRUE(table.load_slow(dir.file("good.cube"), false));
  EXPECT_FALSE(table.load_slow(dir.file("bad.cube"), false));
  EXPECT_EQ(table.get_path(), dir.file("bad.cube"));
}

// Each row puts one data line first in a 2-point file whose eight identity lines follow.
TEST(cube_reader, data_line_grammar_of_the_line_reader) {
  struct line_case {
    const char* line;
    bool stored;
    float r, g, b;
    const char* debug_text;
  };
  const line_case cases[] = {
      {"0.5 NaN 0.25", true, 0.5f, 0.0f, 0.25f, nullptr},
      {"0.5 -inf 0.25", true, 0.5f, 0.0f, 0.25f, nullptr},
      {"nan NaN nan", true, 0, 0, 0, nullptr},
      {"0.5 0.25 0.125 9", true, 0.5f, 0.25f, 0.125f, nullptr},
      {"1e-1\t-2.5E+0 .75\r", true, 0.1f, -2.5f, 0.75f, nullptr},
      {"0.1-0.2 0.3", true, 0.1f, -0.2f, 0.3f, nullptr},
      {"inf 0 0", false, 0, 0, 0, "ignoring line: inf 0 0"},
      {"+0.5 0 0", false, 0, 0, 0, "ignoring line: +0.5 0 0"},
      {"0.5 0.25", false, 0, 0, 0, "Parsing error (got 2 values): 0.5 0.25"},
      {"0.5,0.25,0.125", false, 0, 0, 0, "Parsing error (got 1 values)"},
      {"0.5 +0.25 0.125", false, 0, 0, 0, "Parsing error (got 1 values)"},
  };
  test::temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::write_text_file(dir.file("line.cube"), std::string("LUT_3D_SIZE 2\n") + c.line + "\n" + lattice_lines(2));
    test::log_capture log;
    lut table;
    EXPECT_TRUE(table.load_slow(dir.file("line.cube"), false));
    const auto& v = table.get_lut_data();
    if (c.stored) {
      EXPECT_FLOAT_EQ(v[0], c.r);
      EXPECT_FLOAT_EQ(v[1], c.g);
      EXPECT_FLOAT_EQ(v[2], c.b);
      EXPECT_FLOAT_EQ(v[3], 0.0f);  // the identity's first point follows
    } else {
      EXPECT_FLOAT_EQ(v[3], 1.0f);  // the identity's second point is in its place
    }
    if (c.debug_text != nullptr) {
      EXPECT_TRUE(log.contains(c.debug_text)) << log.text();
    }
  }
}

TEST(cube_reader, size_line_rules_of_the_two_readers) {
  test::temp_dir dir;
  test::write_text_file(dir.file("comment.cube"), "# LUT_3D_SIZE 17\nLUT_3D_SIZE 2\n" + lattice_lines(2));
  test::write_text_file(dir.file("minus.cube"), "LUT_3D_SIZE -2\r\n" + lattice_lines(2));
  lut table;
  EXPECT_FALSE(table.load_slow(dir.file("comment.cube"), false));  // the first line holding the keyword wins
  EXPECT_EQ(table.get_lut_size(), 17u);
  EXPECT_TRUE(table.load_mmap(dir.file("comment.cube"), false));
  EXPECT_EQ(table.get_lut_size(), 2u);
  EXPECT_TRUE(table.load_slow(dir.file("minus.cube"), false));
  EXPECT_EQ(table.get_lut_size(), 2u);
}

TEST(cube_reader, lines_after_the_last_point_are_not_read) {
  test::temp_dir dir;
  test::write_text_file(dir.file("long.cube"), "LUT_3D_SIZE 2\n" + lattice_lines(2) + "LUT_1D_SIZE 2\n5 5 5\n");
  for (const auto& reader : readers) {
    lut table;
    EXPECT_TRUE(reader.load(table, dir.file("long.cube"))) << reader.name;
  }
}

}  // namespace
}  // namespace kavo::color
