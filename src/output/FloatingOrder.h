#pragma once

// The program's floating windows (the preview thumbnail and the pins) float above other
// programs, but the program's own questions, panels, editor and preferences come above them:
// while one of those has the focus, the floating windows take their place among the windows,
// and the window that has the focus is raised over them.
namespace FloatingOrder {

// Follows the focus from now on; called by every floating window as it shows (once is enough).
void watch();

} // namespace FloatingOrder
