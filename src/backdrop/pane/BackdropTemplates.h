#pragma once

#include <nlohmann/json.hpp>

#include <vector>

// The ready-made looks of the backdrop pane: partial configurations keyed by field names.
namespace BackdropTemplates {

using Table = std::vector<nlohmann::json>;

// 17 gradients (the last one stands for the user's own two colours).
Table gradients();
// 13 solid colours (the last one stands for the user's own colour).
Table solids();

} // namespace BackdropTemplates
