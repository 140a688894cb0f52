#pragma once
// The frame server of hosts the plug-in does not publish from: it sends nothing and has no clients.
#include "network/server_consumer.h"

class server_stub final : public kavo::network::server_consumer {
 public:
  void send_data(const kavo::network::image_header&, const uint8_t*, size_t) override {}
  void send_data(const kavo::network::image_header&, const uint8_t*, size_t, const uint8_t*, size_t) override {}
  void stop() override {}
  bool has_clients() override { return false; }
  const kavo::network::image_header& get_cache_header() override;
  const kavo::fbvector<uint8_t>& get_cache_data() override;
};
