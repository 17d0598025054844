/*
 * Declares a view whose four corner radii shape both its mask and its highlight. A click can be
 * received through the action or the clicked() signal; on release the action runs first.
 */
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>

// A clickable area with its own radius per corner and a grey hover and press highlight.
class NSViewClickable : public QWidget {
    Q_OBJECT
public:
    explicit NSViewClickable(QWidget* parent = nullptr);

    double cornerTR() const { return cornerTR_; }
    double cornerTL() const { return cornerTL_; }
    double cornerBR() const { return cornerBR_; }
    double cornerBL() const { return cornerBL_; }
    void setCornerTR(double r);
    void setCornerTL(double r);
    void setCornerBR(double r);
    void setCornerBL(double r);

    // The action sent on mouse up.
    std::function<void()> action;

    // Rebuilds the path from the radii and the current size, and schedules a repaint.
    void updateMask();
    QPainterPath maskPath() const { return maskPath_; }
    double maskContentsScale() const { return maskScale_; }
    QColor layerBackgroundColor() const { return background_; }

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Every highlight change goes through here, so the colour and the repaint stay together.
    void setBackground(const QColor& c);

    double cornerTR_ = 3.0, cornerTL_ = 3.0, cornerBR_ = 3.0, cornerBL_ = 3.0;
    // Set by updateMask() and filled by paintEvent(), in widget coordinates.
    QPainterPath maskPath_;
    // Device pixel ratio of the primary screen at the last updateMask().
    double maskScale_ = 2.0;
    // Full transparency means no highlight.
    QColor background_ = Qt::transparent;
};
