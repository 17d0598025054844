#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

// A view that runs an action when it is clicked (after its own handling of the press).
class ClickableView : public QWidget {
    Q_OBJECT
public:
    explicit ClickableView(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// An image view, scaling its picture proportionally to fit, that runs an action when clicked.
class ClickableImageView : public QWidget {
    Q_OBJECT
public:
    explicit ClickableImageView(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void()> onClick;

    void setImage(const QImage& image);
    QImage image() const { return image_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
