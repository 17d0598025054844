/*
 * Reports new presses through a chain of looks: each one compares the input held now with the
 * stored reading, calls the handler when a key or button went down, and schedules the next, so the
 * chain ends once running_ is false.
 */
#include "capture/InputWatch.h"

#include "foundation/Clock.h"
#include "platform/screen/Screen.h"

InputWatch::InputWatch(Handler onPress, QObject* parent) : QObject(parent), onPress_(std::move(onPress))
{
    look();
}

InputWatch::~InputWatch()
{
    running_ = false;
}

void InputWatch::stop()
{
    running_ = false;
}

void InputWatch::schedule()
{
    if (running_)
        Clock::schedule(0.025, this, [this] { look(); });
}

void InputWatch::look()
{
    if (!running_)
        return;
    const platform::HeldInput now = platform::screen().heldInput();
    if (!now.valid) {
        schedule();
        return;
    }
    Press press;
    if (primed_) {
        // A bit that is set now and was clear before is a new press: 0b0110 & ~0b0010 leaves
        // 0b0100, while a release leaves 0.
        for (size_t i = 0; i < now.keys.size(); ++i)
            if (now.keys[i] & ~keys_[i])
                press.key = true;
        press.button = (now.buttons & ~buttons_) != 0;
        press.escape = now.escape && !escape_;
    }
    keys_ = now.keys;
    buttons_ = now.buttons;
    escape_ = now.escape;
    primed_ = true;
    if (press.key || press.button) {
        Handler handler = onPress_; // the handler may end the watch
        handler(press);
        if (!running_)
            return;
    }
    schedule();
}
