#pragma once

#include <QImage>
#include <QWidget>

// A view that shows one picture inside its bounds with rounded corners: scaled to fit whole
// (aspect) or to fill the bounds (aspect fill), at an opacity, and with sharp pixels when asked
// (nearest-neighbour magnification) or smooth ones.
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class Gravity { ResizeAspect, ResizeAspectFill };

    explicit ImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void clearImage() { setImage(QImage()); }

    Gravity gravity = Gravity::ResizeAspect;
    double cornerRadius = 0;
    double opacity = 1.0;
    // Nearest-neighbour magnification; smooth scaling otherwise.
    bool nearestFilter = false;

    // Where the picture lands in the bounds for the gravity (empty without a picture).
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
