#pragma once

#include "capture/Capturer.h"

// The capture engine's own state and helpers, shared by its source files.
namespace Capturer {

struct State {
    std::optional<QRectF> lastArea;
    QString lastWindowApp;
    QString lastWindowTitle;
    std::optional<platform::Display> lastScreen;
    bool backdropApplied = false;
    bool interactiveRunning = false;
};

State& state();

// The notice of a capture: the notification action is cleared, then "notificationType" decides.
void notice(const QString& title, const QString& text);
// Calls the completion on the main thread after the current call has returned.
void finishLater(ImageCallback completion, QImage image);

} // namespace Capturer
