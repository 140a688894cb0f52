// One table of .cube files through every reader of the system: the colour library's line reader and
// single-pass reader, and the GPU LUT loader, with OpenColorIO's readers as the peer. A file that one
// of them takes and another refuses (or reads as another lattice) shows one picture in a
// colour-library client and another on the GPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "color/lut/lut.h"
#include "system/luts/lut_desc.h"
#include "system/luts/lut_loaders.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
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

// The GPU LUT resources' own steps: the size and kind, the size limits, then the values (RGBA).
reading gpu_loader(const std::string& path) {
  reading out;
  unsigned long size = 0;
  lut_type type = lut_not_specified;
  if (!load_lut_size_slow(path.c_str(), size, type, 4, false) || type != lut_3d) return out;
  if (size < lut_3d_min_size || size > lut_3d_max_size) return out;
  std::vector<float> rgba(size * size * size * 4);
  if (!load_lut_slow_3d(path.c_str(), false, size, 4, rgba.data(), out.domain)) return out;
  out.loaded = true;
  out.size = size;
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) out.rgb.push_back(rgba[i]);
  }
  return out;
}

bool python_has_opencolorio() {
  return std::system(KAVO_SYSTEM_PYTHON " -c 'import PyOpenColorIO' > /dev/null 2>&1") == 0;
}

// Whether OpenColorIO's own .cube readers take the file (they try every reader for the extension).
bool opencolorio_takes(const std::string& path) {
  const std::string command = std::string(KAVO_SYSTEM_PYTHON) + " '" KAVO_TEST_SOURCE_DIR
                              "/color/peers/ocio_cube_lattice.py' '" + path + "' 2 > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(lut_readers, every_reader_takes_and_refuses_the_same_files) {
  // Rows where the peer agrees: OpenColorIO takes or refuses the file as the row says. Where it
  // differs, this system is stricter by choice (a letter or a fraction after the size, a shaper, a
  // NaN, an empty domain), or OpenColorIO is (a blank before a trailing comment ends its size word).
  enum class peer { agrees, differs };
  struct file_case {
    const char* name;
    std::string text;
    bool accepted;
    float last_red;  // red of the lattice's last point, when accepted
    lut_domain domain;
    peer ocio;
  };
  const lut_domain unit;
  const lut_domain wide{{-0.25f, -0.25f, -0.25f}, {1.25f, 1.25f, 1.25f}};
  const std::string identity = lattice_lines("", "\n", 0, 1);
  const auto sized = [&](const std::string& size_line) { return size_line + "\n" + identity; };
  const file_case cases[] = {
      {"plain", sized("LUT_3D_SIZE 2"), true, 1.0f, unit, peer::agrees},
      {"indented keyword lines", "  TITLE \"indented\"\n\tLUT_3D_SIZE 2\n  DOMAIN_MIN -0.25 -0.25 -0.25\n"
                                 "\t DOMAIN_MAX 1.25 1.25 1.25\n" + lattice_lines("  ", "\n", 0, 1),
       true, 1.0f, wide, peer::agrees},
      {"trailing blanks and CR LF", "LUT_3D_SIZE 2 \t\r\n" + lattice_lines("", " \t\r\n", 0, 1), true, 1.0f, unit,
       peer::agrees},
      {"negative values and values above 1", "LUT_3D_SIZE 2\n" + lattice_lines("", "\n", -0.5f, 1.5f), true, 1.5f,
       unit, peer::agrees},
      {"the keyword in a comment above the size line", "# LUT_3D_SIZE 17\n# LUT_1D_SIZE 4\n" + sized("LUT_3D_SIZE 2"),
       true, 1.0f, unit, peer::agrees},
      // The size line: one positive whole number, then nothing but blanks or a comment.
      {"a comment after the size", sized("LUT_3D_SIZE 2 # two points"), true, 1.0f, unit, peer::differs},
      {"a comment right after the size", sized("LUT_3D_SIZE 2#two"), true, 1.0f, unit, peer::agrees},
      {"a plus sign", sized("LUT_3D_SIZE +2"), true, 1.0f, unit, peer::agrees},
      {"a tab and a plus sign", sized("LUT_3D_SIZE\t+2\t"), true, 1.0f, unit, peer::agrees},
      {"lowercase keywords", "title \"lower\"\nlut_3d_size 2\ndomain_min -0.25 -0.25 -0.25\n"
                             "Domain_Max 1.25 1.25 1.25\n" + identity,
       true, 1.0f, wide, peer::agrees},
      {"a letter after the size", sized("LUT_3D_SIZE 2x"), false, 0.0f, unit, peer::differs},
      {"two numbers", sized("LUT_3D_SIZE 2 2"), false, 0.0f, unit, peer::agrees},
      {"a minus sign", sized("LUT_3D_SIZE -2"), false, 0.0f, unit, peer::agrees},
      {"a fraction", sized("LUT_3D_SIZE 2.5"), false, 0.0f, unit, peer::differs},
      {"a size of zero", sized("LUT_3D_SIZE 0"), false, 0.0f, unit, peer::agrees},
      {"a sign alone", sized("LUT_3D_SIZE +"), false, 0.0f, unit, peer::agrees},
      {"no blank after the keyword", sized("LUT_3D_SIZE2"), false, 0.0f, unit, peer::agrees},
      {"a size beyond 64 bits", sized("LUT_3D_SIZE 99999999999999999999"), false, 0.0f, unit, peer::agrees},
      // A 1D table in front of the lattice, whatever the keyword's case, is refused rather than read as
      // lattice points.
      {"shaper and 3D lattice", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n" + identity, false, 0.0f, unit,
       peer::differs},
      {"lowercase shaper and 3D lattice", "lut_1d_size 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n" + identity, false, 0.0f,
       unit, peer::differs},
      {"a value that is not a number", "LUT_3D_SIZE 2\n0 NaN 0\n" + identity, false, 0.0f, unit, peer::differs},
      {"a line that starts with NaN", "LUT_3D_SIZE 2\nNaN 0 0\n" + identity, false, 0.0f, unit, peer::differs},
      {"a value beyond float range", "LUT_3D_SIZE 2\n" + std::string(identity).replace(0, 1, "1e39"), false, 0.0f,
       unit, peer::agrees},
      {"an empty domain", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 0\n" + sized("LUT_3D_SIZE 2"), false, 0.0f, unit,
       peer::differs},
  };
  const bool with_ocio = python_has_opencolorio();
  kavo::test::temp_dir dir;
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("case.cube");
    std::ofstream(path, std::ios::binary) << c.text;
    kavo::test::log_capture log;
    const reading by_lines = colour_library(path, false);
    const reading single_pass = colour_library(path, true);
    const reading gpu = gpu_loader(path);
    EXPECT_EQ(by_lines.loaded, c.accepted) << log.text();
    EXPECT_EQ(single_pass.loaded, c.accepted) << log.text();
    EXPECT_EQ(gpu.loaded, c.accepted) << log.text();
    if (with_ocio && c.ocio == peer::agrees) {
      EXPECT_EQ(opencolorio_takes(path), c.accepted) << "OpenColorIO reads it otherwise";
    }
    if (!c.accepted) continue;
    for (const reading* r : {&by_lines, &single_pass, &gpu}) {
      EXPECT_EQ(r->size, 2u);
      EXPECT_EQ(r->domain, c.domain);
    }
    // Every row is checked: one whose lattice is missing does not end the table.
    EXPECT_EQ(by_lines.rgb.size(), 24u);
    if (by_lines.rgb.size() != 24u) continue;
    EXPECT_EQ(by_lines.rgb, single_pass.rgb);
    EXPECT_EQ(by_lines.rgb, gpu.rgb);
    EXPECT_EQ(by_lines.rgb[21], c.last_red);
  }
  KAVO_REQUIRE_PREREQUISITE(with_ocio, "OpenColorIO's Python binding", "scripts/setup.sh installs python3-pyopencolorio");
}

}  // namespace
