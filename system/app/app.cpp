#include "system/app/app.h"

namespace kavo {

app::~app() = default;

}  // namespace kavo
