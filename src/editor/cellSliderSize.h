#pragma once

#include <QPainterPath>
#include <QSlider>

// The size slider of the annotation tools: its track is a wedge, thin at the left end and wide at
// the right, so the track itself shows that the size grows to the right. The knob is the style's.
class cellSliderSize : public QSlider {
    Q_OBJECT
public:
    explicit cellSliderSize(QWidget* parent = nullptr);

    // The wedge for a track rectangle (y down): symmetric about its middle, 2 points high at the
    // left and 11 at the right, 4.5 points inside each end.
    static QPainterPath wedge(const QRectF& track);
    // Fill and outline for the dark or the light appearance.
    static QColor fillColor(bool dark);
    static QColor strokeColor(bool dark);
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
