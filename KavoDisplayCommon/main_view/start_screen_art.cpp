#include "KavoDisplayCommon/main_view/start_screen_art.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kd {
namespace {

struct rgb {
  float r, g, b;
};

rgb mix(rgb a, rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Signed distance in pixels from (x, y) to a box of half size (hw, hh) with corner radius r.
float rounded_box(float x, float y, float cx, float cy, float hw, float hh, float r) {
  const float qx = std::abs(x - cx) - hw + r;
  const float qy = std::abs(y - cy) - hh + r;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

float circle(float x, float y, float cx, float cy, float radius) { return std::hypot(x - cx, y - cy) - radius; }

// Share of a pixel inside a shape whose signed distance at the pixel's centre is `distance`.
float coverage(float distance) { return saturate(0.5f - distance); }

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::lround(saturate(v) * 255.0f)); }

void put(kavo::fbvector<uint8_t>& bytes, int width, int x, int y, rgb color, float alpha) {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  bytes[at] = to_byte(color.r);
  bytes[at + 1] = to_byte(color.g);
  bytes[at + 2] = to_byte(color.b);
  bytes[at + 3] = to_byte(alpha);
}

// 75 % colour bars, the reverse strip and a grey step row, as a monitor shows its test signal. (u, v)
// in 0..1 over the screen.
rgb colour_bars(float u, float v) {
  constexpr float high = 0.75f;
  static constexpr std::array<rgb, 7> bars = {{{high, high, high},
                                               {high, high, 0},
                                               {0, high, high},
                                               {0, high, 0},
                                               {high, 0, high},
                                               {high, 0, 0},
                                               {0, 0, high}}};
  const int bar = std::min(static_cast<int>(u * 7.0f), 6);
  if (v < 0.67f) return bars[static_cast<size_t>(bar)];
  if (v < 0.75f) return bar % 2 == 0 ? bars[static_cast<size_t>(6 - bar)] : rgb{0.07f, 0.07f, 0.07f};
  const float step = std::floor(u * 6.0f) / 5.0f;
  const float level = 0.04f + std::min(step, 1.0f) * 0.9f;
  return {level, level, level};
}

kavo::fbvector<uint8_t> draw_background() {
  constexpr int w = bg_image_width, h = bg_image_height;
  kavo::fbvector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
  const rgb top{0.105f, 0.13f, 0.18f}, bottom{0.035f, 0.04f, 0.055f}, glow{0.16f, 0.22f, 0.32f};
  const rgb bezel{0.15f, 0.165f, 0.19f}, bezel_edge{0.32f, 0.35f, 0.40f}, stand{0.12f, 0.13f, 0.15f};
  // The monitor: a 16:9 screen inside its bezel, on a neck and a foot.
  constexpr float cx = 450.0f, cy = 272.0f, screen_hw = 240.0f, screen_hh = 135.0f, frame = 14.0f;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      rgb c = mix(top, bottom, py / h);
      const float light = std::exp(-std::pow(std::hypot((px - cx) / 420.0f, (py - cy) / 300.0f), 2.0f) * 2.2f);
      c = mix(c, glow, light * 0.55f);
      // Floor reflection of the screen's light, fading towards the bottom where the button sits.
      const float floor = saturate((py - 520.0f) / 40.0f) * (1.0f - saturate((py - 560.0f) / 90.0f));
      c = mix(c, {0.09f, 0.1f, 0.13f}, floor * std::exp(-std::pow((px - cx) / 260.0f, 2.0f)) * 0.6f);

      const float foot = coverage(rounded_box(px, py, cx, 532.0f, 110.0f, 7.0f, 7.0f));
      const float neck = coverage(rounded_box(px, py, cx, 470.0f, 22.0f + (py - 420.0f) * 0.08f, 62.0f, 4.0f));
      c = mix(c, stand, std::max(foot, neck));
      const float body = rounded_box(px, py, cx, cy, screen_hw + frame, screen_hh + frame, 12.0f);
      c = mix(c, bezel_edge, coverage(body));
      c = mix(c, bezel, coverage(body + 1.5f));
      const float screen = rounded_box(px, py, cx, cy, screen_hw, screen_hh, 2.0f);
      if (screen < 1.0f) {
        const float u = saturate((px - (cx - screen_hw)) / (2.0f * screen_hw));
        const float v = saturate((py - (cy - screen_hh)) / (2.0f * screen_hh));
        // A faint sheen across the glass.
        const rgb shown = mix(colour_bars(u, v), {1, 1, 1}, 0.06f * saturate(1.0f - (u + v)));
        c = mix(c, shown, coverage(screen));
      }
      // The power light under the screen.
      c = mix(c, {0.3f, 0.75f, 0.45f}, coverage(circle(px, py, cx + screen_hw - 6.0f, cy + screen_hh + 7.0f, 2.0f)));
      const float vignette = 1.0f - 0.35f * std::pow(std::hypot((px - cx) / 560.0f, (py - cy) / 420.0f), 2.0f);
      put(bytes, w, x, y, {c.r * vignette, c.g * vignette, c.b * vignette}, 1.0f);
    }
  }
  return bytes;
}

kavo::fbvector<uint8_t> draw_logo() {
  constexpr int size = kd_logo_size;
  kavo::fbvector<uint8_t> bytes(static_cast<size_t>(size) * size * 4);
  constexpr float centre = size * 0.5f, orbit = 17.0f, radius = 27.0f;
  const rgb tile_top{0.16f, 0.2f, 0.28f}, tile_bottom{0.07f, 0.085f, 0.12f};
  const std::array<float, 3> angles = {-90.0f, 30.0f, 150.0f};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float tile = coverage(rounded_box(px, py, centre, centre, 60.0f, 60.0f, 26.0f));
      rgb c = mix(tile_top, tile_bottom, py / size);
      // Red, green and blue light added where the discs overlap: white in the middle.
      rgb light{0, 0, 0};
      for (size_t i = 0; i < 3; ++i) {
        const float a = angles[i] * 3.14159265f / 180.0f;
        const float disc = coverage(circle(px, py, centre + orbit * std::cos(a), centre + orbit * std::sin(a), radius));
        (i == 0 ? light.r : i == 1 ? light.g : light.b) += disc * 0.92f;
      }
      const float lit = std::max({light.r, light.g, light.b});
      c = mix(c, {saturate(light.r), saturate(light.g), saturate(light.b)}, saturate(lit * 1.2f));
      put(bytes, size, x, y, c, tile);
    }
  }
  return bytes;
}

}  // namespace

const kavo::fbvector<uint8_t>& bg_image_data() {
  static const kavo::fbvector<uint8_t> bytes = draw_background();
  return bytes;
}

const kavo::fbvector<uint8_t>& kd_logo_data() {
  static const kavo::fbvector<uint8_t> bytes = draw_logo();
  return bytes;
}

}  // namespace kd
