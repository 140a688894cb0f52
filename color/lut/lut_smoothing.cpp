#include "color/lut/lut_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "core/threads/thread_name.h"

namespace kavo::color {
namespace {

struct lab_point {
  float v[3];
};

lab_point linear_to_oklab(const float* rgb) {
  const float r = rgb[0], g = rgb[1], b = rgb[2];
  const float l = std::cbrt(0.41222146f * r + 0.53633255f * g + 0.051445995f * b);
  const float m = std::cbrt(0.2119035f * r + 0.6806995f * g + 0.10739696f * b);
  const float s = std::cbrt(0.08830246f * r + 0.28171885f * g + 0.6299787f * b);
  return {{0.21045426f * l + 0.79361779f * m - 0.0040720468f * s,
           1.9779985f * l - 2.4285922f * m + 0.45059371f * s,
           0.025904037f * l + 0.78277177f * m - 0.80867577f * s}};
}

void oklab_to_linear(const lab_point& lab, float* rgb) {
  const float L = lab.v[0], a = lab.v[1], b = lab.v[2];
  const float l1 = L + 0.39633778f * a + 0.21580376f * b;
  const float m1 = L - 0.105561346f * a - 0.06385417f * b;
  const float s1 = L - 0.08948418f * a - 1.2914855f * b;
  const float l = l1 * l1 * l1, m = m1 * m1 * m1, s = s1 * s1 * s1;
  rgb[0] = 4.0767417f * l - 3.3077116f * m + 0.23096994f * s;
  rgb[1] = -1.268438f * l + 2.6097574f * m - 0.34131938f * s;
  rgb[2] = -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s;
}

float clamp_radius(float r) { return (std::isnan(r) || r < 0.0f) ? 0.0f : std::min(r, 5.0f); }
float clamp_unit(float v) { return (std::isnan(v) || v < 0.0f) ? 0.0f : std::min(v, 1.0f); }

struct filter_params {
  unsigned n;
  float radius_saturated;
  float radius_neutral;
  float saturation_range;
  float range_sigma;
};

// A tap past the lattice's edge reads the point mirrored at the edge (k < 0 reads -k, k > N - 1 reads
// 2 (N - 1) - k, the edge point not repeated), and takes that value mirrored about the edge value,
// 2 edge - value. Taking the value itself would bend every ramp towards the inside at its ends: an
// identity lattice would lose its black and white (white came out at 0.95). A lattice smaller than the
// filter (h >= N) can mirror past the far edge; such taps are clamped onto the lattice rather than
// read out of bounds.
struct tap {
  unsigned index;
  int edge;  // -1 none, else the index of the edge the value is mirrored about
};

tap reflect(long k, unsigned n) {
  const long last = static_cast<long>(n) - 1;
  int edge = -1;
  if (k < 0) {
    k = -k;
    edge = 0;
  } else if (k > last) {
    k = 2 * last - k;
    edge = static_cast<int>(last);
  }
  return {static_cast<unsigned>(std::clamp(k, 0L, last)), edge};
}

// One pass along `axis` (0 red, 1 green, 2 blue) for the blue indices [b_begin, b_end).
void filter_pass(const filter_params& p, int axis, const lab_point* in, lab_point* out, unsigned b_begin,
                 unsigned b_end) {
  const unsigned n = p.n;
  const size_t stride[3] = {1, n, size_t(n) * n};
  const float inv = 1.0f / static_cast<float>(n - 1);
  const float range_factor = p.range_sigma > 0.0f ? 1.0f / (2.0f * p.range_sigma * p.range_sigma) : 0.0f;
  for (unsigned b = b_begin; b < b_end; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) {
        const unsigned idx[3] = {r, g, b};
        const size_t at = r + g * stride[1] + b * stride[2];
        const float cr = r * inv, cg = g * inv, cb = b * inv;
        const float spread = std::max({cr, cg, cb}) - std::min({cr, cg, cb});
        const float t = p.saturation_range == 0.0f ? 1.0f : std::min(1.0f, spread / p.saturation_range);
        const float radius = p.radius_neutral + (p.radius_saturated - p.radius_neutral) * t;
        if (radius <= 0.0f) {
          out[at] = in[at];
          continue;
        }
        const long h = static_cast<long>(std::ceil(3.0f * radius));
        const float spatial_factor = 1.0f / (2.0f * radius * radius);
        const size_t line_start = at - idx[axis] * stride[axis];
        const lab_point& centre = in[at];
        double sum[3] = {0, 0, 0};
        double weight_sum = 0;
        for (long o = -h; o <= h; ++o) {
          const tap mirrored = reflect(static_cast<long>(idx[axis]) + o, n);
          lab_point q = in[line_start + mirrored.index * stride[axis]];
          if (mirrored.edge >= 0) {
            const lab_point& e = in[line_start + static_cast<unsigned>(mirrored.edge) * stride[axis]];
            for (int c = 0; c < 3; ++c) q.v[c] = 2.0f * e.v[c] - q.v[c];
          }
          float w = std::exp(-static_cast<float>(o * o) * spatial_factor);
          if (range_factor > 0.0f) {
            const float d0 = q.v[0] - centre.v[0], d1 = q.v[1] - centre.v[1], d2 = q.v[2] - centre.v[2];
            w *= std::exp(-(d0 * d0 + d1 * d1 + d2 * d2) * range_factor);
          }
          weight_sum += w;
          for (int c = 0; c < 3; ++c) sum[c] += double(w) * q.v[c];
        }
        // The centre tap has weight 1, so the sum is never 0.
        for (int c = 0; c < 3; ++c) out[at].v[c] = static_cast<float>(sum[c] / weight_sum);
      }
}

void run_pass(const filter_params& p, int axis, const lab_point* in, lab_point* out) {
  const unsigned n = p.n;
  if (n < 16) {
    filter_pass(p, axis, in, out, 0, n);
    return;
  }
  const unsigned threads = std::min(n, std::max(1u, std::thread::hardware_concurrency()));
  const unsigned chunk = (n + threads - 1) / threads;
  std::vector<std::future<void>> tasks;
  for (unsigned begin = 0; begin < n; begin += chunk) {
    const unsigned end = std::min(n, begin + chunk);
    tasks.push_back(std::async(std::launch::async, [&p, axis, in, out, begin, end] {
      core::utils::set_thread_name("smooth_lut::pass");
      filter_pass(p, axis, in, out, begin, end);
    }));
  }
  // Every task is waited for before an exception leaves: they read and write the caller's buffers.
  for (auto& task : tasks) task.wait();
  for (auto& task : tasks) task.get();
}

// For component c: lines along each axis that are monotonic in `reference` are made monotonic in the
// same direction in `values`.
void restore_monotonic(unsigned n, const lab_point* reference, lab_point* values) {
  const size_t stride[3] = {1, n, size_t(n) * n};
  for (int c = 0; c < 3; ++c)
    for (int axis = 0; axis < 3; ++axis) {
      const int u = axis == 0 ? 1 : 0;
      const int v = axis == 2 ? 1 : 2;
      for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
          const size_t start = i * stride[u] + j * stride[v];
          bool rising = true, falling = true;
          for (unsigned k = 1; k < n; ++k) {
            const float prev = reference[start + (k - 1) * stride[axis]].v[c];
            const float next = reference[start + k * stride[axis]].v[c];
            if (next < prev) rising = false;
            if (next > prev) falling = false;
          }
          if (!rising && !falling) continue;
          float running = values[start].v[c];
          for (unsigned k = 1; k < n; ++k) {
            float& value = values[start + k * stride[axis]].v[c];
            running = rising ? std::max(running, value) : std::min(running, value);
            value = running;
          }
        }
    }
}

}  // namespace

void smooth_lut(const float* src, float* dst, unsigned size, uint8_t channels, float radius_saturated,
                float radius_neutral, float saturation_range, float range_sigma) {
  if (size == 0 || dst == nullptr || src == nullptr) return;
  const unsigned stride = channels < 4 ? 3 : 4;
  const size_t points = size_t(size) * size * size;
  filter_params p{size, clamp_radius(radius_saturated), clamp_radius(radius_neutral), clamp_unit(saturation_range),
                  clamp_unit(range_sigma)};
  if (size < 2 || (p.radius_saturated == 0.0f && p.radius_neutral == 0.0f)) {
    if (src != dst) std::memmove(dst, src, points * stride * sizeof(float));
    return;
  }
  std::vector<lab_point> lab0(points), a(points), b(points);
  for (size_t i = 0; i < points; ++i) lab0[i] = linear_to_oklab(src + i * stride);
  run_pass(p, 0, lab0.data(), a.data());
  run_pass(p, 1, a.data(), b.data());
  run_pass(p, 2, b.data(), a.data());
  restore_monotonic(size, lab0.data(), a.data());
  for (size_t i = 0; i < points; ++i) {
    // Alpha before the colour: with src == dst the colour write would not touch it anyway, but the order
    // keeps the read ahead of any write of this point.
    if (stride == 4) dst[i * 4 + 3] = src[i * 4 + 3];
    oklab_to_linear(a[i], dst + i * stride);
  }
}

void smooth_lut(const float* src, float* dst, unsigned size, uint8_t channels, float radius_saturated,
                float radius_neutral, float saturation_range) {
  smooth_lut(src, dst, size, channels, radius_saturated, radius_neutral, saturation_range, default_range_sigma);
}

void smooth_lut(const float* src, float* dst, unsigned size, float radius_saturated, float radius_neutral,
                float saturation_range, float range_sigma) {
  smooth_lut(src, dst, size, uint8_t{4}, radius_saturated, radius_neutral, saturation_range, range_sigma);
}

void smooth_lut(const float* src, float* dst, unsigned size, float radius_saturated, float radius_neutral,
                float saturation_range) {
  smooth_lut(src, dst, size, uint8_t{4}, radius_saturated, radius_neutral, saturation_range, default_range_sigma);
}

}  // namespace kavo::color
