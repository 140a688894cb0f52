#pragma once
// An effect instance: the base of the plug-in's instance class. It fetches clips and parameters by
// name (each once, owned here), talks to the host's message suite and answers the instance actions
// through its virtual operations.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_arguments.h"
#include "OFX/support/ofx_clip.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_params.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

class ImageEffect {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  virtual ~ImageEffect();
  ImageEffect(const ImageEffect&) = delete;
  ImageEffect& operator=(const ImageEffect&) = delete;

  OfxImageEffectHandle getHandle() const { return handle_; }
  const PropertySet& getPropertySet() const { return props_; }
  ContextEnum getContext() const { return context_; }

  // Null when the effect has no clip or parameter of that name (or of that kind).
  Clip* fetchClip(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  BooleanParam* fetchBooleanParam(const std::string& name);

  // The host asks the current render to stop.
  bool abort() const;

  // The text reaches the host as it is: it is passed as the argument of a "%s" format, never as the
  // format itself. Without the message suite's version 2 a persistent message goes out as a one-off.
  OfxStatus sendMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& text) const;
  OfxStatus setPersistentMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& text) const;
  OfxStatus clearPersistentMessage() const;

  virtual void render(const RenderArguments& args) = 0;
  // True when the output equals `identityClip` at `identityTime`, so the host may skip the render.
  virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  // The host's OpenGL context, current during the call, starts or stops being one the instance renders
  // with: what the plug-in made in that context is freed on detach.
  virtual void contextAttached();
  virtual void contextDetached();

 private:
  template <class P>
  P* fetchParam(const std::string& name, const char* type);

  OfxImageEffectHandle handle_;
  PropertySet props_;
  OfxParamSetHandle paramSet_ = nullptr;
  ContextEnum context_ = eContextNone;
  // Render threads may fetch at once.
  std::mutex fetchLock_;
  std::map<std::string, std::unique_ptr<Clip>> clips_;
  std::map<std::string, std::unique_ptr<Param>> params_;
};

}  // namespace OFX
