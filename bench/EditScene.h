#pragma once

#include "BenchHome.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <map>
#include <memory>

class MainWindowController;
class ShotView;

// The edit a user makes of a 4K capture, for the benchmarks of what the user then waits for: the
// editor window on a screen at a display ratio of 2 with a 3840 × 2160 capture, annotations of
// every kind drawn through the canvas's pointer routing as the tools draw them (texts of several
// sizes, pen and highlighter strokes, every conceal mode, magnifiers, a spotlight, arrows,
// shapes, lines, counters), and a backdrop with padding, shadow and rounded corners.
namespace benchscene {

class Editor {
public:
    // The capture loaded and the editor shown as after a capture, at the size the program gives
    // its window on the screen.
    Editor();
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    MainWindowController* window() const { return window_.get(); }
    ShotView* canvas() const;

    // Draws the mix of annotations; an empty text when every one of them is there afterwards
    // (texts with their words, strokes with their points, conceal areas rendered), else what is
    // missing.
    QString drawTheMix();
    // How many annotations of each kind the document holds.
    static std::map<QString, int> kinds();
    // Turns the backdrop on: "mesh" or "gradient", with padding (points), shadow and rounded
    // inner corners, and outer corners of a radius (0: square, which leaves a JPEG possible).
    void backdrop(const QString& mode, double outerRadius = 12, double padding = 60);

private:
    benchhome::Home home_;
    std::unique_ptr<MainWindowController> window_;
};

// A text describing the document: "37 annotations (8 ObjText, …)".
QString describe(const std::map<QString, int>& kinds);

} // namespace benchscene
