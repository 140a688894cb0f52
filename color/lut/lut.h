#pragma once
// One 3D colour lookup table: a cubic lattice of N x N x N RGB float triplets, red varying fastest,
// then green, then blue, over the input domain of its file (0..1 unless the file has DOMAIN lines).
// Filled from a .cube file (two readers of one grammar), from its cache file, or as an identity; N is
// 0 (empty) or 2..256. Not locked: one thread at a time.
#include <cstdint>

#include "color/lut/lut_domain.h"
#include "core/fbstring.h"

namespace kavo::color {

// The version stored in LUT cache files; a file of another version is ignored. Version 2 records the
// channel count, the lattice size and the domain in the header (see lut_cache_format.h).
inline constexpr uint32_t LUT_CACHE_VERSION = 2;

class lut {
 public:
  // Lattice sizes outside this range are refused: the 8-bit lookups divide by 256 / N, and N^3 must
  // stay far from overflowing the allocation size.
  static constexpr uint64_t min_size = 2;
  static constexpr uint64_t max_size = 256;

  // Line reader of a .cube file; true when exactly N^3 triplets were stored. With `use_cache`, an
  // up-to-date cache file is read instead, and a successful parse leaves one behind.
  bool load_slow(const fbstring& path, bool use_cache);
  // Reads only the lattice size; `count` = N^3 x 3 (a cache hit fills the whole LUT).
  bool load_size_slow(const fbstring& path, unsigned long& count, bool use_cache);
  // The single-pass reader: the same grammar, files and values as load_slow, read in one pass.
  bool load_mmap(const fbstring& path, bool use_cache);

  // The cache file of the last loaded path (see lut_manager::get_cache_filename).
  bool read_cache(const fbstring& cache_path);
  void create_cache(const fbstring& cache_path);

  // Smooths the lattice in place (see smooth_lut); nothing happens without a complete lattice.
  void smooth(float radius_saturated, float radius_neutral, float saturation_range, float range_sigma);

  // Recomputes the 8-bit lookups' lattice mapping from N and the domain.
  void recalculate();
  // An identity lattice of n points per axis over 0..1; n outside 2..256 is refused and leaves the LUT
  // empty.
  void create_identity(unsigned n);

  fbvector<float>& get_lut_data() { return m_values; }
  const fbvector<float>& get_lut_data() const { return m_values; }
  uint64_t get_lut_size() const { return m_size; }
  const fbstring& get_path() const { return m_path; }
  // The input range the lattice spans; every load sets it (0..1 for a file without DOMAIN lines).
  const lut_domain& get_domain() const { return m_domain; }
  // RGBA copy (alpha 1) in one process-wide buffer that the next call, on any LUT, overwrites.
  fbvector<float>& get_lut_data_rgba();

  // .cube writer: a title line, the size line and size^3 lines of "%1.6f" triplets. `channels` 4 reads
  // RGBA input and drops the alpha. False (one log line) for a size outside 2..256, missing data, or
  // when the file cannot be opened or written.
  static bool save(const fbvector<float>& data, unsigned size, const fbstring& path, uint8_t channels,
                   const fbstring& title);
  static bool save(const float* data, unsigned size, const fbstring& path, uint8_t channels, const fbstring& title);

  void release();

  // 8-bit lookups: the input code x / 255 is placed on the lattice through the domain (clamped to it),
  // at (N - 1) / 255 lattice steps per code for the 0..1 domain, and the result rounded to a code;
  // lattice values outside 0..1 (or not numbers) give 0 or 255. False for an empty LUT.
  bool get_mapping_8_q(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out);
  bool get_mapping_8(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out);
  bool get_mapping_8_3d(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) const;

 private:
  // Sets N and its derived values.
  void set_size(uint64_t n);
  void set_domain(const lut_domain& domain);
  // The lookups' lattice position of input code x on channel c, clamped to 0..N - 1.
  double lattice_position(uint8_t x, int c) const;
  uint64_t full_size() const { return m_size * m_size * m_size * 3; }
  bool try_cache(const fbstring& cache_path, const char* method);
  void write_cache_after_parse(const fbstring& cache_path, bool complete, const char* method);

  fbvector<float> m_values;
  uint64_t m_size = 0;
  fbstring m_path;
  lut_domain m_domain;
  // Lattice position of input code x on channel c: x * m_code_scale[c] + m_code_offset[c].
  double m_code_scale[3] = {0.0, 0.0, 0.0};
  double m_code_offset[3] = {0.0, 0.0, 0.0};
};

}  // namespace kavo::color
