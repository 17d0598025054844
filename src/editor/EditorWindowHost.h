#pragma once

#include "foundation/Installable.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// What the editor window and its content ask of the controller and of the program around them
// (the preferences, the tray menu, the quit in progress). The controller installs its
// implementation at program start; until then (and in tests that put it aside) the base answers
// as if no image were loaded and nothing else were running, and every command does nothing.
class EditorWindowHost : public Installable<EditorWindowHost> {
public:
    virtual ~EditorWindowHost() = default;

    // The editor window the controller works with.
    virtual QWidget* editorWindow() const { return nullptr; }
    // The same, but only when the controller is already running: asking does not start it.
    virtual QWidget* runningEditorWindow() const { return nullptr; }
    // The window made itself; the controller takes it as its editor unless it has one.
    virtual void windowLoaded(QWidget* window) { (void)window; }
    // The working image's size, when there is one.
    virtual std::optional<QSize> workingImageSize() const { return {}; }
    // Makes the picture the current image (soft: the edits stay); false when it was not taken.
    virtual bool loadImage(const QImage& image, bool soft) { (void)image; (void)soft; return false; }
    virtual void hide() {}
    // The window is about to be shown: the pixels its canvas shows must be there (an idle
    // program may have let them rest).
    virtual void windowShowing() {}
    // The colour read-out follows a new colour or colour format.
    virtual void colorValueChanged() {}
    // Whether the editor window hides once it leaves full screen (the request is used up).
    virtual bool takeHideWhenExitFullScreen() { return false; }
    // The editor may not hide by itself at start: the preferences are up, or hiding is forbidden.
    virtual bool autohideForbidden() const { return false; }
    // The program is quitting: windows may really close.
    virtual bool isTerminating() const { return false; }
    virtual void showPreferences(const QString& tab) { (void)tab; }
    // Launch at login was switched; the tray menu's item shows it.
    virtual void autostartChanged(bool enabled) { (void)enabled; }
};
