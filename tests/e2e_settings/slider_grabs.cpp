#include "tests/e2e_settings/slider_grabs.h"

#include <algorithm>
#include <cstdlib>

namespace kavo::e2e {
namespace {

// The theme's grab grey (179, 179, 184 unhovered) and its antialiased rim.
bool grab_grey(const uint8_t* p) {
  const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
  return low >= 150 && high <= 215 && high - low <= 12;
}

// The accent blue of the track's filled part (88, 161, 223 at its middle row).
bool accent_fill(const uint8_t* p) { return p[2] >= 180 && p[2] - p[0] >= 80 && p[1] >= 120; }

struct grab_run {
  int y, left, right;  // right is past the end
};

// Runs of grab grey no wider than a grab, with the accent part ending just left of them.
std::vector<grab_run> grab_runs(const screenshot& shot) {
  constexpr int widest_grab = 24, gap_to_fill = 6;
  std::vector<grab_run> runs;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width;) {
      if (!grab_grey(shot.at(x, y))) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < shot.width && grab_grey(shot.at(x, y))) ++x;
      if (x - left < 3 || x - left > widest_grab) continue;
      for (int fill = left - 1; fill >= std::max(0, left - gap_to_fill); --fill)
        if (accent_fill(shot.at(fill, y))) {
          runs.push_back({y, left, x});
          break;
        }
    }
  }
  return runs;
}

}  // namespace

std::vector<slider_grab> find_slider_grabs(const screenshot& shot) {
  // Runs on consecutive rows that overlap make one grab; its centre is the widest run's.
  struct blob {
    grab_run widest, last;
    int top = 0;
  };
  std::vector<blob> blobs;
  for (const grab_run& run : grab_runs(shot)) {
    auto joined = std::find_if(blobs.begin(), blobs.end(), [&](const blob& b) {
      return b.last.y == run.y - 1 && run.left < b.last.right && b.last.left < run.right;
    });
    if (joined == blobs.end()) {
      blobs.push_back({run, run, run.y});
      continue;
    }
    joined->last = run;
    if (run.right - run.left > joined->widest.right - joined->widest.left) joined->widest = run;
  }
  std::vector<slider_grab> grabs;
  for (const blob& b : blobs) {
    if (b.last.y - b.top < 3) continue;  // a speck, not a round grab
    slider_grab grab;
    grab.x = (b.widest.left + b.widest.right - 1) / 2;
    grab.y = (b.top + b.last.y) / 2;
    int left = b.widest.left - 1;
    while (left >= 0 && !accent_fill(shot.at(left, b.widest.y))) --left;
    while (left > 0 && accent_fill(shot.at(left - 1, b.widest.y))) --left;
    grab.track_left = left;
    grabs.push_back(grab);
  }
  std::sort(grabs.begin(), grabs.end(), [](const slider_grab& a, const slider_grab& b) { return a.y < b.y; });
  return grabs;
}

}  // namespace kavo::e2e
