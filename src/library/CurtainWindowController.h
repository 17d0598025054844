#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// The dimming curtain behind the quick-look panel: a borderless black window at 20 % over the
// main screen; a click on it runs onClick.
class CurtainWindowController {
public:
    CurtainWindowController();
    ~CurtainWindowController();

    std::function<void()> onClick;
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};
