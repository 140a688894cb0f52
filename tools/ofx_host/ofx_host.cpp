/*
 * Drives one image effect plug-in through its whole life, from finding and opening its binary to
 * closing it. open leaves the chosen plug-in in plugin_, and the actions reach it through call,
 * which refuses them while plugin_ is null. describe fills one descriptor, describe_in_contexts
 * copies its properties into a new descriptor for each shared context, and create_instance builds
 * from those. So the steps must run in that order, and close comes last.
 */
#include "tools/ofx_host/ofx_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "OFX/api/ofx_image_effect.h"

namespace kavo::ofx_host {
namespace {

using get_count_fn = int (*)();
using get_plugin_fn = OfxPlugin* (*)(int);

std::string find_binary(const std::string& bundle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(bundle + "/Contents/Linux-x86-64", ec))
    if (entry.path().extension() == ".ofx") found.push_back(entry.path().string());
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

}  // namespace

host::host(host_settings settings) : state_(std::make_unique<host_state>(std::move(settings))) {
  // Reads the copy in state_, because settings has been moved from by now.
  set_reported_cpus(state_->settings.threads);
}

host::~host() { close(); }

bool host::open(const std::string& bundle_path, std::string& error) {
  bundle_path_ = bundle_path;
  binary_path_ = find_binary(bundle_path);
  if (binary_path_.empty()) {
    error = "no .ofx binary in " + bundle_path + "/Contents/Linux-x86-64";
    return false;
  }
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a later action.
  binary_ = dlopen(binary_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (binary_ == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "dlopen failed";
    return false;
  }
  auto count = reinterpret_cast<get_count_fn>(dlsym(binary_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<get_plugin_fn>(dlsym(binary_, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) {
    error = "the binary lacks OfxGetNumberOfPlugins or OfxGetPlugin";
    close();
    return false;
  }
  const int plugins = count();
  for (int i = 0; i < plugins && plugin_ == nullptr; ++i) {
    OfxPlugin* p = get(i);
    if (p != nullptr && p->pluginApi != nullptr && std::strcmp(p->pluginApi, kOfxImageEffectPluginApi) == 0 &&
        p->apiVersion == kOfxImageEffectPluginApiVersion && p->mainEntry != nullptr && p->setHost != nullptr)
      plugin_ = p;
  }
  if (plugin_ == nullptr) {
    error = "no image effect plug-in of API version 1 among " + std::to_string(plugins);
    close();
    return false;
  }
  identifier_ = plugin_->pluginIdentifier != nullptr ? plugin_->pluginIdentifier : "";
  // The plug-in keeps this address for later actions, so setHost comes before any of them and
  // state_ must outlive the plug-in's use of it.
  plugin_->setHost(&state_->ofx);
  return true;
}

OfxStatus host::call(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  if (plugin_ == nullptr) return kOfxStatErrBadHandle;
  return plugin_->mainEntry(action, handle, in, out);
}

OfxStatus host::load() { return call(kOfxActionLoad, nullptr, nullptr, nullptr); }

OfxStatus host::describe() {
  descriptor_ = std::make_unique<host_effect>(state_.get(), false);
  descriptor_->props.define(kOfxPropType, kOfxTypeImageEffect);
  descriptor_->props.define_default("OfxPluginPropFilePath", std::vector<std::string>{bundle_path_});
  return call(kOfxActionDescribe, descriptor_->handle(), nullptr, nullptr);
}

OfxStatus host::describe_in_contexts() {
  if (!descriptor_) return kOfxStatErrBadHandle;
  contexts_.clear();
  const auto& host_contexts = state_->settings.contexts;
  const int count = std::max(0, descriptor_->props.dimension(kOfxImageEffectPropSupportedContexts));
  // Keeps the first failure but goes on with the other contexts. If the second of three fails,
  // contexts_ holds the first and third and the second's status is returned.
  OfxStatus result = kOfxStatOK;
  for (int i = 0; i < count; ++i) {
    const std::string context = descriptor_->props.get_string(kOfxImageEffectPropSupportedContexts, i);
    if (std::find(host_contexts.begin(), host_contexts.end(), context) == host_contexts.end()) continue;
    // Each context's descriptor starts from what describe declared.
    auto effect = std::make_unique<host_effect>(state_.get(), false);
    effect->props.copy_from(descriptor_->props);
    property_set in;
    in.define(kOfxImageEffectPropContext, context);
    const OfxStatus status = call(kOfxImageEffectActionDescribeInContext, effect->handle(), in.handle(), nullptr);
    if (status == kOfxStatOK)
      contexts_.emplace_back(context, std::move(effect));
    else if (result == kOfxStatOK)
      result = status;
  }
  return result;
}

std::vector<std::string> host::described_contexts() const {
  std::vector<std::string> out;
  for (const auto& [name, effect] : contexts_) out.push_back(name);
  return out;
}

std::unique_ptr<instance> host::create_instance(const std::string& context) {
  for (const auto& [name, descriptor] : contexts_) {
    if (name != context) continue;
    // The constructor is private to instance and its friend host, so std::make_unique could not
    // call it.
    std::unique_ptr<instance> created(new instance(*this, *descriptor, context));
    // Returning null still runs the destructor of created, which would send the destroy action if
    // destroyed_ were not set.
    if (call(kOfxActionCreateInstance, created->handle(), nullptr, nullptr) != kOfxStatOK) {
      created->destroyed_ = true;  // the plug-in holds nothing for a refused instance
      return nullptr;
    }
    return created;
  }
  return nullptr;
}

OfxStatus host::unload() { return call(kOfxActionUnload, nullptr, nullptr, nullptr); }

bool host::close() {
  // plugin_ points into the binary, so it is cleared before the unload. A second close finds
  // binary_ null and returns false, which lets the destructor follow an explicit close.
  plugin_ = nullptr;
  if (binary_ == nullptr) return false;
  const bool closed = dlclose(binary_) == 0;
  binary_ = nullptr;
  return closed;
}

std::vector<recorded_message> host::messages() const {
  // The copy is made before the guard is released, so the caller reads it without the lock.
  std::lock_guard guard(state_->lock);
  return state_->messages;
}

void host::clear_messages() {
  std::lock_guard guard(state_->lock);
  state_->messages.clear();
}

}  // namespace kavo::ofx_host
