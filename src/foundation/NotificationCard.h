#pragma once

#include <QColor>
#include <QWidget>

class CtrlButton;
class CtrlMouseListener;
class QFrame;
class QLabel;

// The card of the notification window: a rounded surface with an icon or a colour swatch, a
// title, a text and an optional button. Its first child is the surface that reports the pointer;
// the other parts lie on the surface.
class NotificationCard : public QWidget {
    Q_OBJECT
public:
    explicit NotificationCard(QWidget* parent = nullptr);

    enum class Material { Light, Dark };
    Material material = Material::Light;
    QColor borderColor = Qt::white;
    double borderWidth = 0.5;
    double cornerRadius = 16;

    // The card is never lower than this; a longer title or text makes it taller, never cut.
    static constexpr int kMinimumHeight = 52;
    // The height the card needs at a width for what it shows now.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CtrlMouseListener* surface_;
};

// The swatch of the card: a small rounded box filled with a colour.
class NotificationSwatch : public QWidget {
    Q_OBJECT
public:
    explicit NotificationSwatch(QWidget* parent = nullptr);
    QColor fillColor;

protected:
    void paintEvent(QPaintEvent* event) override;
};
