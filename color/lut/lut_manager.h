#pragma once
// The process-wide catalogue of the .cube LUTs of one folder: loaded in parallel, sorted by path, with
// an active LUT and a small RGB preview picture for a LUT chooser. It also owns the cache-file name rule
// that the LUT readers and the GPU LUT resources share.
//
// set_active and clear take the list lock; get_lut and get_active_lut read the list without it, so a
// reader must not overlap a load_all, load or clear of another thread. The preview has no lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "color/lut/lut.h"
#include "core/fbstring.h"

namespace kavo::color {

class lut_manager {
 public:
  static constexpr unsigned preview_width = 320;
  static constexpr unsigned preview_height = 240;

  static lut_manager& instance();

  lut_manager() = default;
  ~lut_manager();
  lut_manager(const lut_manager&) = delete;
  lut_manager& operator=(const lut_manager&) = delete;

  // Loads one file (cache on or off) into a new LUT and appends it, whether the load succeeded or not:
  // a failed file stays listed with what its reader left. Returns the number of LUTs listed right after
  // the append.
  uint32_t load(fbstring path, bool use_cache);
  // Replaces the catalogue with the .cube files (any letter case) of `dir`, sorted by path. Nothing
  // happens for a path that is not a folder, or for the folder already loaded.
  void load_all(const fbstring& dir);
  // True when `index` is the active one already (-1 included) or names a listed LUT.
  bool set_active(int index);
  // Empties the list and forgets the folder; the active index stays.
  void clear();

  std::shared_ptr<lut> get_lut(int index);
  std::shared_ptr<lut> get_active_lut() { return get_lut(m_active); }

  // (x, y) of a picture `width` pixels wide maps into the 320 x 240 buffer by the width's scale on both
  // axes (the aspect ratio kept). A position that falls outside the buffer reads black and is not
  // written; `height` is not needed.
  void fetch_preview(unsigned x, unsigned y, unsigned width, unsigned height, uint8_t& r, uint8_t& g,
                     uint8_t& b) const;
  void store_preview(unsigned x, unsigned y, unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b);

  // "/tmp/<hash>.cache". The hash is FNV-1 over the path's bytes with each byte sign-extended before the
  // exclusive or, so bytes 0x80..0xFF flip the upper bits too. The colour library and the GPU LUT
  // resources both name cache files through this function, so one source has one cache file; a change
  // to the rule moves every cache to a new name.
  static fbstring get_cache_filename(const fbstring& path);

 private:
  // Loads every path with the cache on, on at most one thread per hardware thread.
  void load_files(const fbvector<fbstring>& paths);

  fbvector<std::shared_ptr<lut>> m_luts;
  std::atomic<bool> m_loaded{false};
  int32_t m_active = -1;
  fbstring m_directory;
  std::mutex m_list_mutex;
  std::mutex m_load_mutex;
  uint8_t m_preview[preview_width * preview_height * 3] = {};
};

}  // namespace kavo::color
