#pragma once
// The 47 keys of config.ini in the order a save writes them, each tied to its field and to how its
// value is spelled in the file.
#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "KavoDisplayCommon/config/ofx_config.h"

namespace kd::config {

// Two names for an enum field stored as text ("GPU"/"CPU"); read without regard to ASCII case.
struct choice_names {
  std::array<const char*, 2> names;
};

using field_ref = std::variant<bool OfxConfig::*, int32_t OfxConfig::*, float OfxConfig::*,
                               kavo::fbstring OfxConfig::*>;

struct config_key {
  const char* name;
  field_ref field;
  const choice_names* choices = nullptr;  // set for int fields written as one of two names
  const char* legacy_name = nullptr;      // read when `name` is absent, never written
};

std::span<const config_key> config_keys();

// A name the record reads, legacy names included: such a key is never kept as an unknown one.
bool is_known_key(const kavo::fbstring& name);

}  // namespace kd::config
