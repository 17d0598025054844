#pragma once

class QWidget;

// Window levels of the library's windows, by the numbers the library uses (0 normal, 3
// floating, 25 status, 101 pop-up menu): a window above 0 stays on top, a higher one is raised
// over a lower one when it is set.
namespace WindowLevel {

constexpr int kNormal = 0;
constexpr int kFloating = 3;
constexpr int kStatus = 25;
constexpr int kPopUpMenu = 101;

void set(QWidget* window, int level);
int of(const QWidget* window);

} // namespace WindowLevel
