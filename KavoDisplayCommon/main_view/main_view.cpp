#include "KavoDisplayCommon/main_view/main_view.h"

namespace kd {

bool MainView::init(kavo::app& /*app*/) { return true; }

void MainView::render_ui(kavo::app& /*app*/) {}

void MainView::render(kavo::app& /*app*/) {}

void MainView::shutdown() {}

}  // namespace kd
