/*
 * The base of an effect instance: it holds the host's handles, looks up clips and parameters on
 * first use, and passes messages on. Fetched objects are cached by name and stay owned by the
 * effect, so callers receive plain pointers. The virtual methods at the end do nothing by default,
 * and a plug-in overrides those it needs.
 */
#include "OFX/support/ofx_image_effect.h"

#include "OFX/support/ofx_suites.h"

namespace OFX {

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
  OfxPropertySetHandle props = nullptr;
  checkStatus(imageEffectSuite().getPropertySet(handle, &props));
  props_ = PropertySet(props);
  checkStatus(imageEffectSuite().getParamSet(handle, &paramSet_));
  // A context that is missing from the table leaves eContextNone.
  context_ = mapContextStringToEnum(props_.propGetString(kOfxImageEffectPropContext, 0, false));
}

ImageEffect::~ImageEffect() = default;

Clip* ImageEffect::fetchClip(const std::string& name) {
  // Held across the host call too, so two threads asking for the same name get the same object.
  std::lock_guard lock(fetchLock_);
  auto& slot = clips_[name];
  if (!slot) {
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    if (imageEffectSuite().clipGetHandle(handle_, name.c_str(), &clip, &props) != kOfxStatOK || clip == nullptr) {
      // The lookup above inserted an empty slot. Removing it leaves no trace of the failure, and
      // the next fetch asks the host again; slot must not be used after this.
      clips_.erase(name);
      return nullptr;
    }
    slot = std::make_unique<Clip>(name, clip, props);
  }
  return slot.get();
}

// The type text and the class P must describe the same kind, since the text is what gets checked
// against the host.
template <class P>
P* ImageEffect::fetchParam(const std::string& name, const char* type) {
  std::lock_guard lock(fetchLock_);
  // A name already cached as another kind gives null through the dynamic_cast.
  if (auto found = params_.find(name); found != params_.end()) return dynamic_cast<P*>(found->second.get());
  OfxParamHandle param = nullptr;
  OfxPropertySetHandle props = nullptr;
  if (parameterSuite().paramGetHandle(paramSet_, name.c_str(), &param, &props) != kOfxStatOK || param == nullptr)
    return nullptr;
  // A parameter of another kind would read its value through the wrong variadic type.
  if (PropertySet(props).propGetString(kOfxParamPropType, 0, false) != type) return nullptr;
  auto created = std::make_unique<P>(name, param, props);
  // Taken before the move, which leaves created empty.
  P* out = created.get();
  params_[name] = std::move(created);
  return out;
}

ChoiceParam* ImageEffect::fetchChoiceParam(const std::string& name) {
  return fetchParam<ChoiceParam>(name, kOfxParamTypeChoice);
}

BooleanParam* ImageEffect::fetchBooleanParam(const std::string& name) {
  return fetchParam<BooleanParam>(name, kOfxParamTypeBoolean);
}

bool ImageEffect::abort() const { return imageEffectSuite().abort(handle_) != 0; }

OfxStatus ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                   const std::string& text) const {
  const char* kind = mapMessageTypeEnumToString(type);
  // The newer suite wins when both exist. The text goes in as an argument to "%s", so a percent
  // sign in it is printed and not read as a format.
  if (const auto* v2 = suites().messageV2) return v2->message(handle_, kind, id.c_str(), "%s", text.c_str());
  if (const auto* v1 = suites().messageV1) return v1->message(handle_, kind, id.c_str(), "%s", text.c_str());
  return kOfxStatErrMissingHostFeature;
}

OfxStatus ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                            const std::string& text) const {
  if (const auto* v2 = suites().messageV2)
    return v2->setPersistentMessage(handle_, mapMessageTypeEnumToString(type), id.c_str(), "%s", text.c_str());
  // Without the second message suite the text is still shown, but as an ordinary message.
  return sendMessage(type, id, text);
}

OfxStatus ImageEffect::clearPersistentMessage() const {
  if (const auto* v2 = suites().messageV2) return v2->clearPersistentMessage(handle_);
  // Nothing persistent can have been set without that suite, so clearing counts as done.
  return kOfxStatOK;
}

// False tells the caller to render; the clip and time references stay untouched.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }

void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}

void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}

void ImageEffect::contextAttached() {}

void ImageEffect::contextDetached() {}

}  // namespace OFX
