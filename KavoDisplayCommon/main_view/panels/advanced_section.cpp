#include "KavoDisplayCommon/main_view/main_view.h"

namespace kd {

void MainView::draw_advanced_section() {}

}  // namespace kd
