// The message suite of the test host: every message is recorded with the text formatted from the
// plug-in's format and arguments, as a host shows it.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "OFX/api/ofx_message_suite.h"
#include "tools/ofx_host/host_objects.h"

namespace kavo::ofx_host {
namespace {

std::string format_text(const char* format, va_list args) {
  if (format == nullptr) return {};
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return {};
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<size_t>(length));
}

// Messages arrive with an effect instance's handle (or none, for the plug-in as a whole).
OfxStatus post(void* handle, const char* type, const char* id, bool persistent, const char* format, va_list args) {
  if (handle == nullptr || type == nullptr) return kOfxStatErrBadHandle;
  auto* effect = static_cast<host_effect*>(handle);
  effect->host->record(recorded_message{type, id != nullptr ? id : "", format_text(format, args), persistent});
  return std::string(type) == kOfxMessageQuestion ? kOfxStatReplyYes : kOfxStatOK;
}

OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus status = post(handle, type, id, false, format, args);
  va_end(args);
  return status;
}

OfxStatus set_persistent_message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus status = post(handle, type, id, true, format, args);
  va_end(args);
  return status;
}

OfxStatus clear_persistent_message(void* handle) { return handle != nullptr ? kOfxStatOK : kOfxStatErrBadHandle; }

const OfxMessageSuiteV1 suite_v1 = {message};
const OfxMessageSuiteV2 suite_v2 = {message, set_persistent_message, clear_persistent_message};

}  // namespace

const void* message_suite(int version) {
  if (version == 1) return &suite_v1;
  if (version == 2) return &suite_v2;
  return nullptr;
}

}  // namespace kavo::ofx_host
