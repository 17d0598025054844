#pragma once

#include <QString>

#include <vector>

// The pointer on the canvas as the editor's input router keeps it: where it was last (a view
// point: device pixels, y up), which buttons are down, and which part of the editor holds the
// gesture ("default" while none does). The router writes it with every event; what lives on the
// canvas reads it, and an annotation that gives up a gesture puts the mode back to "default".
// The router is installed at start; until then a state of its own, at rest, stands in.
class PointerState {
public:
    using Source = PointerState& (*)();

    static PointerState& current();
    // nullptr puts the stand-in back.
    static void install(Source source);

    double mouseDX = 0;
    double mouseDY = 0;
    QString mmode = QStringLiteral("default");
    QString mmodePrev = QStringLiteral("default");
    std::vector<bool> pressedMouseButtons = std::vector<bool>(6, false);

protected:
    PointerState() = default;
    ~PointerState() = default;
};
