#pragma once

class QWidget;

// What the backdrop pane asks of the controller: the editor window, beside which its colour
// panel opens. The controller installs its implementation at program start; until then (and in
// tests that put it aside) there is no editor window.
class BackdropHost {
public:
    virtual ~BackdropHost() = default;

    static BackdropHost& current();
    // nullptr puts the neutral base back.
    static void install(BackdropHost* host);

    virtual QWidget* editorWindow() const { return nullptr; }
};
