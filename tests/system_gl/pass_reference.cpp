/*
 * Computes on the CPU the pictures that GPU passes are compared with, and measures how far pixels
 * read back are from them. The filters and the conversion walk the destination, turn each pixel
 * centre into a 0..1 coordinate and gather from the source, mostly through image::sample, a
 * bilinear lookup with clamped edges. The separable filters do this twice, with the horizontal
 * result as the source of the vertical step. Images are RGBA floats with row 0 first. No state is
 * shared: sources are read only, and every picture is returned as a new image.
 */
#include "tests/system_gl/pass_reference.h"

#include <algorithm>
#include <cmath>

namespace kavo::test {
namespace {

constexpr float pi = 3.1415927f;

rgba add(rgba a, rgba b, float w) {
  for (int c = 0; c < 4; ++c) a[c] += w * b[c];
  return a;
}

// The limit at zero is 1, but the formula would give 0 / 0 there.
float sinc(float x) { return x == 0.0f ? 1.0f : std::sin(pi * x) / (pi * x); }
// Cubic convolution weight with support of two texels; the pieces meet at 0 for d = 1 and end at 0
// for d = 2. Halfway between texels the taps weigh -0.125, 0.625, 0.625 and -0.125, which add up
// to 1.
float bicubic(float d) {
  d = std::fabs(d);
  if (d > 2.0f) return 0.0f;
  if (d > 1.0f) return -d * d * d + 5.0f * d * d - 8.0f * d + 4.0f;
  return d * d * d - 2.0f * d * d + 1.0f;
}
float lanczos3(float d) { return d == 0.0f ? 1.0f : (d * d < 9.0f ? sinc(d) * sinc(d / 3.0f) : 0.0f); }
float blackman_sinc(float d) {
  if (d == 0.0f) return 1.0f;
  return d * d < 16.0f ? sinc(d) * (0.42f + 0.5f * std::cos(2.0f * pi * d / 4.0f) + 0.08f * std::cos(4.0f * pi * d / 4.0f))
                       : 0.0f;
}

float centre(int i, int n) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(n); }

image blank(int width, int height) {
  image out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0.0f);
  return out;
}

// Unlike texel, nothing is clamped here: x and y must lie inside the picture.
void put(image& out, int x, int y, rgba value) {
  std::copy(value.begin(), value.end(), out.pixels.begin() + 4 * (static_cast<size_t>(y) * out.width + x));
}

// Weighted sum over the texels at offsets first..last, both inclusive, around the one that
// contains (u, v). `base` is that texel's centre and `f` the distance from it in texels, -0.5 to
// 0.5. With width 8 and u = 0.3, q is 2.4, base 0.3125 and f -0.1, so offset 0 is weighted at
// distance 0.1 and offset 1 at 1.1. Since the samples fall on texel centres, the bilinear lookup
// returns plain texels.
rgba kernel(const image& source, float u, float v, int first, int last, float (*weight)(float)) {
  const float t[2] = {1.0f / static_cast<float>(source.width), 1.0f / static_cast<float>(source.height)};
  const float uv[2] = {u, v};
  float base[2];
  float f[2];
  for (int a = 0; a < 2; ++a) {
    const float q = uv[a] / t[a];
    base[a] = uv[a] - (q - std::floor(q) - 0.5f) * t[a];
    f[a] = (uv[a] - base[a]) / t[a];
  }
  rgba sum{};
  float weights = 0.0f;
  for (int y = first; y <= last; ++y) {
    for (int x = first; x <= last; ++x) {
      const float w = weight(static_cast<float>(x) - f[0]) * weight(static_cast<float>(y) - f[1]);
      sum = add(sum, source.sample(base[0] + static_cast<float>(x) * t[0], base[1] + static_cast<float>(y) * t[1]), w);
      weights += w;
    }
  }
  // Only RGB is normalised. Alpha remains a raw weighted sum, which downsample overwrites with 1.
  for (int c = 0; c < 3; ++c) sum[c] /= weights;
  return sum;
}

rgba nonlinear(const image& source, float u, float v) {
  const float t[2] = {1.0f / static_cast<float>(source.width), 1.0f / static_cast<float>(source.height)};
  const rgba centre_sample = source.sample(u, v);
  const float offsets[8][2] = {{1.5f, 0}, {-1.5f, 0}, {0, 1.5f}, {0, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}, {1.5f, -1.5f}, {-1.5f, -1.5f}};
  rgba out{};
  float h[3];
  float c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = std::pow(centre_sample[k], 2.2f);
    float blur = 4.0f * c[k];
    for (int i = 0; i < 8; ++i) blur += (i < 4 ? 2.0f : 1.0f) * source.sample(u + offsets[i][0] * t[0], v + offsets[i][1] * t[1])[k];
    blur /= 16.0f;
    h[k] = c[k] - std::pow(blur, 2.2f);
    // Cubing keeps the sign and suppresses small differences: 0.1 becomes 0.02, while 0.3 becomes
    // 0.54.
    h[k] = 20.0f * h[k] * h[k] * h[k];
  }
  const float l = std::fabs(0.2126f * h[0] + 0.7152f * h[1] + 0.0722f * h[2]);
  for (int k = 0; k < 3; ++k) {
    // Compresses the detail so that its luminance stays below 1: the factor is about 0.5 for small
    // l and 0.316 at l = 2. The test on l avoids 0 / 0 in flat areas.
    if (l > 0.0f) h[k] = h[k] * (1.0f - std::exp(-0.5f * l)) / l;
    // A negative base with a fractional exponent would be NaN, hence the floor at 0.
    out[k] = std::pow(std::max(c[k] + h[k], 0.0f), 0.45454547f);
  }
  return out;
}

float lanczos_window(float x, float a) {
  if (x == 0.0f) return 1.0f;
  if (std::fabs(x) >= a) return 0.0f;
  const float px = 3.14159f * x;
  return a * std::sin(px) * std::sin(px / a) / (px * px);
}

// One axis of the two-pass Lanczos over `source` into a width x height picture.
image lanczos_axis(const image& source, int axis, float size, float ratio, int width, int height) {
  image out = blank(width, height);
  // The reach grows with the reduction: a ratio of 2 gives r = 6, so 13 taps whose window argument
  // runs from -3 to 3 in steps of 0.5.
  const int r = static_cast<int>(std::ceil(3.0f * ratio));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float uv[2] = {centre(x, width), centre(y, height)};
      const float p = uv[axis] * size;
      rgba sum{};
      float weights = 0.0f;
      for (int dx = -r; dx <= r; ++dx) {
        const float s = p + static_cast<float>(dx);
        // Taps beyond the picture are dropped rather than clamped, and dividing by the collected
        // weights makes up for them. The middle tap, of weight 1, is always inside because p comes
        // from a pixel centre.
        if (s < 0.0f || s >= size) continue;
        const float w = lanczos_window(static_cast<float>(dx) / ratio, static_cast<float>(r));
        float at[2] = {uv[0], uv[1]};
        at[axis] = s / size;
        sum = add(sum, source.sample(at[0], at[1]), w);
        weights += w;
      }
      for (int c = 0; c < 3; ++c) sum[c] /= weights;
      sum[3] = 1.0f;
      put(out, x, y, sum);
    }
  }
  return out;
}

// One axis of a Gaussian with taps at whole source texels, `size` being the source's length along
// that axis. Beyond the border the lookup repeats the edge texel at full weight, unlike
// lanczos_axis. Sigma must not be 0, or g(0) is NaN.
image gaussian_axis(const image& source, int axis, float size, int radius, float sigma, int width, int height) {
  image out = blank(width, height);
  const auto g = [sigma](float x) { return std::exp(-x * x / (2.0f * sigma * sigma)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = centre(x, width);
      const float v = centre(y, height);
      rgba sum = add({}, source.sample(u, v), g(0.0f));
      float weights = g(0.0f);
      for (int i = 1; i <= radius; ++i) {
        const float d = static_cast<float>(i) / size;
        const float w = g(static_cast<float>(i));
        sum = add(sum, axis == 0 ? source.sample(u + d, v) : source.sample(u, v + d), w);
        sum = add(sum, axis == 0 ? source.sample(u - d, v) : source.sample(u, v - d), w);
        weights += 2.0f * w;
      }
      for (int c = 0; c < 3; ++c) sum[c] /= std::max(weights, 0.000001f);
      sum[3] = 1.0f;
      put(out, x, y, sum);
    }
  }
  return out;
}

}  // namespace

rgba image::texel(int x, int y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const float* p = &pixels[4 * (static_cast<size_t>(y) * width + x)];
  return {p[0], p[1], p[2], p[3]};
}

rgba image::sample(float u, float v) const {
  const float x = u * static_cast<float>(width) - 0.5f;
  const float y = v * static_cast<float>(height) - 0.5f;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  rgba out{};
  out = add(out, texel(x0, y0), (1 - fx) * (1 - fy));
  out = add(out, texel(x0 + 1, y0), fx * (1 - fy));
  out = add(out, texel(x0, y0 + 1), (1 - fx) * fy);
  out = add(out, texel(x0 + 1, y0 + 1), fx * fy);
  return out;
}

// All channels stay within 0..1, and alpha varies too, from 0.25 to 0.75. Width and height must be
// above 1 because of the division by width - 1 and height - 1.
image test_card(int width, int height) {
  image card = blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x) / static_cast<float>(width - 1);
      const float fy = static_cast<float>(y) / static_cast<float>(height - 1);
      put(card, x, y,
          {0.05f + 0.9f * fx, 0.1f + 0.8f * fy, 0.5f + 0.4f * std::sin(0.25f * static_cast<float>(x) + 0.15f * static_cast<float>(y)),
           0.25f + 0.5f * fx});
    }
  }
  return card;
}

image checkerboard(int width, int height, int cell) {
  image board = blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float v = ((x / cell + y / cell) % 2) != 0 ? 1.0f : 0.0f;
      put(board, x, y, {v, v, v, 1.0f});
    }
  }
  return board;
}

image convert(const image& source, const convert_reference& s, int width, int height) {
  image out = blank(width, height);
  // Letterboxing needs all four aspect numbers to be positive; otherwise the picture is stretched
  // over the whole destination.
  const bool fit = s.image_aspect[0] > 0 && s.image_aspect[1] > 0 && s.render_aspect[0] > 0 && s.render_aspect[1] > 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float u = centre(x, width);
      float v = centre(y, height);
      if (s.flip_y) v = 1.0f - v;
      if (s.flip_x) u = 1.0f - u;
      // Coordinates run from destination to source, so a clockwise turn reads backwards: with row
      // 0 on top, the destination's top left takes the source's bottom left.
      if (s.rotate_cw) {
        const float old_u = u;
        u = v;
        v = 1.0f - old_u;
      }
      if (s.rotate_ccw) {
        const float old_u = u;
        u = 1.0f - v;
        v = old_u;
      }
      bool bar = false;
      if (fit) {
        const float a = s.image_aspect[0] / s.image_aspect[1];
        const float r = s.render_aspect[0] / s.render_aspect[1];
        // The image is wider than the target, so bars go above and below. For a 2:1 image in a
        // square target, v is stretched by 2 around the middle: 0.25 maps to 0, and 0.1 maps to
        // -0.3, which is bar.
        if (r < a) {
          v = (v - 0.5f) / (r / a) + 0.5f;
          bar = v < 0.0f || v > 1.0f;
        } else if (r > a) {
          u = (u - 0.5f) / (a / r) + 0.5f;
          bar = u < 0.0f || u > 1.0f;
        }
      }
      // Bars are opaque black and skip the colour steps, so they stay 0 even when the output range
      // starts higher.
      rgba c = bar ? rgba{0, 0, 0, 1} : source.sample(u, v);
      if (!bar) {
        if (s.flip_rgb) std::swap(c[0], c[2]);
        for (int k = 0; k < 3; ++k) {
          // Clamping comes before scaling so that the result stays inside clamp_range: for
          // 0.25..0.75 an input of 1.5 ends at 0.75 instead of 1.0.
          if (s.clamp_rgb) c[k] = std::clamp(c[k], 0.0f, 1.0f);
          if (s.scale_to_range) c[k] = c[k] * (s.clamp_range[1] - s.clamp_range[0]) + s.clamp_range[0];
        }
      }
      put(out, x, y, c);
    }
  }
  return out;
}

// `du` and `dv` shift the sampling position by fractions of a source texel;
// edge_tolerant_difference uses them to nudge it. Filter types without a case of their own are
// sampled bilinearly.
image downsample(const image& source, int filter_type, int width, int height, float du, float dv) {
  image out = blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = centre(x, width) + du / static_cast<float>(source.width);
      const float v = centre(y, height) + dv / static_cast<float>(source.height);
      rgba c;
      switch (filter_type) {
        case 0:
          c = source.texel(static_cast<int>(std::floor(u * static_cast<float>(source.width))),
                           static_cast<int>(std::floor(v * static_cast<float>(source.height))));
          break;
        case 2: c = kernel(source, u, v, -2, 2, bicubic); break;
        case 3: c = kernel(source, u, v, -3, 2, lanczos3); break;
        case 4: c = kernel(source, u, v, -4, 4, blackman_sinc); break;
        case 5: c = nonlinear(source, u, v); break;
        default: c = source.sample(u, v); break;
      }
      c[3] = 1.0f;
      put(out, x, y, c);
    }
  }
  return out;
}

image lanczos_two_pass(const image& source, int width, int height) {
  const float size[2] = {static_cast<float>(source.width), static_cast<float>(source.height)};
  const float ratio[2] = {size[0] / static_cast<float>(width), size[1] / static_cast<float>(height)};
  // The intermediate picture keeps the source's height, so the vertical step still sees every
  // source row and its size and ratio hold.
  const image horizontal = lanczos_axis(source, 0, size[0], ratio[0], width, source.height);
  return lanczos_axis(horizontal, 1, size[1], ratio[1], width, height);
}

image gaussian_blur(const image& source, int radius, float sigma, int width, int height) {
  const image horizontal = gaussian_axis(source, 0, static_cast<float>(source.width), radius, sigma, width, source.height);
  return gaussian_axis(horizontal, 1, static_cast<float>(source.height), radius, sigma, width, height);
}

// Compares RGB with four references nudged by 0.001 texel in each diagonal direction, taking the
// best match per pixel. Reducing 8 texels to 4 puts the first centre at 0.125 * 8 = 1.0, exactly
// between texels 0 and 1, where rounding may pick either. One reference has to fit all three
// channels at once.
float edge_tolerant_difference(const image& source, int filter_type, int width, int height, const std::vector<float>& got) {
  constexpr float nudge = 1e-3f;
  std::vector<image> references;
  for (float du : {-nudge, nudge}) {
    for (float dv : {-nudge, nudge}) references.push_back(downsample(source, filter_type, width, height, du, dv));
  }
  if (got.size() != references[0].pixels.size()) return 1e30f;
  float worst = 0.0f;
  for (size_t pixel = 0; pixel < got.size() / 4; ++pixel) {
    float best = 1e30f;
    for (const image& reference : references) {
      float d = 0.0f;
      for (size_t c = 0; c < 3; ++c) {
        const float diff = std::fabs(got[4 * pixel + c] - reference.pixels[4 * pixel + c]);
        // std::max would silently drop a NaN, since comparisons with it are false; it is turned
        // into a huge error instead.
        d = std::isnan(diff) ? 1e30f : std::max(d, diff);
      }
      best = std::min(best, d);
    }
    worst = std::max(worst, best);
  }
  return worst;
}

float max_difference(const image& expected, const std::vector<float>& got, bool with_alpha) {
  float worst = 0.0f;
  // Guards the indexing below, and returns a value that no sensible tolerance accepts.
  if (got.size() != expected.pixels.size()) return 1e30f;
  for (size_t i = 0; i < got.size(); ++i) {
    if (i % 4 == 3 && !with_alpha) continue;
    const float d = std::fabs(got[i] - expected.pixels[i]);
    worst = std::isnan(d) ? 1e30f : std::max(worst, d);
  }
  return worst;
}

}  // namespace kavo::test
