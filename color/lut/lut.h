#pragma once
// One 3D colour lookup table: a cubic lattice of N x N x N RGB float triplets, red varying fastest,
// then green, then blue. Filled from a .cube file (line reader or memory-mapped reader), from its cache
// file, or as an identity; N is 0 (empty) or 2..256. Not locked: one thread at a time.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::color {

// The version stored in LUT cache files; a file of another version is ignored.
inline constexpr uint32_t LUT_CACHE_VERSION = 1;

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
  // Memory-mapped reader: the size line must start a line.
  bool load_mmap(const fbstring& path, bool use_cache);

  // The cache file of the last loaded path (see lut_manager::get_cache_filename).
  bool read_cache(const fbstring& cache_path);
  void create_cache(const fbstring& cache_path);

  // Smooths the lattice in place (see smooth_lut); nothing happens without a complete lattice.
  void smooth(float radius_saturated, float radius_neutral, float saturation_range, float range_sigma);

  void recalculate();
  // An identity lattice of n points per axis; n outside 2..256 is refused and leaves the LUT empty.
  void create_identity(unsigned n);

  fbvector<float>& get_lut_data() { return m_values; }
  const fbvector<float>& get_lut_data() const { return m_values; }
  uint64_t get_lut_size() const { return m_size; }
  const fbstring& get_path() const { return m_path; }
  // RGBA copy (alpha 1) in one process-wide buffer that the next call, on any LUT, overwrites.
  fbvector<float>& get_lut_data_rgba();

  // .cube writer: a title line, the size line and size^3 lines of "%1.6f" triplets. `channels` 4 reads
  // RGBA input and drops the alpha. False (one log line) for a size outside 2..256, missing data, or
  // when the file cannot be opened or written.
  static bool save(const fbvector<float>& data, unsigned size, const fbstring& path, uint8_t channels,
                   const fbstring& title);
  static bool save(const float* data, unsigned size, const fbstring& path, uint8_t channels, const fbstring& title);

  void release();

  // 8-bit lookups over the lattice taken as 0..1; false for an empty LUT.
  bool get_mapping_8_q(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out);
  bool get_mapping_8(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out);
  bool get_mapping_8_3d(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) const;

 private:
  // Sets N and its derived values, and makes room for the lattice.
  void set_size(uint64_t n);
  uint64_t full_size() const { return m_size * m_size * m_size * 3; }
  bool try_cache(const fbstring& cache_path, const char* method);
  void write_cache_after_parse(const fbstring& cache_path, bool complete, const char* method);

  fbvector<float> m_values;
  uint64_t m_size = 0;
  float m_inv_step = 0.0f;
  uint64_t m_step = 0;
  fbstring m_path;
  uint8_t m_step_mod[256] = {};
};

}  // namespace kavo::color
