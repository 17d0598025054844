#pragma once

#include <functional>
#include <string>

namespace capturetool {

// Whether the toolkit of the program (which measures the screen in points) would see one device
// pixel per point on every screen, judged without starting it: no scaling asked for in the
// environment and no X resource "Xft.dpi" above 96. When this is false the tool asks the toolkit
// itself. `resources` is the root window's RESOURCE_MANAGER text; `env` looks up a variable.
bool toolkitScaleIsOne(const std::string& resources, const std::function<const char*(const char*)>& env);

} // namespace capturetool
