#pragma once

namespace platform {

// Whether a compositing manager runs on the display, so that translucent windows blend with
// what lies below them (without one, their transparent parts show black).
bool compositingActive();

} // namespace platform
