#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <vector>

// The burst of particles around the tray icon in the done state. The tray gives nothing to draw
// on, so it runs in a transparent, frameless window of its own above the icon that every click
// goes through, and closes (and deletes) itself after its time. Time comes from the program's clock.
class ConfettiWindow : public QWidget {
    Q_OBJECT
public:
    // How long the window stays, and how far beyond the icon the particles may fly.
    static constexpr double kShownSeconds = 1.0;
    static constexpr int kMargin = 20;

    // icon: the tray icon's place on the screen; colour: the particles' colour.
    ConfettiWindow(const QRect& icon, const QColor& colour);
    // Shows the window and starts the burst.
    void start();
    // The particles alive and visible now.
    int visibleParticles() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Particle {
        double born;
        QPointF from;
        QPointF velocity;
        double scale;
    };
    struct Now {
        QPointF at;
        double alpha;
        double diameter;
    };
    bool place(const Particle& p, double t, Now* out) const;
    double elapsed() const;
    void frame();

    QRect icon_;
    QPixmap image_;
    std::vector<Particle> particles_;
    double started_ = 0;
};
