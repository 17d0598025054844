#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>

// A radio-style swatch that previews a solid colour or a vertical gradient; the on state is the
// selection and shows an accent border with two inner rings.
class CtrlRadioImage : public QAbstractButton {
    Q_OBJECT
public:
    explicit CtrlRadioImage(QWidget* parent = nullptr);

    QColor backgroundColor = Qt::transparent;
    QList<QColor> gradColors; // first at the bottom
    QList<double> gradStops;

    virtual void repaint();

    // The layers as the last repaint left them.
    struct Ring {
        QRectF frame;
        QColor color;
        double width;
        double radius;
        bool hidden;
    };
    bool gradientHidden() const { return gradientHidden_; }
    QList<double> gradientLocations() const { return locations_; }
    Ring outerRing() const { return linner_; }
    Ring innerRing() const { return linner2_; }
    QColor shadingColor() const { return shading_; }
    QColor layerBorderColor() const { return border_; }
    double layerBorderWidth() const { return borderWidth_; }

    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool firstRepaint_ = true;
    bool gradientHidden_ = true;
    QList<double> locations_;
    Ring linner_{};
    Ring linner2_{};
    QColor shading_ = Qt::transparent;
    QColor border_;
    double borderWidth_ = 1;
};
