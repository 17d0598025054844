#pragma once

#include "foundation/Installable.h"

class QWidget;

// What the backdrop pane asks of the controller: the editor window, beside which its colour
// panel opens. The controller installs its implementation at program start; until then (and in
// tests that put it aside) there is no editor window.
class BackdropHost : public Installable<BackdropHost> {
public:
    virtual ~BackdropHost() = default;

    virtual QWidget* editorWindow() const { return nullptr; }
};
