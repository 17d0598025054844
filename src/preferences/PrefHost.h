#pragma once

#include "foundation/Installable.h"

#include <QString>

#include <functional>

class QWidget;

// What the preferences panes ask of the controller. The controller installs its implementation
// when it starts; until then (and in tests that install nothing) the base answers as if no editor
// window were made and every request does nothing.
class PrefHost : public Installable<PrefHost> {
public:
    virtual ~PrefHost() = default;

    // The editor window, when the controller has made one (asking makes nothing).
    virtual QWidget* editorWindow() const { return nullptr; }
    // Lets the user choose the default folder; whenReady runs with the folder once one is chosen.
    virtual void selectDefaultFolder(std::function<void(const QString& folder)> whenReady) { (void)whenReady; }
    // Starting with the session goes off when on and on when off; the tray's item follows.
    virtual void toggleLaunchAtStartup() {}
    // The upload mode changed: the editor's export buttons follow it.
    virtual void exportButtonsChanged() {}
    // The cloud token changed: the tray's "go to uploads" item follows it.
    virtual void uploadTokenChanged() {}
};
