// GL textures made through the resource system: every pixel format keeps its bytes, double buffers
// alternate, views show one mip level, copies and buffer uploads refuse what does not fit, and a
// texture the backend could not make never reaches the caller as a live handle.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <vector>

#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_limits.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/resource_system.h"
#include "tests/support/log_capture.h"
#include "tests/system_gl/gl_resource_services.h"
#include "tests/system_gl/texel_bytes.h"

namespace {
using namespace kavo::system;
using kavo::test::put_value;

// Values every format stores exactly: no snorm -1 twins (0x80, 0x8000), no NaN or infinity, and for
// RG11B10F only values its small floats hold.
std::vector<uint8_t> pattern(const gl_pixel_format& gl, size_t bytes, unsigned seed) {
  std::vector<uint8_t> data(bytes);
  switch (gl.type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
      for (size_t i = 0; i < bytes; ++i) {
        // 37 is odd, so the byte runs through all 256 values before it repeats. In a signed
        // normalised format 0x80 and 0x81 both mean -1.0, and a driver may return either, so 0x80
        // is swapped for 0x81.
        auto v = static_cast<uint8_t>(i * 37 + 11 + seed);
        data[i] = v == 0x80 ? 0x81 : v;
      }
      break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
      for (size_t i = 0; i < bytes / 2; ++i) {
        // The same scheme in 16 bits: 0x8000 is the second spelling of -1.0 and becomes 0x8001.
        auto v = static_cast<uint16_t>(i * 4099 + 7 + seed);
        put_value<uint16_t>(data, i, v == 0x8000 ? 0x8001 : v);
      }
      break;
    case GL_HALF_FLOAT:
      // 0x3C00 is 1.0 as a half float. Adding at most 1023 changes just the ten mantissa bits, so
      // values run from 1.0 to just under 2.0 and never reach the exponent of infinity or NaN.
      for (size_t i = 0; i < bytes / 2; ++i) put_value<uint16_t>(data, i, static_cast<uint16_t>(0x3C00 + (i * 53 + seed) % 1024));
      break;
    case GL_FLOAT:
      // Small multiples of 0.375 are exact in a float, and the offset makes the first ones
      // negative for low seeds: i = 0 with seed 1 gives -1.5.
      for (size_t i = 0; i < bytes / 4; ++i) put_value<float>(data, i, (static_cast<float>(i + seed) - 5.0f) * 0.375f);
      break;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
      // Every bit pattern is a valid value in these integer types, so the product may simply be
      // cut to 32 bits. The odd multiplier keeps neighbouring words different.
      for (size_t i = 0; i < bytes / 4; ++i) put_value<uint32_t>(data, i, static_cast<uint32_t>((i + seed) * 2654435761u));
      break;
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
      for (size_t i = 0; i < bytes / 4; ++i) {
        const size_t k = i + seed;
        // The exponent field sits above six mantissa bits and runs from 1 to 30, leaving out 0
        // (zero and denormals) and 31 (infinity and NaN). For k = 0 the value is 1 << 6 = 64.
        const uint32_t red = ((k % 30 + 1) << 6) | (k % 64);
        const uint32_t green = (((k + 7) % 30 + 1) << 6) | ((k * 5) % 64);
        // Blue has ten bits in all, five of them mantissa, so its exponent is shifted by 5 where
        // red and green use 6.
        const uint32_t blue = (((k + 3) % 30 + 1) << 5) | ((k * 3) % 32);
        // Red fills bits 0 to 10, green 11 to 21 and blue 22 to 31, the order the REV type names
        // from the low end.
        put_value<uint32_t>(data, i, red | green << 11 | blue << 22);
      }
      break;
    default:
      // A type without a pattern fails the test here, instead of letting a buffer of zeros pass as
      // data.
      ADD_FAILURE() << "no pattern for GL type " << gl.type;
  }
  return data;
}

std::vector<uint8_t> read_back(uint32_t name, uint32_t pixel_format, size_t bytes) {
  const gl_pixel_format* gl = gl_pixel_format_for(pixel_format);
  // The fill makes bytes that GL leaves unwritten show up as 0xEE and not as plausible zeros.
  std::vector<uint8_t> out(bytes, 0xEE);
  // GL is told the size of out, so an image that needs more room raises a GL error and does not
  // write past the end.
  glGetTextureImage(name, 0, gl->format, gl->type, static_cast<GLsizei>(out.size()), out.data());
  return out;
}

// Each test gets its own fixture, and with it a new harness and resource system, so texture counts
// start from zero and slots left by one test cannot affect another.
class gl_textures : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the services
  // without checking them.
  void SetUp() override { ASSERT_TRUE(services.start()); }

  // Fields not set here keep the defaults of texture_desc. Double buffering is among them, so a
  // test that needs a single buffer must turn it off itself.
  texture_desc desc_of(int32_t width, int32_t height, uint32_t format = texture::RGBA8) {
    texture_desc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    return desc;
  }

  kavo::test::gl_resource_services services;
  // Usable only after start has succeeded, since the pointer behind it is empty until then.
  resource_system& resources() { return *services.resources; }
};

TEST_F(gl_textures, every_sized_format_reads_back_its_initial_data_in_2d_and_3d) {
  // The loop starts at 1 because format 0 is refused, as a later test checks.
  for (uint32_t format = 1; format <= texture::last_sized_format; ++format) {
    for (uint32_t type : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "format " << format << (type == 1 ? " 3D" : " 2D"));
      // Odd sides give rows that are not multiples of four bytes: a one-byte format has 7 bytes to
      // a row, so wrong row alignment would shift the data.
      texture_desc desc = desc_of(7, 5, format);
      desc.type = type;
      desc.depth = type == 1 ? 3 : 1;
      const size_t bytes = texture_descriptor_bytes(desc);
      // The format number is the seed, so neighbouring formats do not share the same bytes.
      const std::vector<uint8_t> data = pattern(*gl_pixel_format_for(format), bytes, format);
      desc.data = {const_cast<uint8_t*>(data.data()), data.size()};
      const texture t = resources().new_texture(desc);
      ASSERT_TRUE(resources().is_valid(t));
      EXPECT_EQ(read_back(resources().get_texture_handle(t), format, bytes), data);
      resources().release(t);
    }
  }
  // GL holds an error until it is read, so one check after the loop covers all formats and both
  // types.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(gl_textures, initial_data_shorter_than_the_image_is_refused_and_the_texture_made_without_it) {
  kavo::test::log_capture log;
  // 7 x 5 texels of 4 bytes make 140, and one less gives 139, the smallest possible shortfall.
  std::vector<uint8_t> short_data(7 * 5 * 4 - 1, 0xAB);
  texture_desc desc = desc_of(7, 5);
  desc.label = "short";
  desc.data = {short_data.data(), short_data.size()};
  const texture t = resources().new_texture(desc);
  EXPECT_TRUE(resources().is_valid(t));
  EXPECT_EQ(log.count("create_texture_backend: 'short' has 139 bytes of data for an image of 140 bytes"), 1u);
  resources().release(t);
}

TEST_F(gl_textures, a_double_buffered_texture_alternates_buffers_on_update_and_a_render_target_has_one) {
  const size_t bytes = 4 * 4 * 4;
  std::vector<uint8_t> a(bytes, 0x11), b(bytes, 0x22), c(bytes, 0x33);
  texture_desc desc = desc_of(4, 4);
  desc.data = {a.data(), a.size()};
  const texture t = resources().new_texture(desc);
  const uint32_t first = resources().get_texture_handle(t);

  desc.data = {b.data(), b.size()};
  // The update fills the buffer that is not current and then makes it current, which is why the
  // handle changes while the first image stays intact.
  resources().update_texture(t, desc);
  const uint32_t second = resources().get_texture_handle(t);
  EXPECT_NE(second, first);
  EXPECT_EQ(read_back(second, texture::RGBA8, bytes), b);
  EXPECT_EQ(read_back(first, texture::RGBA8, bytes), a) << "the frame in flight keeps its image";

  desc.data = {c.data(), c.size()};
  resources().update_texture(t, desc);
  // With two buffers, the second update comes back to the first name and overwrites a with c.
  EXPECT_EQ(resources().get_texture_handle(t), first);
  EXPECT_EQ(read_back(first, texture::RGBA8, bytes), c);
  resources().release(t);

  texture_desc target = desc_of(4, 4);
  target.render_target = true;
  const texture rt = resources().new_texture(target);
  const uint32_t only = resources().get_texture_handle(rt);
  resources().update_texture(rt, target);
  EXPECT_EQ(resources().get_texture_handle(rt), only);
  resources().release(rt);
}

TEST_F(gl_textures, a_mip_view_shows_one_level_and_keeps_its_parent_alive) {
  kavo::test::log_capture log;
  texture_desc desc = desc_of(1000, 600);
  // 1000 halves down to 1 in nine steps, so ten levels are the full chain and 9 is the last valid
  // index.
  desc.num_mipmaps = 10;
  desc.flags = texture_flag_pooled;
  const texture parent = resources().new_texture(desc);
  const texture view = resources().new_texture_mip_view(parent, 3);
  ASSERT_TRUE(resources().is_valid(view));
  texture_desc view_desc;
  ASSERT_TRUE(resources().get_texture_desc(view, view_desc));
  // Level 3 halves each side three times: 1000 >> 3 = 125 and 600 >> 3 = 75.
  EXPECT_EQ(view_desc.width, 125);
  EXPECT_EQ(view_desc.height, 75);
  // The view's descriptor derives from the parent's, but must not carry the pooled flag over.
  EXPECT_EQ(view_desc.flags & texture_flag_pooled, 0u);
  GLint width = 0;
  GLint height = 0;
  // Level 0 of the view is level 3 of the parent, so GL itself must report the reduced size.
  glGetTextureLevelParameteriv(resources().get_texture_handle(view), 0, GL_TEXTURE_WIDTH, &width);
  glGetTextureLevelParameteriv(resources().get_texture_handle(view), 0, GL_TEXTURE_HEIGHT, &height);
  EXPECT_EQ(width, 125);
  EXPECT_EQ(height, 75);

  // Level 10 is the first past the end and -1 lies below the start; both yield the empty handle.
  // The message counted below names level 10 only.
  EXPECT_EQ(resources().new_texture_mip_view(parent, 10), texture{});
  EXPECT_EQ(resources().new_texture_mip_view(parent, -1), texture{});
  EXPECT_EQ(log.count("new_texture_mip_view_backend: level 10 of '' is outside its 10 mip levels"), 1u);

  // With the flag cleared, the next release simply drops the caller's reference, and the checks
  // after it can follow the count.
  resources().clear_pooled_flag(parent);
  resources().release(parent);
  EXPECT_TRUE(resources().is_valid(parent)) << "the view holds a reference";
  // The view held the last reference to the parent, so this one release ends both.
  resources().release(view);
  EXPECT_FALSE(resources().texture_is_valid(view));
  EXPECT_FALSE(resources().texture_is_valid(parent));

  texture_desc deep = desc_of(1000, 600);
  deep.num_mipmaps = 10;  // all of them: 1000 >> 9 is 1
  const texture deep_parent = resources().new_texture(deep);
  const texture last = resources().new_texture_mip_view(deep_parent, 9);
  ASSERT_TRUE(resources().get_texture_desc(last, view_desc));
  EXPECT_EQ(view_desc.width, 1);
  // 600 >> 9 is 1 as well, so both sides reach 1 at the last level.
  EXPECT_EQ(view_desc.height, 1);
  resources().release(last);
  resources().release(deep_parent);
}

TEST_F(gl_textures, a_clone_outside_a_frame_is_done_on_return_and_a_smaller_destination_is_refused) {
  kavo::test::log_capture log;
  std::vector<uint8_t> pixels = pattern(*gl_pixel_format_for(texture::RGBA8), 8 * 6 * 4, 3);
  texture_desc desc = desc_of(8, 6);
  desc.label = "source";
  desc.data = {pixels.data(), pixels.size()};
  const texture source = resources().new_texture(desc);
  texture_desc same = desc_of(8, 6);
  const texture copy = resources().new_texture(same);
  bool done = false;
  // No frame is open here, so the callback has already run when the call returns and done can be
  // checked without running a frame.
  resources().clone_texture(source, copy, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(read_back(resources().get_texture_handle(copy), texture::RGBA8, pixels.size()), pixels);

  // One row short is enough for a refusal. The callback is then dropped, not called, so a caller
  // cannot take it as a sign that the copy was tried.
  texture_desc small = desc_of(8, 5);
  small.label = "small";
  const texture smaller = resources().new_texture(small);
  bool small_done = false;
  resources().clone_texture(source, smaller, [&] { small_done = true; });
  EXPECT_FALSE(small_done);
  EXPECT_EQ(log.count("clone_texture_backend: destination 'small' (8x5) is smaller than source 'source' (8x6)"), 1u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (texture t : {source, copy, smaller}) resources().release(t);
}

TEST_F(gl_textures, an_upload_from_a_gpu_buffer_runs_in_the_frame_and_refuses_a_buffer_too_small) {
  kavo::test::log_capture log;
  const size_t bytes = 16 * 8 * 4;
  const std::vector<uint8_t> pixels = pattern(*gl_pixel_format_for(texture::RGBA8), bytes, 9);
  texture_desc desc = desc_of(16, 8);
  desc.label = "target";
  // With a single buffer, the name read back at the end is the one the upload wrote to.
  desc.double_buffered = false;
  const texture t = resources().new_texture(desc);
  const gfx_buffer fits = resources().new_gfx_buffer({bytes, 1});
  // 16 x 8 x 4 is 512 bytes, and this buffer lacks the last texel, leaving 508.
  const gfx_buffer short_buffer = resources().new_gfx_buffer({bytes - 4, 1});
  ASSERT_TRUE(fits && short_buffer);
  ASSERT_TRUE(resources().write(fits, pixels.data(), bytes, 0));
  EXPECT_FALSE(resources().write(fits, pixels.data(), bytes, 4)) << "past the buffer's end";

  int done = 0;
  // The draw callback is set after the start because it needs the texture and buffers, which
  // cannot exist sooner. The harness picks it up from its desc when frames run.
  services.harness.desc.draw = [&](uint64_t frame) {
    if (frame != 1) return;
    resources().update_texture_async(t, short_buffer, [&] { ++done; }, nullptr);
    resources().update_texture_async(t, fits, [&] { ++done; }, nullptr);
  };
  ASSERT_TRUE(run_harness_frames(services.harness, 4));
  // Both uploads were given a callback, but the refused one never calls it, so the count is 1 and
  // not 2.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(log.count("update_texture_async_backend: a buffer of 508 bytes for the 512 bytes of 'target'"), 1u);
  EXPECT_EQ(read_back(resources().get_texture_handle(t), texture::RGBA8, bytes), pixels);
  resources().release(fits);
  resources().release(short_buffer);
  resources().release(t);
}

TEST_F(gl_textures, a_texture_the_backend_cannot_make_returns_0_and_keeps_no_slot) {
  kavo::test::log_capture log;
  struct bad {
    const char* why;
    texture_desc desc;
  };
  texture_desc no_format = desc_of(4, 4, texture::NONE);
  texture_desc no_width = desc_of(0, 4);
  texture_desc bad_type = desc_of(4, 4);
  bad_type.type = 2;
  // R8 is a valid texture format, as the format test shows; it is the request for a shared surface
  // that makes this descriptor fail.
  texture_desc no_surface_format = desc_of(4, 4, texture::R8);
  no_surface_format.create_iosurface = true;
  // Sides the device does not take: GL refuses the storage and would leave a name without it.
  const gl_texture_limits limits = read_gl_texture_limits();
  // A limit of 0 would turn the sizes below into 1, which the device accepts, and the refusals
  // would prove nothing.
  ASSERT_GT(limits.max_2d, 0);
  // One past the device's own limit is the smallest size to refuse, and a side of 1 keeps the
  // image tiny.
  const texture_desc too_wide = desc_of(limits.max_2d + 1, 1);
  const texture_desc too_tall = desc_of(1, limits.max_2d + 1);
  texture_desc too_deep = desc_of(1, 1);
  too_deep.type = 1;
  too_deep.depth = limits.max_3d + 1;
  for (const bad& b : {bad{"format 0", no_format}, bad{"width 0", no_width}, bad{"type 2", bad_type},
                       bad{"surface of R8", no_surface_format}, bad{"wider than the GPU's", too_wide},
                       bad{"taller than the GPU's", too_tall}, bad{"deeper than the GPU's", too_deep}}) {
    SCOPED_TRACE(b.why);
    EXPECT_EQ(resources().new_texture(b.desc), texture{});
  }
  // No GL error is pending, so the refusals came without leaving one behind for later calls to
  // trip over.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(log.count("Unsupported pixel format for shared surface creation"), 1u);
  // One message each for the width, the height and the depth.
  EXPECT_EQ(log.count("is larger than the GPU's textures"), 3u);
  // A failed creation has to give its slot back; a count above 0 would mean that one leaked.
  EXPECT_EQ(resources().get_texture_memory_diagnostics().texture_count, 0u);
}

TEST_F(gl_textures, the_16385th_live_texture_returns_0_and_a_release_frees_that_very_slot) {
  kavo::test::log_capture log;
  texture_desc desc = desc_of(1, 1);
  // A single buffer keeps this at one GL texture per slot, 16384 in all and not twice that.
  desc.double_buffered = false;
  std::vector<texture> textures;
  textures.reserve(resource_system::max_textures);
  for (uint32_t i = 0; i < resource_system::max_textures; ++i) {
    textures.push_back(resources().new_texture(desc));
    // The assertion stops at the first failure, so a low memory limit is reported by its index and
    // not thousands of times.
    ASSERT_TRUE(textures.back()) << i;
  }
  desc.label = "one too many";
  EXPECT_EQ(resources().new_texture(desc), texture{});
  EXPECT_EQ(log.count("resource_system::new_texture: failed to allocate texture slot (max_textures=16384, size=1x1, "
                      "format=22, render_target=false, label='one too many')"),
            1u);
  const texture freed = textures[1234];
  resources().release(freed);
  const texture again = resources().new_texture(desc);
  // The table was full, so the slot just released is the only one the new texture can take.
  EXPECT_EQ(resource_index(again.id), resource_index(freed.id));
  // The generation moves on by 2 over the release and the new allocation. The index is the same
  // but the id differs, so the old handle no longer matches the slot.
  EXPECT_EQ(resource_generation(again.id), resource_generation(freed.id) + 2);
  // The new handle replaces the stale one, so the loop below releases the live texture; otherwise
  // one would remain and the final count would be 1.
  textures[1234] = again;
  for (texture t : textures) resources().release(t);
  EXPECT_EQ(resources().get_texture_memory_diagnostics().texture_count, 0u);
}

}  // namespace
