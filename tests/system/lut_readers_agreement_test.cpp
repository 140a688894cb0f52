// One table of .cube files through every reader of the system: the colour library's line reader and
// strict reader, and the GPU LUT loader. A file that one of them takes and another refuses (or reads
// as another lattice) shows one picture in a colour-library client and another on the GPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "color/lut/lut.h"
#include "system/luts/lut_loaders.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo::system;
using kavo::color::lut_domain;

std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// The eight points of a 2-point lattice with `low` and `high` for 0 and 1, each line between `before`
// and `after`.
std::string lattice_lines(const std::string& before, const std::string& after, float low, float high) {
  std::string text;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        text += before + number(r ? high : low) + " " + number(g ? high : low) + " " + number(b ? high : low) + after;
      }
  return text;
}

struct reading {
  bool loaded = false;
  uint64_t size = 0;
  std::vector<float> rgb;  // N^3 x 3
  lut_domain domain;
};

reading colour_library(const std::string& path, bool strict) {
  kavo::color::lut table;
  reading out;
  out.loaded = strict ? table.load_mmap(path, false) : table.load_slow(path, false);
  if (!out.loaded) return out;
  out.size = table.get_lut_size();
  out.rgb.assign(table.get_lut_data().begin(), table.get_lut_data().end());
  out.domain = table.get_domain();
  return out;
}

// The GPU LUT resources' own two steps: the size and kind, then the values (RGBA).
reading gpu_loader(const std::string& path) {
  reading out;
  unsigned long size = 0;
  lut_type type = lut_not_specified;
  if (!load_lut_size_slow(path.c_str(), size, type, 4, false) || type != lut_3d) return out;
  std::vector<float> rgba(size * size * size * 4);
  if (!load_lut_slow_3d(path.c_str(), false, size, 4, rgba.data(), out.domain)) return out;
  out.loaded = true;
  out.size = size;
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) out.rgb.push_back(rgba[i]);
  }
  return out;
}

TEST(lut_readers, every_reader_takes_and_refuses_the_same_files) {
  struct file_case {
    const char* name;
    std::string text;
    bool accepted;
    float last_red;  // red of the lattice's last point, when accepted
    lut_domain domain;
  };
  const lut_domain unit;
  const lut_domain wide{{-0.25f, -0.25f, -0.25f}, {1.25f, 1.25f, 1.25f}};
  const file_case cases[] = {
      {"plain", "LUT_3D_SIZE 2\n" + lattice_lines("", "\n", 0, 1), true, 1.0f, unit},
      {"indented keyword lines", "  TITLE \"indented\"\n\tLUT_3D_SIZE 2\n  DOMAIN_MIN -0.25 -0.25 -0.25\n"
                                 "\t DOMAIN_MAX 1.25 1.25 1.25\n" + lattice_lines("  ", "\n", 0, 1),
       true, 1.0f, wide},
      {"trailing blanks and CR LF", "LUT_3D_SIZE 2 \t\r\n" + lattice_lines("", " \t\r\n", 0, 1), true, 1.0f, unit},
      {"negative values and values above 1", "LUT_3D_SIZE 2\n" + lattice_lines("", "\n", -0.5f, 1.5f), true, 1.5f,
       unit},
      {"the keyword in a comment above the size line",
       "# LUT_3D_SIZE 17\n# LUT_1D_SIZE 4\nLUT_3D_SIZE 2\n" + lattice_lines("", "\n", 0, 1), true, 1.0f, unit},
      {"shaper and 3D lattice", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n" + lattice_lines("", "\n", 0, 1),
       false, 0.0f, unit},
      {"a value that is not a number", "LUT_3D_SIZE 2\n0 NaN 0\n" + lattice_lines("", "\n", 0, 1), false, 0.0f,
       unit},
      {"a value beyond float range", "LUT_3D_SIZE 2\n" + lattice_lines("", "\n", 0, 1).replace(0, 1, "1e39"),
       false, 0.0f, unit},
      {"an empty domain", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 0\nLUT_3D_SIZE 2\n" + lattice_lines("", "\n", 0, 1),
       false, 0.0f, unit},
  };
  kavo::test::temp_dir dir;
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("case.cube");
    std::ofstream(path, std::ios::binary) << c.text;
    kavo::test::log_capture log;
    const reading by_lines = colour_library(path, false);
    const reading strict = colour_library(path, true);
    const reading gpu = gpu_loader(path);
    EXPECT_EQ(by_lines.loaded, c.accepted) << log.text();
    EXPECT_EQ(strict.loaded, c.accepted) << log.text();
    EXPECT_EQ(gpu.loaded, c.accepted) << log.text();
    if (!c.accepted) continue;
    for (const reading* r : {&by_lines, &strict, &gpu}) {
      EXPECT_EQ(r->size, 2u);
      EXPECT_EQ(r->domain, c.domain);
    }
    ASSERT_EQ(by_lines.rgb.size(), 24u);
    EXPECT_EQ(by_lines.rgb, strict.rgb);
    EXPECT_EQ(by_lines.rgb, gpu.rgb);
    EXPECT_EQ(by_lines.rgb[21], c.last_red);
  }
}

}  // namespace
