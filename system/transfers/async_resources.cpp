/*
 * Publishes a service's global pointer only after that service has started, and deletes the ones
 * that could not start. The marker object is set last and doubles as the sign that start-up has
 * already run, so a second call does nothing; release clears it, after which start-up can run
 * again.
 */
#include "system/transfers/async_resources.h"

#include "core/log/logger.h"
#include "system/transfers/gfx_processor.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"

namespace kavo::system {

texture_transfers::transfer_api* texture_transfers::ptr = nullptr;

void init_async_resources(const system_desc& desc, const transfer_backend& backend) {
  if (texture_transfers::ptr != nullptr) return;
  auto* processor = new gfx_processor(backend);
  if (processor->start()) {
    gfx_processor::ptr = processor;
  } else {
    delete processor;
  }
  auto* downloader = new texture_downloader(backend);
  if (downloader->init(desc.downloader_thread_hook)) {
    texture_downloader::ptr = downloader;
  } else {
    delete downloader;
  }
  auto* uploader = new texture_uploader(backend);
  if (uploader->init(desc.uploader_thread_hook)) {
    texture_uploader::ptr = uploader;
  } else {
    delete uploader;
  }
  texture_transfers::ptr = new texture_transfers::transfer_api;
}

void release_async_resources() {
  if (gfx_processor* processor = gfx_processor::ptr) {
    // Stopped while the pointer is still set, because the typed tasks the thread may still be
    // encoding reach the backend through that pointer. It is cleared once the thread has been
    // joined.
    processor->stop();
    gfx_processor::ptr = nullptr;
    delete processor;
  }
  delete texture_transfers::ptr;
  texture_transfers::ptr = nullptr;
  if (texture_uploader* uploader = texture_uploader::ptr) {
    // Cleared first: a late caller is refused by the pointer test rather than reaching a freed uploader.
    texture_uploader::ptr = nullptr;
    uploader->release();
    delete uploader;
  }
  if (texture_downloader* downloader = texture_downloader::ptr) {
    texture_downloader::ptr = nullptr;
    downloader->release();
    delete downloader;
  }
}

}  // namespace kavo::system
