#pragma once
// The whole road's resident memory around the stream: once just before it starts, and once a second
// for KAVO_BENCH_AFTER_S seconds after its last frame (the road keeps running that long before it
// quits), so a run shows whether the memory the stream took comes back.
#include <cstdint>
#include <string>
#include <vector>

namespace bench_road {

// KAVO_BENCH_AFTER_S, 0.7 s unless it says otherwise.
double seconds_after_stream();

struct memory_after_stream {
  uint64_t before = 0;          // resident bytes as the stream starts
  std::vector<uint64_t> after;  // resident bytes, second by second after the stream's end

  // " rss_before_mib=... after_s<i>_rss_mib=... back_within_150mb_s=...": the last, the second from
  // which the resident memory stays within 150 MB of `before` (-1 when it is not back at the end).
  std::string figures() const;
};

}  // namespace bench_road
