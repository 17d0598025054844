#pragma once

#include "foundation/controls/CtrlColor.h"

#include <QIcon>
#include <QPushButton>

#include <optional>

// A flat push button drawn on its own layer: background, border, title colour and image follow
// the pointer (normal, hover, pressed) and the on state.
class CtrlButton : public QPushButton {
    Q_OBJECT
public:
    explicit CtrlButton(QWidget* parent = nullptr);
    explicit CtrlButton(const QString& title, QWidget* parent = nullptr);

    double cornerRadius = 4.0;
    CtrlColor backgroundColor = CtrlColor::rgba(0, 0, 0, 0.06);
    CtrlColor backgroundColorHover = CtrlColor::rgba(0, 0, 0, 0.06);
    CtrlColor backgroundColorPressed = CtrlColor::rgba(0, 0, 0, 0.1);
    std::optional<CtrlColor> backgroundColorSelected;
    CtrlColor borderColor = CtrlColor::rgba(0, 0, 0, 0.2);
    double borderWidth = 0;
    std::optional<CtrlColor> textColor;
    QIcon imageHover;
    QIcon imageMain;
    QString mouseState = QStringLiteral("normal");

    // Tint of template images (the platform's content tint); invalid keeps the label colour.
    CtrlColor contentTintColor;
    // Only the image is drawn, centred; the title stays for menus and hints.
    bool imageOnly = false;

    QColor resolvedCGColor(const CtrlColor& color) const;
    void updateAppearance();

    void setImage(const QIcon& image);
    QIcon image() const { return icon(); }

    // What the layer shows now.
    QColor layerBackgroundColor() const { return layerBackground_; }
    QColor layerBorderColor() const { return layerBorder_; }
    double layerCornerRadius() const { return layerRadius_; }
    double layerBorderWidth() const { return layerBorderWidth_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void init();
    void showIcon(const QIcon& image);
    QSize contentSize() const;

    QColor layerBackground_;
    QColor layerBorder_;
    double layerRadius_ = 4.0;
    double layerBorderWidth_ = 0;
    bool painting_ = false;
};
