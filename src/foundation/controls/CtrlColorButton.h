#pragma once

#include <QColor>
#include <QPushButton>

// A round-cornered colour swatch button: the editor's colour button and each swatch of the colour
// picker. While togglable and on it shows a ring inside its edge.
class CtrlColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit CtrlColorButton(QWidget* parent = nullptr);

    QColor backgroundColor = Qt::transparent;
    bool togglable = false;
    double radius = 6.0;
    bool firstRepaint = true;

    // What the button shows now, as its drawing reads it.
    struct Look {
        QColor background;
        QColor border;
        double borderWidth = 0.5;
        bool ringsShown = false;
        QRectF inner;  // linner, inset 1.5
        QRectF inner2; // linner2, inset 3
        QColor innerBorder;
    };
    const Look& look() const { return look_; }

    // Brings the look up to date with the fields and the button's state.
    virtual void refreshLayers();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};
