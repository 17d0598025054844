#pragma once

#include <QIcon>
#include <QPushButton>

// An image-only button that swaps its image while the pointer is over it and acts on press.
class CtrlButtonHover : public QPushButton {
    Q_OBJECT
public:
    explicit CtrlButtonHover(QWidget* parent = nullptr);

    QIcon normalImage;
    QIcon hoverImage;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
