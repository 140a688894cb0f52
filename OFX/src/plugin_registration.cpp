// The one effect of the bundle.
#include <vector>

#include "OFX/src/KavoDisplayFactory.h"

namespace OFX::Plugin {

void getPluginIDs(std::vector<PluginFactory*>& ids) {
  static KavoDisplayFactory kavoDisplayPlugin;
  ids.push_back(&kavoDisplayPlugin);
}

}  // namespace OFX::Plugin
