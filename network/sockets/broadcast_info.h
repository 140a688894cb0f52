#pragma once
// The 172-byte presence record that announcers send and listeners keep, little-endian and packed.
#include <cstddef>
#include <cstdint>

namespace kavo::network {

inline constexpr uint32_t broadcast_magic = 0x4B41564F;  // 'KAVO', so the wire bytes are O V A K
inline constexpr uint32_t broadcast_version = 1;

#pragma pack(push, 1)
struct BroadcastInfo {
  uint32_t magic = broadcast_magic;
  uint32_t version = broadcast_version;
  uint8_t sender_data_8[8] = {};  // the sender's; carried as received
  uint32_t port = 0;              // a port of the sender's choosing; part of the table key
  uint64_t last_seen = 0;         // set by the listener: system clock, microseconds since the epoch
  char ip[16] = {};               // set by the listener: the sender's dotted address
  uint8_t sender_data_44[128] = {};
};
#pragma pack(pop)

static_assert(sizeof(BroadcastInfo) == 172);
static_assert(offsetof(BroadcastInfo, port) == 16);
static_assert(offsetof(BroadcastInfo, last_seen) == 20);
static_assert(offsetof(BroadcastInfo, ip) == 28);
static_assert(offsetof(BroadcastInfo, sender_data_44) == 44);

}  // namespace kavo::network
