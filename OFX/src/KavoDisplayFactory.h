#pragma once
// The plug-in's one factory: its identity, its load and unload, the description of the effect, and
// the objects every instance's renders share (the frame server and the frame publisher), each made on
// first use and kept until unload.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "OFX/src/GLProcessor.h"
#include "OFX/src/OpenCLProcessor.h"
#include "OFX/src/RemoteProcessor.h"
#include "OFX/support/ofx_plugin_factory.h"
#include "network/server_consumer.h"

class KavoDisplayFactory : public OFX::PluginFactoryHelper<KavoDisplayFactory> {
 public:
  KavoDisplayFactory();
  ~KavoDisplayFactory() override;

  void load() override;
  void unload() override;
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

  // The frame server: the ZeroMQ publisher inside the publishing host, a stub that sends nothing in any
  // other. Null while it cannot be created (said once in the log); the next render tries again. Null
  // from unload to the next load: a render that outlived unload's wait publishes nothing.
  kavo::network::server_consumer* get_server();
  RemoteProcessor& get_remote();
  // The OpenGL path's processor, made on first use (not when `create` is false); null from unload to
  // the next load.
  GLProcessor* get_gl_processor(bool create = true);
  // The OpenCL path's processor, made on first use; null without an OpenCL loader, and from unload to
  // the next load.
  OpenCLProcessor* get_ocl_processor();
  // Whether describe declared OpenCL render (the host supports it and the OpenCL loader is there).
  bool opencl_declared() const { return opencl_declared_.load(); }

  // A render that may publish holds a ticket for its duration. Unload stops handing out permission
  // and waits for the tickets held, so that nothing it frees is still in use.
  class publication_ticket {
   public:
    explicit publication_ticket(KavoDisplayFactory* factory) : factory_(factory) {}
    publication_ticket(publication_ticket&& other) noexcept : factory_(std::exchange(other.factory_, nullptr)) {}
    publication_ticket(const publication_ticket&) = delete;
    publication_ticket& operator=(const publication_ticket&) = delete;
    publication_ticket& operator=(publication_ticket&&) = delete;
    ~publication_ticket();
    bool allowed() const { return factory_ != nullptr; }

   private:
    KavoDisplayFactory* factory_;
  };
  publication_ticket begin_publication();

  // A frame whose publication could not be made (its render goes on): counted until unload, which
  // says how many; the first one of each load is logged with `why`.
  void count_failed_publication(const char* why);

  // True when the host's name contains "DaVinciResolve" (set by describeInContext, true before it):
  // the host the frames are published from, and whose processing-mode edits are saved.
  static std::atomic<bool> m_is_resolve;

  // How long unload waits for renders, compactions and sends in flight.
  static constexpr std::chrono::milliseconds unload_wait{2000};

 private:
  void end_publication();
  bool close_publication(std::chrono::steady_clock::time_point deadline);
  void shutdown_gl_processor(bool renders_done);
  void shutdown_ocl_processor(bool renders_done);
  void shutdown_remote(bool renders_done);
  void shutdown_server(bool renders_done);

  std::mutex creation_lock_;  // the first creation of the server and the publisher
  std::unique_ptr<kavo::network::server_consumer> server_;
  std::unique_ptr<RemoteProcessor> remote_;
  std::unique_ptr<GLProcessor> gl_;
  std::unique_ptr<OpenCLProcessor> ocl_;
  bool closed_ = false;  // set by unload, cleared by load
  std::atomic<bool> server_failure_logged_{false};
  std::atomic<bool> opencl_declared_{false};
  std::atomic<uint64_t> failed_publications_{0};

  std::mutex publication_lock_;
  std::condition_variable publications_done_;
  bool publication_open_ = true;
  int publications_ = 0;
};
