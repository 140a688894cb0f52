// The whole GPU road of one frame, once, on a started GPU system: a BGRA8 frame goes up through the
// texture uploader, is converted into an RGBA8 target, runs through a 3D LUT (a two-point lattice that
// inverts every channel, exact under any interpolation), and comes back through the downloader's frame
// readback; a geometry pass then draws a 10 x 10 rectangle at pixel (10, 10), row 0 at the top. Built
// to run under the address and undefined-behaviour sanitizers as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "system/copies/texture_readback.h"
#include "system/geometry/geometry_builder.h"
#include "system/gpu/render_system.h"
#include "system/luts/lut_resources.h"
#include "system/memory/memory_pool.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/passes/geometry_pass_desc.h"
#include "system/resources/resource_system.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"
#include "tests/system_start/started_system.h"

namespace {
using namespace kavo::system;

constexpr int width = 64;
constexpr int height = 32;
// Frames run back to back, so a count of them says nothing of the time the uploader's thread had: the
// road waits on the clock, and only a hang takes this long.
constexpr std::chrono::seconds road_limit{10};

std::vector<uint8_t> source_frame() {
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      pixel[0] = static_cast<uint8_t>(x * 4);        // blue
      pixel[1] = static_cast<uint8_t>(y * 8);        // green
      pixel[2] = static_cast<uint8_t>(255 - x * 2);  // red
      pixel[3] = 255;
    }
  }
  return bgra;
}

// Red fastest: output = 1 - input on every axis.
void write_inverting_cube(const std::string& path) {
  std::ofstream out(path);
  out << "LUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b) {
    for (int g = 0; g < 2; ++g) {
      for (int r = 0; r < 2; ++r) out << 1 - r << ' ' << 1 - g << ' ' << 1 - b << '\n';
    }
  }
}

texture_desc target(int w, int h) {
  texture_desc desc;
  desc.width = w;
  desc.height = h;
  desc.pixel_format = texture::RGBA8;
  desc.render_target = true;
  desc.double_buffered = false;
  return desc;
}

struct road_state {
  std::vector<uint8_t> source = source_frame();
  std::atomic<uint32_t> uploaded{0};
  texture converted;
  texture graded;
  lut inverting;
  bool upload_requested = false;
  bool passes_encoded = false;
  std::optional<std::vector<uint8_t>> read_back;
};

TEST(gpu_road, a_frame_is_uploaded_converted_lut_processed_and_read_back) {
  road_state road;
  kavo::test::started_system gpu;
  const std::string cube = gpu.folder.file("invert.cube");
  write_inverting_cube(cube);

  ASSERT_TRUE(gpu.start([&](uint64_t) {
    if (!road.upload_requested) {
      texture_transfers::texture_upload_desc upload;
      upload.desc.width = width;
      upload.desc.height = height;
      upload.desc.pixel_format = texture::BGRA8;
      upload.desc.data = {road.source.data(), road.source.size()};
      upload.callback = [&](texture_transfers::texture_upload_result result) { road.uploaded.store(result.texture.id); };
      road.upload_requested = texture_transfers::upload(upload);
      return;
    }
    const texture source{road.uploaded.load()};
    if (!source || road.passes_encoded) return;
    road.passes_encoded = true;
    convert_pass_desc convert;
    convert.source = source;
    convert.destination = road.converted;
    convert.name = "road convert";
    render_system::ptr->convert_pass(convert);
    render_lut_pass_desc grade;
    grade.lut = road.inverting;
    grade.image = road.converted;
    grade.destination = road.graded;
    grade.name = "road LUT";
    render_system::ptr->render_lut_pass(grade);
    texture_transfers::texture_download_desc download;
    download.texture = road.graded;
    download.frame_readback = true;
    download.main_thread = true;
    download.callback = [&](const texture_transfers::texture_download_result& result) {
      const auto* bytes = static_cast<const uint8_t*>(result.data);
      road.read_back.emplace(bytes, bytes + result.size);
      memory_pool::ptr->give_back({result.data, result.size});
    };
    ASSERT_TRUE(texture_transfers::download(download));
  }));
  road.converted = resource_system::ptr->new_texture(target(width, height));
  road.graded = resource_system::ptr->new_texture(target(width, height));
  lut_desc lut_request;
  lut_request.path = cube;
  lut_request.use_cache = false;
  lut_request.create_texture = true;
  road.inverting = lut_resources::ptr->new_lut(lut_request);
  ASSERT_TRUE(road.converted);
  ASSERT_TRUE(road.graded);
  ASSERT_TRUE(road.inverting);

  const auto give_up = std::chrono::steady_clock::now() + road_limit;
  while (!road.read_back && std::chrono::steady_clock::now() < give_up) ASSERT_TRUE(run_harness_frame(gpu.harness));
  ASSERT_TRUE(road.passes_encoded) << "the upload never arrived";
  ASSERT_TRUE(road.read_back.has_value()) << "the readback never arrived";
  ASSERT_EQ(road.read_back->size(), road.source.size());
  int worst = 0;
  for (size_t i = 0; i < road.source.size(); i += 4) {
    // BGRA in, RGBA out, every colour channel inverted.
    const int expected[3] = {255 - road.source[i + 2], 255 - road.source[i + 1], 255 - road.source[i]};
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs((*road.read_back)[i + c] - expected[c]));
  }
  EXPECT_LE(worst, 1) << "8-bit rounding at most";

  // A geometry pass on the same system: a 10 x 10 rectangle at (10, 10) covers rows 10 to 19 from the top.
  const texture canvas = resource_system::ptr->new_texture(target(40, 30));
  std::vector<uint8_t> pixels(40 * 30 * 4, 0);
  bool drawn = false;
  gpu.harness.desc.draw = [&](uint64_t) {
    if (drawn) return;
    drawn = true;
    geometry_builder builder;
    builder.add_rect_filled({10, 10}, {20, 20}, {1, 1, 1, 1});
    render_pass_geom_desc pass;
    pass.destination = canvas.id;
    pass.name = "road rectangle";
    render_system::ptr->render_pass_geometry(pass, builder);
    download_texture_data(canvas, {pixels.data(), pixels.size()}, {});
  };
  ASSERT_TRUE(run_harness_frames(gpu.harness, 4));
  std::vector<int> lit_rows;
  for (int y = 0; y < 30; ++y) {
    int lit = 0;
    for (int x = 0; x < 40; ++x) lit += pixels[(static_cast<size_t>(y) * 40 + x) * 4] == 255 ? 1 : 0;
    if (lit != 0) {
      lit_rows.push_back(y);
      EXPECT_EQ(lit, 10) << "row " << y;
    }
  }
  EXPECT_EQ(lit_rows, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

  resource_system::ptr->release(texture{road.uploaded.load()});
  resource_system::ptr->release(canvas);
  resource_system::ptr->release(road.converted);
  resource_system::ptr->release(road.graded);
  lut_resources::ptr->release(road.inverting);
}

}  // namespace
