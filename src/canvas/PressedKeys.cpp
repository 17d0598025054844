/*
 * Keeps a set of held key codes, each paired with a one-shot timer that takes the code out again
 * unless another key-down restarts the countdown.
 */
#include "canvas/PressedKeys.h"

#include <QStringList>

namespace {

std::unique_ptr<PressedKeys>& slot()
{
    static std::unique_ptr<PressedKeys> s;
    return s;
}

constexpr double kExpirySeconds = 0.8;

} // namespace

PressedKeys& PressedKeys::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new PressedKeys());
    return *s;
}

void PressedKeys::resetShared()
{
    slot().reset();
}

void PressedKeys::press(int code)
{
    pressed.insert(code);
    auto& timer = timers[code];
    // Stops the countdown of an earlier key-down before replacing its timer, so the old expiry
    // cannot cut the new 0.8 s short.
    if (timer)
        timer->stop();
    timer = std::make_unique<OneShotTimer>();
    timer->start(kExpirySeconds, [this, code] { pressed.erase(code); });
}

bool PressedKeys::isAnyPressed(std::initializer_list<int> codes) const
{
    for (int c : codes)
        if (isPressed(c))
            return true;
    return false;
}

QString PressedKeys::list() const
{
    QStringList parts;
    for (int c : pressed)
        parts << QString::number(c);
    return parts.join(", ");
}
