/*
 * Keeps one table of host suite pointers. The host comes first through setHost, fetchSuites then
 * fills the table from it, and the accessors for the required suites throw until that has
 * happened. Nothing here locks, so the table must not be refilled or cleared while other threads
 * use it.
 */
#include "OFX/support/ofx_suites.h"

#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_log.h"

namespace OFX {
namespace {

HostSuites s_suites;

// Suite must be the struct that belongs to name and version: the host returns an untyped pointer
// and the cast cannot check it. A null host gives null, which fetchSuites reports as a missing
// feature.
template <class Suite>
const Suite* fetch(OfxHost* host, const char* name, int version) {
  if (host == nullptr || host->fetchSuite == nullptr) return nullptr;
  return static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

}  // namespace

const HostSuites& suites() { return s_suites; }

void setHost(OfxHost* host) { s_suites.host = host; }

OfxStatus fetchSuites() {
  OfxHost* host = s_suites.host;
  s_suites.property = fetch<OfxPropertySuiteV1>(host, kOfxPropertySuite, 1);
  s_suites.imageEffect = fetch<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite, 1);
  s_suites.parameter = fetch<OfxParameterSuiteV1>(host, kOfxParameterSuite, 1);
  s_suites.memory = fetch<OfxMemorySuiteV1>(host, kOfxMemorySuite, 1);
  s_suites.multiThread = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
  s_suites.messageV1 = fetch<OfxMessageSuiteV1>(host, kOfxMessageSuite, 1);
  s_suites.messageV2 = fetch<OfxMessageSuiteV2>(host, kOfxMessageSuite, 2);
  s_suites.openGLRender = fetch<OfxImageEffectOpenGLRenderSuiteV1>(host, kOfxOpenGLRenderSuite, 1);
  // Suites already found stay in the table even when this fails.
  if (s_suites.property == nullptr || s_suites.imageEffect == nullptr || s_suites.parameter == nullptr) {
    Log::print("fetchSuites: the host lacks the property, image effect or parameter suite");
    return kOfxStatErrMissingHostFeature;
  }
  return kOfxStatOK;
}

void clearSuites() {
  OfxHost* host = s_suites.host;
  // The reset also wipes the host, hence the copy put back after it: fetchSuites can run again
  // without another setHost.
  s_suites = HostSuites{};
  s_suites.host = host;
}

template <class Suite>
const Suite& required(const Suite* suite) {
  if (suite == nullptr) throwSuiteStatusException(kOfxStatErrMissingHostFeature);
  return *suite;
}

const OfxPropertySuiteV1& propertySuite() { return required(s_suites.property); }
const OfxImageEffectSuiteV1& imageEffectSuite() { return required(s_suites.imageEffect); }
const OfxParameterSuiteV1& parameterSuite() { return required(s_suites.parameter); }

void checkStatus(OfxStatus status) {
  if (status != kOfxStatOK) throwSuiteStatusException(status);
}

}  // namespace OFX
