#include "app/ConfettiWindow.h"

#include "foundation/Clock.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The emitter: a circle outline of 16 points round the icon's centre, a layer lifetime of 0.1
// and a birth rate of 5 (both multiply the cells' own).
constexpr double kEmitterDiameter = 16.0;
constexpr double kLayerLifetime = 0.1;
constexpr double kLayerBirthRate = 5.0;
// The cells: 150 alike.
constexpr int kCells = 150;
constexpr double kCellBirthRate = 2.0;
constexpr double kCellLifetime = 3.0;
constexpr double kCellDuration = 0.18;
constexpr double kVelocity = 140.0;
constexpr double kVelocityRange = 5.0;
constexpr double kEmissionRange = std::numbers::pi;
constexpr double kAlphaSpeed = -6.0;
constexpr double kScale = 0.11;
constexpr double kScaleRange = 0.125;
// The hole over the icon's centre where no particle shows.
constexpr double kHoleDiameter = 16.0;
constexpr double kFrameSeconds = 1.0 / 60.0;

double uniform(double centre, double range)
{
    return centre + (QRandomGenerator::global()->generateDouble() * 2.0 - 1.0) * range;
}

} // namespace

ConfettiWindow::ConfettiWindow(const QRect& icon, const QColor& colour)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , icon_(icon)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(icon.adjusted(-kMargin, -kMargin, kMargin, kMargin));

    // The particle image in the colour; without the image the particles have nothing to show.
    const QPixmap source = QIcon(QStringLiteral(":/icons/6-circle.svg")).pixmap(64, 64);
    if (!source.isNull()) {
        image_ = QPixmap(source.size());
        image_.fill(Qt::transparent);
        QPainter tint(&image_);
        tint.drawPixmap(0, 0, source);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image_.rect(), colour);
    }

    const QPointF centre = QPointF(icon.center()) - QPointF(geometry().topLeft()) + QPointF(0.5, 0.5);
    const double interval = 1.0 / (kCellBirthRate * kLayerBirthRate);
    for (int cell = 0; cell < kCells; ++cell) {
        for (double born = 0; born < kCellDuration; born += interval) {
            const double onRim = QRandomGenerator::global()->generateDouble() * 2.0 * std::numbers::pi;
            const double heading = uniform(0.0, kEmissionRange);
            const double speed = uniform(kVelocity, kVelocityRange);
            // Image space points up, the window's y down.
            particles_.push_back({born,
                                  centre + QPointF(std::cos(onRim), -std::sin(onRim)) * (kEmitterDiameter / 2.0),
                                  QPointF(std::cos(heading), -std::sin(heading)) * speed,
                                  std::max(0.0, uniform(kScale, kScaleRange))});
        }
    }
}

void ConfettiWindow::start()
{
    started_ = Clock::monotonicSeconds();
    show();
    raise();
    Clock::schedule(kShownSeconds, this, [this] { close(); });
    frame();
}

double ConfettiWindow::elapsed() const
{
    return Clock::monotonicSeconds() - started_;
}

bool ConfettiWindow::place(const Particle& p, double t, Now* out) const
{
    const double age = t - p.born;
    if (age < 0 || age >= kCellLifetime * kLayerLifetime)
        return false;
    const double alpha = 1.0 + kAlphaSpeed * age;
    const double diameter = image_.width() * p.scale;
    if (alpha <= 0 || diameter <= 0 || image_.isNull())
        return false;
    *out = {p.from + p.velocity * age, alpha, diameter};
    return true;
}

int ConfettiWindow::visibleParticles() const
{
    const double t = elapsed();
    Now now;
    return int(std::count_if(particles_.begin(), particles_.end(), [&](const Particle& p) { return place(p, t, &now); }));
}

void ConfettiWindow::frame()
{
    if (!isVisible())
        return;
    // Only the particles' discs belong to the window, so that nothing but them covers the
    // desktop even where windows cannot be translucent.
    const double t = elapsed();
    QRegion shape;
    Now now;
    for (const Particle& p : particles_) {
        if (!place(p, t, &now))
            continue;
        const int d = int(std::ceil(now.diameter)) + 1;
        shape += QRegion(int(now.at.x() - d / 2.0), int(now.at.y() - d / 2.0), d, d, QRegion::Ellipse);
    }
    const QPointF centre = QPointF(icon_.center()) - QPointF(geometry().topLeft()) + QPointF(0.5, 0.5);
    const int hole = int(kHoleDiameter);
    shape -= QRegion(int(centre.x() - hole / 2.0), int(centre.y() - hole / 2.0), hole, hole, QRegion::Ellipse);
    shape &= rect();
    // An empty mask would mean the whole window: one corner pixel stands for "nothing".
    setMask(shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape);
    update();
    Clock::schedule(kFrameSeconds, this, [this] { frame(); });
}

void ConfettiWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Around the icon and up to the margin beyond it, never over the icon's centre.
    const QPointF centre = QPointF(icon_.center()) - QPointF(geometry().topLeft()) + QPointF(0.5, 0.5);
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(QRectF(rect()));
    clip.addEllipse(centre, kHoleDiameter / 2.0, kHoleDiameter / 2.0);
    painter.setClipPath(clip);
    const double t = elapsed();
    Now now;
    for (const Particle& p : particles_) {
        if (!place(p, t, &now))
            continue;
        painter.setOpacity(std::min(1.0, now.alpha));
        painter.drawPixmap(QRectF(now.at.x() - now.diameter / 2.0, now.at.y() - now.diameter / 2.0, now.diameter,
                                  now.diameter),
                           image_, QRectF(image_.rect()));
    }
}
