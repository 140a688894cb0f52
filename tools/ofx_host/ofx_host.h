#pragma once
// An OpenFX host for tests and for the kavo-ofx-host command. It loads a plug-in bundle as a host
// does (dlopen of <bundle>/Contents/Linux-x86-64/*.ofx with RTLD_NOW | RTLD_LOCAL, the API name and
// version checked), runs the plug-in's actions, and renders frames from memory.
//
//   host h(settings);
//   h.open(bundle, error); h.load(); h.describe(); h.describe_in_contexts();
//   auto effect = h.create_instance(kOfxImageEffectContextFilter);
//   effect->render(request);  ...  effect.reset();   // destroys the instance
//   h.unload(); h.close();
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "tools/ofx_host/cl_host.h"
#include "tools/ofx_host/gl_host.h"
#include "tools/ofx_host/host_image.h"
#include "tools/ofx_host/host_objects.h"
#include "tools/ofx_host/host_settings.h"

namespace kavo::ofx_host {

class host;

class instance {
 public:
  ~instance();  // the plug-in's destroy action, unless destroy() ran
  instance(const instance&) = delete;
  instance& operator=(const instance&) = delete;

  // An OpenGL render (request.opengl) runs on the calling thread's context of the host's OpenGL mode.
  OfxStatus render(const render_request& request);
  // Sends kOfxActionOpenGLContextDetached with the calling thread's context current, when this instance
  // rendered with it; the context goes once no instance renders with it. Render threads call it before
  // they end; destroy() calls it for the calling thread.
  OfxStatus detach_opengl();

  // A user's, the plug-in's or the timeline's change (kOfxChangeUserEdited, ...) of a value, with
  // the instance-changed actions around it. Push buttons take no value: use press.
  OfxStatus set_choice(const std::string& name, int value, const char* reason, double time = 0.0);
  OfxStatus set_boolean(const std::string& name, bool value, const char* reason, double time = 0.0);
  OfxStatus press(const std::string& name, const char* reason, double time = 0.0);
  // Animates a choice or boolean: each key's value holds from its time until the next key.
  void set_keys(const std::string& name, const std::map<double, int>& keys);
  // The time that plain (not time-given) value reads answer for.
  void set_timeline_time(double time);
  int value(const std::string& name) const;

  // What the plug-in's abort calls answer; called on the render's threads.
  void set_abort_hook(std::function<bool()> hook);

  OfxStatus destroy();
  OfxImageEffectHandle handle() { return effect_.handle(); }

 private:
  friend class host;
  instance(host& owner, const host_effect& descriptor, const std::string& context);
  OfxStatus changed(const std::string& name, const char* reason, double time);
  void prepare_clips(const render_request& request);

  host& host_;
  host_effect effect_;
  bool destroyed_ = false;
};

class host {
 public:
  explicit host(host_settings settings = {});
  ~host();  // closes the binary; instances must be gone first
  host(const host&) = delete;
  host& operator=(const host&) = delete;

  // Finds and opens the binary and picks its first image effect; false with the reason otherwise.
  bool open(const std::string& bundle_path, std::string& error);
  const std::string& binary_path() const { return binary_path_; }
  const std::string& plugin_identifier() const { return identifier_; }

  OfxStatus load();
  OfxStatus describe();
  // Describes the effect in each context that both the plug-in and the host support.
  OfxStatus describe_in_contexts();
  std::vector<std::string> described_contexts() const;
  // Null when the context was not described or the plug-in refused the instance.
  std::unique_ptr<instance> create_instance(const std::string& context);
  OfxStatus unload();
  // dlclose; false when the binary was not open or the loader refused.
  bool close();

  // Every descriptor (the plug-in's, then each context's clips and parameters), as indented JSON
  // with each property set's names sorted.
  std::string descriptors_json() const;

  std::vector<recorded_message> messages() const;
  void clear_messages();
  size_t images_not_released() const { return lent_image_count(state_.get()); }
  // OpenGL mode: null (with the reason in gl_error) when it could not start.
  gl_host* gl() const { return state_->gl.get(); }
  const std::string& gl_error() const { return state_->gl_error; }
  // OpenCL mode: null (with the reason in cl_error) when it could not start.
  cl_host* cl() const { return state_->cl.get(); }
  const std::string& cl_error() const { return state_->cl_error; }
  const host_settings& settings() const { return state_->settings; }

  OfxStatus call(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out);

 private:
  friend class instance;
  std::unique_ptr<host_state> state_;
  void* binary_ = nullptr;
  std::string bundle_path_;
  std::string binary_path_;
  std::string identifier_;
  OfxPlugin* plugin_ = nullptr;
  std::unique_ptr<host_effect> descriptor_;
  std::vector<std::pair<std::string, std::unique_ptr<host_effect>>> contexts_;  // in the plug-in's order
};

}  // namespace kavo::ofx_host
