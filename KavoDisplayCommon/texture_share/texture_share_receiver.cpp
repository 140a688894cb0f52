/*
 * Connects to one texture-sharing server and turns its frames into GPU textures for a callback.
 * The client calls on_new_frame, which fills a header, queues an upload and leaves; when the
 * upload completes, deliver hands header and texture to the callback or releases the texture.
 * Because uploads can outlast a connection, each carries the connection's number and a shared hold
 * on the delivery state, which deliver checks under its mutex.
 */
#include "KavoDisplayCommon/texture_share/texture_share_receiver.h"

#include <exception>
#include <utility>

#include "KavoDisplayCommon/texture_share/texture_share_layout.h"
#include "core/log/logger.h"
#include "system/resources/resource_system.h"
#include "system/transfers/texture_uploader.h"

namespace kd {
namespace {

using kavo::platform::texture_share::client;

// A stalled uploader drops every frame; one line a second says so without flooding the log.
constexpr auto drop_log_interval = std::chrono::seconds(1);

// Both systems must exist and the uploader must be running; the pointer is tested before its flag
// is read.
bool gpu_system_running() {
  const auto* uploader = kavo::system::texture_uploader::ptr;
  return kavo::system::resource_system::ptr != nullptr && uploader != nullptr && uploader->running.load();
}

// A late upload may complete when the resource system is already gone, so its pointer is tested
// again here.
void give_back(kavo::system::texture texture) {
  if (texture && kavo::system::resource_system::ptr != nullptr) kavo::system::resource_system::ptr->release(texture);
}

const char* or_unknown(const std::string& text) { return text.empty() ? "unknown" : text.c_str(); }

}  // namespace

TextureShareReceiver::TextureShareReceiver() = default;

TextureShareReceiver::~TextureShareReceiver() {
  try {
    disconnect();
  } catch (...) {
  }
  std::lock_guard lock(m_delivery->callback_mutex);
  // Uploads still under way share m_delivery and can outlive the receiver; with no callback set,
  // deliver releases their textures.
  m_delivery->frame_callback = nullptr;
}

bool TextureShareReceiver::connect(TextureShareDesc desc) {
  auto log = kavo::core::log();
  // Comes before the checks, so a connect that fails on a null description or a stopped GPU system
  // has still ended the previous connection.
  disconnect();
  if (desc == nullptr) {
    log->error("TextureShareReceiver::connect: no server description given");
    return false;
  }
  if (!gpu_system_running()) {
    log->error("TextureShareReceiver::connect: the GPU system is not running");
    return false;
  }
  log->info("TextureShareReceiver::connect: connecting to '{}' of '{}'", or_unknown(desc->name),
            or_unknown(desc->app_name));
  // Frames may arrive as soon as the client exists: the connection is open to them before it is made.
  const uint64_t connection = ++m_connections;
  {
    std::lock_guard lock(m_delivery->callback_mutex);
    m_delivery->connection = connection;
  }
  connected.store(true);
  // A frame can come in before m_client is set, which is why the handler works on the client
  // passed to it.
  auto made = client::create(desc, [this](client& source) { on_new_frame(source); });
  if (made == nullptr || !made->valid()) {
    log->error("TextureShareReceiver::connect: the client for '{}' is not valid after creation",
               or_unknown(desc->name));
    made.reset();
    connected.store(false);
    std::lock_guard lock(m_delivery->callback_mutex);
    // Zero means no connection: any upload begun during the failed attempt has its texture
    // released by deliver.
    m_delivery->connection = 0;
    return false;
  }
  m_client = std::move(made);
  log->info("TextureShareReceiver::connect: connected to '{}'", or_unknown(desc->name));
  return true;
}

void TextureShareReceiver::disconnect() {
  connected.exchange(false);
  {
    std::lock_guard lock(m_delivery->callback_mutex);
    // Zeroed before the client stops, so uploads that finish during the stop are no longer
    // delivered. The lock ends before stop is called, since on_new_frame takes the same mutex.
    m_delivery->connection = 0;
  }
  if (m_client == nullptr) return;
  m_client->stop();
  m_client.reset();
  kavo::core::log()->info("TextureShareReceiver::disconnect: disconnected");
}

void TextureShareReceiver::set_frame_callback(FrameCallback callback) {
  std::lock_guard lock(m_delivery->callback_mutex);
  m_delivery->frame_callback = std::move(callback);
}

bool TextureShareReceiver::has_new_frame() const {
  return m_client != nullptr && connected.load() && m_client->has_new_frame();
}

void TextureShareReceiver::deliver(const std::shared_ptr<frame_delivery>& delivery, uint64_t connection,
                                   const kavo::network::image_header& header, kavo::system::texture texture) {
  // Held while the callback runs, so another thread's disconnect or set_frame_callback waits for
  // it to return, and afterwards the old callback is not entered again.
  std::lock_guard lock(delivery->callback_mutex);
  if (connection == 0 || delivery->connection != connection || !delivery->frame_callback) {
    give_back(texture);
    return;
  }
  // The texture passes to the callback here; this class releases only those it does not deliver.
  delivery->frame_callback(header, texture);
}

void TextureShareReceiver::count_drop(const char* why) {
  // fetch_add returns the count before this drop, hence the one added. Every drop counts even when
  // its log line is held back: after a line at 0 s, a drop at 0.4 s is only counted, and one at 1
  // s is logged with the full total.
  const uint64_t dropped = m_dropped.fetch_add(1) + 1;
  const auto now = std::chrono::steady_clock::now();
  if (now - m_handler.last_drop_log < drop_log_interval) return;
  m_handler.last_drop_log = now;
  kavo::core::log()->warn("TextureShareReceiver::on_new_frame: frame dropped, {} ({} dropped so far)", why, dropped);
}

void TextureShareReceiver::on_new_frame(client& source) {
  if (!connected.load()) return;
  kavo::platform::texture_share::frame_image& image = m_handler.image;
  if (!source.new_frame_image(image)) return;
  const texture_share_layout layout = texture_share_upload_layout(image.pixel_format);
  if (!layout.shown) {
    // Warns once for a run of frames in the same format; a frame that can be shown resets the
    // memory, so a later refusal warns again.
    if (m_handler.refused_format != image.pixel_format)
      kavo::core::log()->warn("TextureShareReceiver::on_new_frame: frames of surface format {} are not shown",
                              image.pixel_format);
    m_handler.refused_format = image.pixel_format;
    return;
  }
  m_handler.refused_format = 0;

  kavo::network::image_header local;
  {
    std::lock_guard lock(m_header.header_mutex);
    kavo::network::image_header& header = m_header.header;
    header.width = static_cast<uint32_t>(image.width);
    header.height = static_cast<uint32_t>(image.height);
    header.pixel_format = texture_share_wire_format(image.pixel_format);
    header.signal_format = header.pixel_format;
    // The frame takes the counter's value before the step, so times rise by one. The step comes
    // before the upload is tried, so a refused frame leaves a gap: 4, then 6 if 5 was dropped.
    header.time = frame_counter.load();
    frame_counter.store(header.time + 1.0);
    // The upload completes later, when the shared header may already describe another frame, so
    // the callback gets its own copy.
    local.copy_from(header);
  }
  uint64_t connection = 0;
  {
    std::lock_guard lock(m_delivery->callback_mutex);
    // After a disconnect this reads 0, which deliver refuses.
    connection = m_delivery->connection;
  }

  kavo::system::texture_transfers::texture_upload_desc request;
  request.desc.width = image.width;
  request.desc.height = image.height;
  request.desc.pixel_format = layout.texture_format;
  request.desc.data = {image.bytes.data(), image.bytes.size()};
  request.desc.label = "texture share frame";
  request.conversion = layout.conversion;
  // Captures the shared delivery state instead of `this`, so completion does not depend on the
  // receiver still existing.
  request.callback = [delivery = m_delivery, connection, local](kavo::system::texture_transfers::texture_upload_result result) {
    deliver(delivery, connection, local, result.texture);
  };
  if (!kavo::system::texture_transfers::upload(std::move(request)))
    count_drop(kavo::system::texture_transfers::upload_queue_full() ? "every upload slot is busy"
                                                                      : "the uploader refused it");
}

}  // namespace kd
