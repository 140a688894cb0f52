// The two symbols a host looks up in the plug-in binary. This file is compiled into the binary itself,
// not into a static library: symbols from libraries are kept out of the binary's exports.
#include <exception>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_plugin_factory.h"
#include "OFX/support/ofx_suites.h"

namespace {

struct plugin_table {
  std::vector<OFX::PluginFactory*> factories;
  std::vector<OfxPlugin> records;
};

void set_host(OfxHost* host) { OFX::setHost(host); }

const plugin_table& plugins() {
  static const plugin_table table = [] {
    plugin_table t;
    OFX::Plugin::getPluginIDs(t.factories);
    for (OFX::PluginFactory* factory : t.factories)
      t.records.push_back(OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, factory->getID().c_str(),
                                    factory->getMajorVersion(), factory->getMinorVersion(), &set_host,
                                    factory->getMainEntry()});
    return t;
  }();
  return table;
}

}  // namespace

extern "C" {

OfxExport int OfxGetNumberOfPlugins(void) {
  try {
    return static_cast<int>(plugins().records.size());
  } catch (...) {
    return 0;
  }
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  try {
    const auto& table = plugins();
    if (nth < 0 || static_cast<size_t>(nth) >= table.records.size()) return nullptr;
    return const_cast<OfxPlugin*>(&table.records[static_cast<size_t>(nth)]);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
