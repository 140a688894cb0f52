/*
 * Owns what the effect's instances share, namely the processors and the frame server, and ties
 * their lives to the plug-in's load and unload. Most are made at first use by the get methods
 * under creation_lock_, and closed_ turns later requests away. Renders that publish hold a ticket,
 * counted under publication_lock_, so that unload can wait for them before it stops anything. The
 * describe calls tell the host which GPU paths the effect accepts and record which kind of server
 * get_server will make.
 */
#include "OFX/src/KavoDisplayFactory.h"

#include <algorithm>
#include <string>

#include "KavoDisplayCommon/config/config_utils.h"
#include "OFX/src/CpuProcessor.h"
#include "OFX/src/KavoDisplayOFXBase.h"
#include "OFX/src/KavoDisplayPluginOFX.h"
#include "OFX/src/cl/cl_api.h"
#include "OFX/src/gpu_render_offer.h"
#include "OFX/src/host_feature_notes.h"
#include "OFX/src/ofx_log_path.h"
#include "OFX/src/plugin_texts.h"
#include "OFX/src/server_stub.h"
#include "OFX/support/ofx_host_description.h"
#include "core/log/logger.h"
#include "network/zmq/server_zmq.h"

using kavo::core::log;

// Read by get_server; stays true until describeInContext has looked at the host's name.
std::atomic<bool> KavoDisplayFactory::m_is_resolve{true};

namespace {

constexpr const char* stream_name = "kavo_display";
constexpr const char* fallback_port = "1235";

// Gives an empty string when there is no host description, which describeInContext then treats as
// no match.
std::string host_name() {
  const auto* host = OFX::getImageEffectHostDescription();
  return host != nullptr ? host->hostName : std::string();
}

}  // namespace

KavoDisplayFactory::KavoDisplayFactory()
    : OFX::PluginFactoryHelper<KavoDisplayFactory>(kPluginIdentifier, kPluginVersionMajor, kPluginVersionMinor) {}

// At process exit without unload: the publisher before the server, which stops itself as it goes.
KavoDisplayFactory::~KavoDisplayFactory() {
  gl_.reset();
  ocl_.reset();
  remote_.reset();
  server_.reset();
}

// The configuration is read before the logger starts because it sets the log level. The rest
// reopens the gates that unload closes, so the plug-in can be loaded again in the same process.
void KavoDisplayFactory::load() {
  const kavo::fbstring path = kd::FileUtils::get_kavo_display_ofx_log_path();
  const kd::OfxConfig config = kd::ConfigUtils::read_ofx_config("KavoDisplay");
  kavo::core::start_logger(path, config.debug_log ? kavo::core::LogLevel::Debug : kavo::core::LogLevel::Default);
  log()->info("KavoDisplayFactory::load()");
  if (const auto* host = OFX::getImageEffectHostDescription()) note_missing_host_features(*host);
  {
    std::lock_guard guard(creation_lock_);
    closed_ = false;
  }
  {
    std::lock_guard guard(publication_lock_);
    publication_open_ = true;
  }
  CpuProcessor::get_cpu_processor().open();
}

// Stops new publications and waits for the running ones, closes the getters, waits for frames in
// flight, then stops the processors and finally the server they publish through. The logger goes
// last because the earlier steps write to it.
void KavoDisplayFactory::unload() {
  log()->info("KavoDisplayFactory::unload()");
  // One deadline is shared by the waits for renders, for frames and for the CPU sender, so a slow
  // first wait shortens the others instead of adding to them.
  const auto deadline = std::chrono::steady_clock::now() + unload_wait;
  const bool renders_done = close_publication(deadline);
  if (!renders_done) log()->warn("KavoDisplayFactory::unload: renders still running after {} ms", unload_wait.count());
  RemoteProcessor* remote = nullptr;
  {
    // Just the pointer is fetched under the lock. The wait below runs without it, so a render that
    // asks for a processor meanwhile isn't blocked.
    std::lock_guard guard(creation_lock_);
    closed_ = true;
    remote = remote_.get();
  }
  if (remote != nullptr && !remote->wait_idle(deadline))
    log()->warn("KavoDisplayFactory::unload: frames still being compacted or sent after {} ms", unload_wait.count());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // The deadline may have passed already, which makes left negative; the CPU sender then gets a
  // limit of 0.
  CpuProcessor::get_cpu_processor().stop(std::max(left, std::chrono::milliseconds(0)));
  shutdown_gl_processor(renders_done);
  shutdown_ocl_processor(renders_done);
  shutdown_remote(renders_done);
  shutdown_server(renders_done);
  // Reset as it is read, so after another load the count starts at 0 and the first failure is
  // logged in full again.
  if (const uint64_t failed = failed_publications_.exchange(0); failed > 0)
    log()->warn("KavoDisplayFactory::unload: {} frames could not be published", failed);
  kavo::core::shutdown_logger();
}

// Closes the gate and waits for the count to reach 0. The wait gives up the lock while it sleeps,
// so end_publication can get in. False means that renders still hold tickets at the deadline.
bool KavoDisplayFactory::close_publication(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(publication_lock_);
  publication_open_ = false;
  return publications_done_.wait_until(guard, deadline, [this] { return publications_ == 0; });
}

// The gate test and the count are under one lock, so a render is either refused or seen by
// close_publication. A refused caller gets a ticket without a factory, whose destructor does
// nothing.
KavoDisplayFactory::publication_ticket KavoDisplayFactory::begin_publication() {
  std::lock_guard guard(publication_lock_);
  if (!publication_open_) return publication_ticket(nullptr);
  ++publications_;
  return publication_ticket(this);
}

void KavoDisplayFactory::end_publication() {
  std::lock_guard guard(publication_lock_);
  if (--publications_ == 0) publications_done_.notify_all();
}

// fetch_add returns the count before the addition, so the first failure since the last unload is
// logged and the others appear in unload's total.
void KavoDisplayFactory::count_failed_publication(const char* why) {
  if (failed_publications_.fetch_add(1) == 0)
    log()->error("A frame could not be published: {}; the render goes on, and later failures are counted", why);
}

KavoDisplayFactory::publication_ticket::~publication_ticket() {
  if (factory_ != nullptr) factory_->end_publication();
}

namespace {

// A render that outlived unload's wait may still hold the object: it is stopped, and kept.
template <class T, class Stop>
void shut_down(std::unique_ptr<T>& object, const char* line, bool renders_done, Stop stop) {
  // Objects are made on demand, so one that was never asked for is skipped without a log line.
  if (!object) return;
  log()->info(line);
  stop(*object);
  // Both branches leave the pointer null, so the getters make a new object after the next load.
  if (renders_done)
    object.reset();
  else
    static_cast<void>(object.release());
}

}  // namespace

// The lock is held until the processor has stopped, so get_gl_processor waits and then returns
// null because closed_ is set.
void KavoDisplayFactory::shutdown_gl_processor(bool renders_done) {
  std::lock_guard guard(creation_lock_);
  shut_down(gl_, "Shutting down OpenGL...", renders_done, [](GLProcessor& gl) { gl.release(); });
}

void KavoDisplayFactory::shutdown_ocl_processor(bool renders_done) {
  std::lock_guard guard(creation_lock_);
  shut_down(ocl_, "Shutting down OpenCL...", renders_done, [](OpenCLProcessor& ocl) { ocl.release(); });
}

void KavoDisplayFactory::shutdown_remote(bool renders_done) {
  std::lock_guard guard(creation_lock_);
  shut_down(remote_, "Shutting down remote...", renders_done, [](RemoteProcessor& remote) { remote.release(); });
}

void KavoDisplayFactory::shutdown_server(bool renders_done) {
  std::lock_guard guard(creation_lock_);
  shut_down(server_, "Shutting down server...", renders_done,
            [](kavo::network::server_consumer& server) { server.stop(); });
}

// Makes the server at first use. A failed attempt leaves server_ empty and returns null, so each
// later call tries again; callers must handle null.
kavo::network::server_consumer* KavoDisplayFactory::get_server() {
  std::lock_guard guard(creation_lock_);
  if (closed_) return nullptr;
  if (server_) return server_.get();
  try {
    if (m_is_resolve.load()) {
      server_ = std::make_unique<kavo::network::server_zmq>(
          stream_name, kavo::network::server_zmq_type::ipc, kavo::network::server_zmq_client_tracking::none,
          fallback_port, kavo::network::zmq_queue_policy::from_environment());
    } else {
      log()->info("Creating a stub server");
      server_ = std::make_unique<server_stub>();
    }
    // Rearms the error message, which is otherwise logged once for a run of failed attempts.
    server_failure_logged_.store(false);
  } catch (const std::exception& e) {
    if (!server_failure_logged_.exchange(true))
      log()->error("KavoDisplayFactory::get_server cannot create the frame server: {}; frames are not published",
                   e.what());
    return nullptr;
  }
  return server_.get();
}

// With create false, this returns the existing processor or null and makes nothing.
GLProcessor* KavoDisplayFactory::get_gl_processor(bool create) {
  std::lock_guard guard(creation_lock_);
  if (closed_) return nullptr;
  if (!gl_ && create) gl_ = std::make_unique<GLProcessor>();
  return gl_.get();
}

// Without an OpenCL library there is nothing to make, so that is tested before the lock is taken.
OpenCLProcessor* KavoDisplayFactory::get_ocl_processor() {
  if (opencl() == nullptr) return nullptr;
  std::lock_guard guard(creation_lock_);
  if (closed_) return nullptr;
  if (!ocl_) ocl_ = std::make_unique<OpenCLProcessor>();
  return ocl_.get();
}

RemoteProcessor& KavoDisplayFactory::get_remote() {
  std::lock_guard guard(creation_lock_);
  if (!remote_) remote_ = std::make_unique<RemoteProcessor>();
  return *remote_;
}

void KavoDisplayFactory::describe(OFX::ImageEffectDescriptor& desc) {
  KavoDisplayOFXBase::describe(desc, product_label(), kPluginGrouping, product_description());
  const kd::OfxConfig config = kd::ConfigUtils::read_ofx_config("KavoDisplay");
  if (config.mode != 0)
    log()->info("KavoDisplayFactory::describe configuration suppressed OpenCL/CUDA support");
  else
    log()->info("KavoDisplayFactory::describe configuration GPU mode for OpenCL/CUDA enabled");
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  // Only the loader is opened here, never a driver: a host describes every plug-in it has at its start.
  std::string no_opencl;
  // The tests run left to right, so the OpenCL library isn't opened for a host that doesn't render
  // on OpenCL.
  const bool opencl_loader = host != nullptr && host->supportsOpenCLRender && opencl(&no_opencl) != nullptr;
  const gpu_render_offer offer = host != nullptr ? offer_gpu_render(*host, opencl_loader) : gpu_render_offer{};
  // Hosts that render on OpenCL hand the effect cl_mem buffers (OpenCLProcessor).
  bool opencl_render = false;
  if (offer.declare_opencl) {
    if (!offer.opencl) log()->info("KavoDisplayFactory::describe renders on the CPU, not on OpenCL: {}", no_opencl);
    // The call is also made with false, to tell the host so explicitly. The second test is needed
    // because a host that accepts that false would otherwise count as one that renders on OpenCL.
    opencl_render = desc.setSupportsOpenCLRender(offer.opencl) && offer.opencl;
    if (!opencl_render && offer.opencl)
      log()->debug("The host refused the effect's OpenCL render support: it renders on the CPU");
  }
  opencl_declared_.store(opencl_render);
  // Hosts that render on OpenGL hand the effect textures (GLProcessor).
  if (offer.declare_opengl) {
    const bool opengl_render = desc.setSupportsOpenGLRender(offer.opengl) && offer.opengl;
    // The bit depth is requested once the host has accepted OpenGL rendering. A refusal is logged
    // and leaves the render support declared.
    if (opengl_render && !desc.addOpenGLBitDepth(OFX::eBitDepthFloat))
      log()->debug("The host refused the effect's OpenGL bit depths: it chooses the textures' depth");
    if (!opengl_render && offer.opengl)
      log()->debug("The host refused the effect's OpenGL render support: it renders on the CPU");
  }
}

void KavoDisplayFactory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  log()->info("KavoDisplayFactory::describeInContext()");
  // A substring test, so a longer host name that contains this text matches too. The result
  // decides between the real server and the stub, so it must be stored before the first get_server
  // call.
  m_is_resolve.store(host_name().find("DaVinciResolve") != std::string::npos);
  KavoDisplayOFXBase::describeInContext(desc);
}

OFX::ImageEffect* KavoDisplayFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
  log()->info("KavoDisplayFactory::createInstance()");
  // The instance keeps working with this factory, and the caller takes ownership of the returned
  // object.
  return new KavoDisplayPluginOFX(handle, *this);
}
