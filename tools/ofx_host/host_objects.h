#pragma once
// What the test host keeps behind the handles it gives a plug-in: effects (descriptors and
// instances), their clips, parameters and parameter sets, the images lent during a render, and the
// messages the plug-in posted. The suites reach these through the handles alone.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_param.h"
#include "tools/ofx_host/host_image.h"
#include "tools/ofx_host/host_settings.h"
#include "tools/ofx_host/property_set.h"

namespace kavo::ofx_host {

struct host_state;
struct host_effect;
class gl_host;
class cl_host;

// `schema`: the properties of the parameter's type, on a descriptor or an instance.
struct host_param {
  host_param(host_effect* owner, std::string param_name, std::string param_type, const property_schema& schema,
             unsigned extensions)
      : effect(owner), name(std::move(param_name)), type(std::move(param_type)), props(schema, extensions) {}
  host_effect* effect;
  std::string name;
  std::string type;
  property_set props;

  mutable std::mutex lock;
  int int_value = 0;
  double double_value = 0.0;
  std::map<double, int> int_keys;  // animated: each key holds until the next one
  int int_at(double time) const;   // under lock
};

struct host_param_set {
  host_param_set(host_effect* owner, bool instance, unsigned extensions)
      : props(instance ? param_set_instance_properties() : param_set_descriptor_properties(), extensions, owner) {}
  property_set props;
  std::vector<std::unique_ptr<host_param>> params;  // in definition order
  double current_time = 0.0;                        // the time a plain paramGetValue reads at

  host_param* find(const std::string& name) const;
};

struct host_clip {
  host_clip(host_effect* owner, std::string clip_name);
  host_effect* effect;
  std::string name;
  property_set props;
};

struct host_effect {
  host_effect(host_state* owner, bool instance);
  host_state* host;
  bool is_instance;
  property_set props;
  host_param_set params;
  std::vector<std::unique_ptr<host_clip>> clips;  // in definition order
  std::function<bool()> abort_hook;               // instances: what abort() answers

  host_clip* find_clip(const std::string& name) const;
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

// One render as the host performs it.
struct render_request {
  double time = 0.0;
  host_image* source = nullptr;  // null: the source clip is not connected
  host_image* output = nullptr;
  std::optional<OfxRectI> window;          // default: the output's bounds
  std::string field = kOfxImageFieldNone;  // field to render
  std::optional<int> eye;                  // kOfxImageEffectPropEyeToRender, when set
  bool thumbnail = false;
  bool opencl = false;
  bool cuda = false;
  bool opengl = false;
  // OpenCL mode: the queue the render gets (default: the host's in-order queue; a test may hand any
  // handle, null included), and whether the host finishes it and reads the Output back after the render
  // (a streaming host renders on without waiting).
  std::optional<void*> opencl_queue;
  bool opencl_finish = true;
  // Host faults: no output image at all; an output clip that claims another depth than its image.
  bool withhold_output = false;
  std::string output_clip_depth;
};

// The render in progress on the calling thread, for clipGetImage.
struct render_context {
  host_effect* effect = nullptr;
  const render_request* request = nullptr;
};
render_context& current_render();

struct recorded_message {
  std::string type;
  std::string id;
  std::string text;  // as the host formats the plug-in's format and arguments
  bool persistent = false;
};

struct host_state {
  explicit host_state(host_settings host_config);
  host_settings settings;
  unsigned extensions;  // the extension flags this host offers (property_schema.h)
  property_set props;
  OfxHost ofx{};

  std::mutex lock;  // over the messages
  std::vector<recorded_message> messages;
  std::shared_ptr<gl_host> gl;  // OpenGL mode only, and only when EGL could serve it
  std::string gl_error;         // why it could not
  std::shared_ptr<cl_host> cl;  // OpenCL mode only, and only when a device could serve it
  std::string cl_error;         // why it could not

  void record(recorded_message message);
};

// The suites the host hands out.
const void* fetch_suite(OfxPropertySetHandle host, const char* name, int version);
const OfxImageEffectSuiteV1* image_effect_suite();
// Images the plug-in fetched from `host` and has not released.
size_t lent_image_count(const host_state* host);
const OfxParameterSuiteV1* parameter_suite();
const void* message_suite(int version);
const void* multithread_suite();
// The CPU count the multithread suite reports (one value for the process).
void set_reported_cpus(unsigned cpus);
// Asked before each multiThread call starts its `count` threads (for the whole process): false makes
// the call fail with kOfxStatFailed, as a host that cannot start threads. Empty: every call runs.
void set_thread_gate(std::function<bool(unsigned count)> may_start);
const void* memory_suite();

}  // namespace kavo::ofx_host
