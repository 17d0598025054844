/*
 * Holds the segments, the selection and the press in progress, while the host supplies the hint
 * callbacks. Per-segment setters for label, image and hint ignore an index outside 0 to
 * segmentCount() - 1.
 */
#pragma once

#include <QIcon>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// A segmented control whose segment hints are shown by the host's own hint overlay: the
// segments' tooltips are taken over on the first pointer move and reported through the callback.
class CtrlTooltippedSegments : public QWidget {
    Q_OBJECT
public:
    // SelectOne moves the selection to the clicked segment, Momentary leaves it alone; both emit
    // segmentClicked.
    enum class Tracking { SelectOne, Momentary };

    explicit CtrlTooltippedSegments(QWidget* parent = nullptr);

    QStringList tooltipsCache;
    // Called on each pointer move over a segment; title is empty for a segment without a hint.
    std::function<void(const QString& title, int x)> tooltipCallback;
    std::function<void()> tooltipCallbackHide;

    // The segments.
    void setSegmentCount(int count);
    int segmentCount() const { return static_cast<int>(segments_.size()); }
    void setLabel(int segment, const QString& label);
    void setImage(int segment, const QIcon& image);
    void setToolTip(int segment, const QString& text);
    QString toolTip(int segment) const;
    void setTracking(Tracking t) { tracking_ = t; }
    int selectedSegment() const { return selected_; }
    void setSelectedSegment(int segment);

    // These two must agree: painting uses segmentRect and clicks use segmentIndex, so an override
    // of one needs a matching override of the other.
    virtual QRectF segmentRect(int index) const;
    virtual std::optional<int> segmentIndex(const QPointF& point) const;

    QSize sizeHint() const override;

signals:
    void segmentClicked(int segment);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Segment {
        QString label;
        QIcon image;
        QString toolTip;
    };
    QList<Segment> segments_;
    Tracking tracking_ = Tracking::SelectOne;
    // -1 means no selection.
    int selected_ = -1;
    // The segment where the left button went down, or -1 when no press is in progress.
    int pressed_ = -1;
};
