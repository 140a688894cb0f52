/*
 * Takes a snapshot of the host's properties and of the suites it offers, and publishes it for the
 * rest of the plug-in. The reader fills a fresh description through three helpers for flags, GPU
 * texts and lists, then swaps it in with one atomic store. The suites must have been fetched
 * before it runs, because several flags only record whether a suite pointer is set.
 */
#include "OFX/support/ofx_host_description.h"

#include <atomic>
#include <memory>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_param.h"
#include "OFX/support/ofx_property_set.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {
namespace {

// Replaced at each load; render threads read it, so the old one stays until the next replacement.
std::atomic<std::shared_ptr<const ImageEffectHostDescription>> s_description;

// The dimension separates a property the host lacks, which gives the fallback, from one it set to
// 0, which gives false. Any nonzero value counts as true.
bool flag(const PropertySet& host, const char* name, bool fallback) {
  if (host.propGetDimension(name, false) == 0) return fallback;
  return host.propGetInt(name, 0, false) != 0;
}

// The GPU render properties are texts: "true" or "needed" mean the host can render that way.
bool gpu_flag(const PropertySet& host, const char* name) {
  // The match is exact, so "false", an unknown text or differently cased text all mean no support.
  const std::string value = host.propGetString(name, 0, false);
  return value == "true" || value == "needed";
}

// Keeps the host's order and one entry per text, so a text the map does not know still appears, as
// that map's None or Custom value. A dimension of 0 gives an empty list.
template <class Enum, class Map>
std::vector<Enum> list(const PropertySet& host, const char* name, Map map) {
  std::vector<Enum> out;
  const int count = host.propGetDimension(name, false);
  for (int i = 0; i < count; ++i) out.push_back(map(host.propGetString(name, i, false)));
  return out;
}

}  // namespace

// The caller gets a plain pointer without ownership; s_description is what keeps the object alive.
const ImageEffectHostDescription* getImageEffectHostDescription() { return s_description.load().get(); }

void readImageEffectHostDescription() {
  const HostSuites& s = suites();
  // Without a host there is nothing to read, and an earlier description stays in place.
  if (s.host == nullptr) return;
  const PropertySet host(s.host->host);
  // Filled privately and stored last, so a reader sees either the previous description or a
  // complete new one.
  auto d = std::make_shared<ImageEffectHostDescription>();
  d->hostName = host.propGetString(kOfxPropName, 0, false);
  d->hostLabel = host.propGetString(kOfxPropLabel, 0, false);
  d->hostIsBackground = flag(host, kOfxImageEffectHostPropIsBackground, false);
  d->supportsOverlays = flag(host, kOfxImageEffectPropSupportsOverlays, false);
  d->supportsMultiResolution = flag(host, kOfxImageEffectPropSupportsMultiResolution, false);
  d->supportsTiles = flag(host, kOfxImageEffectPropSupportsTiles, false);
  d->temporalClipAccess = flag(host, kOfxImageEffectPropTemporalClipAccess, false);
  d->supportsMultipleClipDepths = flag(host, kOfxImageEffectPropSupportsMultipleClipDepths, false);
  d->supportsMultipleClipPARs = flag(host, kOfxImageEffectPropSupportsMultipleClipPARs, false);
  d->supportsSetableFrameRate = flag(host, kOfxImageEffectPropSetableFrameRate, false);
  d->supportsSetableFielding = flag(host, kOfxImageEffectPropSetableFielding, false);
  d->supportsStringAnimation = flag(host, kOfxParamHostPropSupportsStringAnimation, false);
  d->supportsChoiceAnimation = flag(host, kOfxParamHostPropSupportsChoiceAnimation, false);
  d->supportsBooleanAnimation = flag(host, kOfxParamHostPropSupportsBooleanAnimation, false);
  d->supportsCustomAnimation = flag(host, kOfxParamHostPropSupportsCustomAnimation, false);
  // Guarded by the dimension so that an absent limit keeps its default of -1 and is not confused
  // with a limit of 0.
  if (host.propGetDimension(kOfxParamHostPropMaxParameters, false) > 0)
    d->maxParameters = host.propGetInt(kOfxParamHostPropMaxParameters, 0, false);
  d->maxPages = host.propGetInt(kOfxParamHostPropMaxPages, 0, false);
  d->supportedContexts = list<ContextEnum>(host, kOfxImageEffectPropSupportedContexts, mapContextStringToEnum);
  d->supportedPixelDepths = list<BitDepthEnum>(host, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthStringToEnum);
  d->supportedComponents =
      list<PixelComponentEnum>(host, kOfxImageEffectPropSupportedComponents, mapPixelComponentStringToEnum);
  d->supportsOpenCLRender = gpu_flag(host, kOfxImageEffectPropOpenCLRenderSupported);
  d->supportsCudaRender = gpu_flag(host, kOfxImageEffectPropCudaRenderSupported);
  d->supportsOpenGLRender = gpu_flag(host, kOfxImageEffectPropOpenGLRenderSupported);
  // Separate from supportsOpenGLRender above: that one is what the host's property claims, this
  // one is whether the suite was obtained. Check the suite before calling into it.
  d->supportsOpenGLRenderSuite = s.openGLRender != nullptr;
  d->supportsMessageSuiteV1 = s.messageV1 != nullptr;
  d->supportsMessageSuiteV2 = s.messageV2 != nullptr;
  d->supportsMultiThreadSuite = s.multiThread != nullptr;
  s_description.store(std::move(d));
}

}  // namespace OFX
