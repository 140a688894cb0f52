#include "KavoDisplayCommon/main_view/main_view.h"

namespace kd {

void MainView::draw_output_section() {}

}  // namespace kd
