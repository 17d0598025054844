/*
 * Takes pictures of a display or of the frontmost window and keeps the record that goes with them:
 * area, display, window owner and title. The pictures and the window list come from the platform's
 * screen service. A window capture falls back to the full screen or to interactive picking, and
 * the answers it gives itself go through finishLater. The record is a single State without a lock,
 * so these functions belong on one thread.
 */
#include "capture/Capturer.h"

#include "capture/CapturerState.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace Capturer {

State& state()
{
    static State s;
    return s;
}

void resetState()
{
    state() = State();
    // Nor is the working image of an earlier controller kept alive.
    setWorkingImage(nullptr);
}

std::optional<QRectF> lastArea() { return state().lastArea; }
void setLastArea(std::optional<QRectF> area) { state().lastArea = area; }
QString lastWindowApp() { return state().lastWindowApp; }
QString lastWindowTitle() { return state().lastWindowTitle; }
std::optional<platform::Display> lastScreen() { return state().lastScreen; }
void setLastScreen(std::optional<platform::Display> screen) { state().lastScreen = std::move(screen); }
bool backdropApplied() { return state().backdropApplied; }
void setBackdropApplied(bool applied) { state().backdropApplied = applied; }

// Clears the action left by an earlier notification first, so that it does not go with this one.
void notice(const QString& title, const QString& text)
{
    Notifier::shared().notificationAction = nullptr;
    Notifier::shared().notify(title, text);
}

// The queued connection leaves the call to qApp's event loop, where a direct call would re-enter
// the caller. Completion and image are moved into the closure, so it refers to nothing on the
// caller's stack.
void finishLater(ImageCallback completion, QImage image)
{
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        qApp, [completion = std::move(completion), image = std::move(image)] { completion(image); },
        Qt::QueuedConnection);
}

namespace {

bool contains(const QRectF& r, const QPointF& p)
{
    // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
    return p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top() && p.y() < r.top() + r.height();
}

// A window whose layer is not given does not count as layer 0.
bool isLayerZero(const platform::WindowInfo& w)
{
    return w.layer && *w.layer == 0;
}

// The display bounds of the main display; without one, the frame of our first window.
std::optional<QRectF> mainScreenArea()
{
    if (auto main = platform::mainDisplay())
        return main->bounds;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return QRectF(w->frameGeometry());
    return std::nullopt;
}

std::function<double()>& dprSource()
{
    static std::function<double()> source;
    return source;
}

} // namespace

// ---- the capture record ----

std::optional<platform::Display> screenAt(const QPointF& point)
{
    // The first display that contains the point wins; entries with id 0 are passed over.
    for (const auto& d : platform::screen().displays()) {
        if (d.id == 0)
            continue;
        if (contains(d.bounds, point))
            return d;
    }
    return std::nullopt;
}

// Sets the display even when no window matches; owner and title then keep their old values, which
// is why onAreaSelected clears them before calling this.
void rememberWindowAt(const QPointF& point)
{
    State& s = state();
    s.lastScreen = screenAt(point);
    for (const auto& w : platform::screen().windowList()) {
        if (!isLayerZero(w) || !w.bounds)
            continue;
        if (contains(*w.bounds, point)) {
            s.lastWindowApp = w.ownerName;
            s.lastWindowTitle = w.name;
            return;
        }
    }
}

void rememberWindow(quint32 number)
{
    State& s = state();
    for (const auto& w : platform::screen().windowList()) {
        // A window without a number is compared as 0.
        if (w.number.value_or(0) != number)
            continue;
        s.lastWindowTitle = w.name;
        s.lastWindowApp = w.ownerName;
        // The centre decides the display for a window that spans two of them.
        if (w.bounds)
            s.lastScreen = screenAt(w.bounds->center());
        return;
    }
}

// One pass over the list looks for two candidates: the first opaque, on-screen, layer 0 window
// centred on the main area, and as a fallback a window covering the area's centre. When neither
// turns up, owner and title become empty, as they do for an empty list.
void rememberFullscreenWindow()
{
    State& s = state();
    s.lastScreen = platform::mainDisplay();
    const std::optional<QRectF> area = mainScreenArea();
    const auto list = platform::screen().windowList();
    if (list.empty()) {
        s.lastWindowApp.clear();
        s.lastWindowTitle.clear();
        return;
    }
    QString fallbackOwner, fallbackName;
    std::optional<std::pair<QString, QString>> chosen;
    for (const auto& w : list) {
        if (!isLayerZero(w) || !w.bounds)
            continue;
        // The place stays open while the owner is empty, so a nameless window gives way to a later
        // one that covers the centre.
        if (area && contains(*w.bounds, area->center()) && fallbackOwner.isEmpty()) {
            fallbackOwner = w.ownerName;
            fallbackName = w.name;
        }
        if (!area || !contains(*area, w.bounds->center()))
            continue;
        // A missing alpha counts as not opaque and a missing on-screen flag as off screen.
        if (chosen || !w.alpha || *w.alpha != 1.0 || w.isOnscreen.value_or(0) != 1)
            continue;
        if (w.name == QLatin1String("StatusIndicator") || w.ownerName == QLatin1String("Window Server"))
            continue;
        if (w.number.value_or(0) == 0)
            continue;
        chosen = std::make_pair(w.ownerName, w.name);
    }
    s.lastWindowApp = chosen ? chosen->first : fallbackOwner;
    s.lastWindowTitle = chosen ? chosen->second : fallbackName;
}

// ---- the screen ----

QImage fullscreen()
{
    // A value other than "include" or "exclude" takes the plain path below, which adds no pointer
    // itself.
    const QString cursor = Settings::shared().getString(QStringLiteral("captureCursor"), QStringLiteral("auto"));
    if (cursor == QLatin1String("include"))
        return fullscreen14(true);
    if (cursor == QLatin1String("exclude"))
        return fullscreen14(false);
    const std::optional<QRectF> area = mainScreenArea();
    QImage img;
    if (area)
        img = platform::screen().captureRect(*area);
    state().lastScreen = platform::mainDisplay();
    // The window list is read from the event loop, after the picture is returned. When window()
    // falls back to here, it queues its completion later than this, so the completion already
    // finds the new owner and title.
    QMetaObject::invokeMethod(qApp, [] { rememberFullscreenWindow(); }, Qt::QueuedConnection);
    return img;
}

QImage fullscreen14(bool cursor, std::optional<platform::Display> screen)
{
    const QString watch = QStringLiteral("fullscreen14(cursor:screen:)");
    Stopwatch::start(watch);
    // Called on both ways out, so that the started watch is printed for a missing display too.
    auto printWatch = [&watch] { Stopwatch::print(watch); };
    if (!screen)
        screen = platform::mainDisplay();
    if (!screen) {
        printWatch();
        return {};
    }
    QImage img = platform::screen().captureRect(screen->bounds);
    if (img.isNull())
        Telemetry::shared().oops(QStringLiteral("completion(_:)"),
                                 QStringLiteral("Capturing error: no picture of the display"));
    else if (cursor)
        if (auto pointer = platform::screen().cursor())
            platform::drawCursor(img, screen->bounds, screen->scale, *pointer);
    // Called directly, not queued as in fullscreen(), so the record is complete on return.
    rememberFullscreenWindow();
    printWatch();
    return img;
}

bool hasScreenRecordingPermission()
{
    return platform::screen().hasCaptureAccess();
}

// ---- one window ----

void setDprSource(std::function<double()> dpr)
{
    dprSource() = std::move(dpr);
}

// Tries the frontmost window first. No window gives a notice and a null image, a translucent or
// very low one the full screen, and a failed grab the interactive picker.
void window(WindowMode mode, ImageCallback completion)
{
    struct Front {
        quint32 number = 0;
        QString owner, name;
        bool opaque = false;
        platform::WindowInfo entry;
    };
    std::optional<Front> front;
    for (const auto& w : platform::screen().windowList()) {
        // Entries that say nothing of where they are cannot be the window the user sees.
        if (!isLayerZero(w) || !w.bounds)
            continue;
        // Fractions are cut off before the comparison: a side of 70.9 points counts as 70 and
        // fails, 71 passes.
        const bool large = std::trunc(w.bounds->width()) > 70 && std::trunc(w.bounds->height()) > 70;
        if (w.isOnscreen.value_or(0) != 1 || !large)
            continue;
        // The first entry that passes is taken as the frontmost, so this relies on the list
        // running from front to back.
        front = Front {w.number.value_or(0), w.ownerName, w.name, w.alpha && *w.alpha == 1.0, w};
        break;
    }
    if (!front) {
        notice(QStringLiteral("Can't take a screenshot"),
               QStringLiteral("No windows are present, try taking a fullscreen screenshot instead"));
        finishLater(std::move(completion), {});
        return;
    }
    QImage img = platform::screen().captureWindow(front->number);
    if (!front->opaque) {
        finishLater(std::move(completion), fullscreen());
        return;
    }
    if (img.isNull()) {
        Telemetry::shared().oops(QStringLiteral("window(mode:)"),
                                 QStringLiteral("Window grab failed, frontmost window: ") + front->entry.describe());
        interactive(mode, true, false, false, std::move(completion));
        return;
    }
    double dpr = dprSource() ? dprSource()() : 0;
    // Covers both a missing source and one that answers zero or less; with no display either, the
    // ratio is 1.
    if (dpr <= 0)
        dpr = platform::mainDisplay() ? platform::mainDisplay()->scale : 1.0;
    // At a ratio of 2 the limit is 80 pixels: a picture 79 high is given up for the full screen,
    // one 80 high is kept.
    if (img.height() < int(40 * dpr)) {
        finishLater(std::move(completion), fullscreen());
        return;
    }
    State& s = state();
    s.lastWindowApp = front->owner;
    s.lastWindowTitle = front->name;
    // The treatment runs before the completion is queued, so backdropApplied is already set when
    // the completion reads it.
    finishLater(std::move(completion), applyMode(img, mode, true));
}

} // namespace Capturer
