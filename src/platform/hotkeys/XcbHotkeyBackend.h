#pragma once

#include "platform/hotkeys/KeyboardShortcuts.h"

#include <QObject>

#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

// System-wide key grabs on the X server's root window, over a connection of its own, so that
// they work whatever window has the focus. Each combination is grabbed with every NumLock and
// CapsLock state; a combination fires once when its key is released (auto-repeat is ignored).
class XcbHotkeyBackend : public QObject, public HotkeyBackend {
public:
    // None when there is no X display.
    static std::unique_ptr<HotkeyBackend> create();
    ~XcbHotkeyBackend() override;

    bool grab(int id, const Shortcut& shortcut, QString* reason) override;
    void ungrab(int id) override;

private:
    struct Connection;
    explicit XcbHotkeyBackend(std::unique_ptr<Connection> connection);
    void readEvents();
    void drainLater();
    void refreshModifiers();
    void regrabChanged();
    bool grabKeys(int id, const Shortcut& shortcut, QString* reason);
    void ungrabKeys(int id);

    struct Grab {
        Shortcut shortcut;
        std::vector<quint8> keycodes;
        quint16 modifiers = 0;
    };
    std::unique_ptr<Connection> c_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<int, Grab> grabs_;
    // Grabbed combinations whose key is down now, by key code.
    std::map<quint8, int> pressed_;
    quint16 numLock_ = 0;
    quint16 superMask_ = 0;
    quint16 altMask_ = 0;
};

} // namespace platform
