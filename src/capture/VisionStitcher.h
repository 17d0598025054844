#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class InputWatch;

// The manual scrolling capture: the user picks a rectangle and scrolls its content by hand; every
// 0.3 s the rectangle is grabbed, the distance the content moved is measured, and the newly shown
// rows are joined to the growing image. Escape, a long pause or a failed measurement ends it.
// Shifts and images are device pixels; the rectangle is global points. Main thread only.
class VisionStitcher : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(QImage image, QRectF region)>;

    static VisionStitcher& shared();
    ~VisionStitcher() override;
    // Drops the shared instance (tests).
    static void resetShared();

    // Opens the selection overlay; once a rectangle is chosen, captures it until the end, then
    // closes the overlay and calls the callback with the image and the rectangle. A cancelled
    // selection calls `cancelled` instead.
    static void startInteractive(Callback callback, std::function<void()> cancelled = {});
    // Joins frame onto image, the frame's content having moved `shift` rows (positive: down).
    static QImage stitchFrames(const QImage& image, const QImage& frame, int shift);

    void startCapture();
    void stopCapture();
    void captureAndProcess();
    // By how many rows the content moved from the previous frame to the new one (positive when
    // it scrolled down); none when it cannot be told.
    std::optional<int> findShiftVision(const QImage& previous, const QImage& next);

    // The fields.
    double screenshotInterval = 0.3;
    double noShiftTimeout = 3.0;
    double startTimeout = 10.0;
    QRectF captureRegion;
    std::function<void(QImage)> callback;
    QImage lastScreenshot;
    QImage stitchedScreenshot;
    std::optional<double> lastShiftDetectedTime; // seconds since 1970
    bool capturing = false;
    int direction = 0;
    std::vector<int> shifts;
    int nilShifts = 0;
    bool cancelPlease = false;
    double lastWarning = 0;

private:
    VisionStitcher() = default;
    void scheduleTick();
    void showMessage(const QString& text);
    void deliver(const QImage& image);
    // Ends the capture with what was joined; tells the user when it lost track of the page.
    void endCapture(bool lostTrack);

    std::unique_ptr<QObject> timer_;
    std::unique_ptr<InputWatch> escapeWatch_;
    int unmeasured_ = 0; // grabs in a row that differed from the reference and could not be measured
};
