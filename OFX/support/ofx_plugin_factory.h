#pragma once
// Plug-in factories: one per effect in the binary. The plug-in defines OFX::Plugin::getPluginIDs,
// which hands the factories to the entry points.
#include <string>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_image_effect.h"
#include "OFX/support/ofx_image_effect_descriptor.h"

namespace OFX {

class PluginFactory {
 public:
  PluginFactory() = default;
  PluginFactory(const PluginFactory&) = delete;
  PluginFactory& operator=(const PluginFactory&) = delete;

  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
  virtual ~PluginFactory() = default;
};

// Answers one action for `factory`; every exception stops here and becomes the returned status.
OfxStatus mainEntry(PluginFactory& factory, const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs);

// Gives each factory type its own C entry point.
template <class Factory>
class PluginFactoryHelper : public PluginFactory {
 public:
  PluginFactoryHelper(const std::string& id, unsigned int major, unsigned int minor)
      : id_(id), uid_(id + " " + std::to_string(major) + "." + std::to_string(minor)), major_(major), minor_(minor) {
    instance_ = this;
  }
  ~PluginFactoryHelper() override { instance_ = nullptr; }

  const std::string& getID() const override { return id_; }
  const std::string& getUID() const override { return uid_; }
  unsigned int getMajorVersion() const override { return major_; }
  unsigned int getMinorVersion() const override { return minor_; }
  OfxPluginEntryPoint* getMainEntry() override { return &entry; }

 private:
  static OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs) {
    if (instance_ == nullptr) return kOfxStatErrBadHandle;  // after the factory's destruction at exit
    return mainEntry(*instance_, action, handle, inArgs, outArgs);
  }

  std::string id_;
  std::string uid_;
  unsigned int major_;
  unsigned int minor_;
  static inline PluginFactory* instance_ = nullptr;
};

namespace Plugin {
// Defined by the plug-in: appends its factories.
void getPluginIDs(std::vector<PluginFactory*>& ids);
}  // namespace Plugin

}  // namespace OFX
