#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A surface that reports the pointer entering (true) and leaving (false).
class CtrlMouseListener : public QWidget {
    Q_OBJECT
public:
    explicit CtrlMouseListener(QWidget* parent = nullptr);

    std::function<void(bool)> mouseInside;

    // The layer's background and corner radius.
    QColor layerBackgroundColor;
    double layerCornerRadius = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
