#pragma once

#include <QColor>
#include <QLineEdit>

// The rounded input field: a faint filled rounded rectangle with a hairline border, and an
// accent border of 2 points while it is being edited.
class CtrlInputCell : public QLineEdit {
    Q_OBJECT
public:
    explicit CtrlInputCell(QWidget* parent = nullptr);

    QColor borderColor = Qt::black; // kept for callers; the drawing follows the text colour
    double cornerRadius = 5.0;

    bool isEditing() const { return hasFocus(); }
    // The frame as drawn now: rectangle, line width, fill and stroke.
    struct Frame {
        QRectF rect;
        double lineWidth;
        QColor fill;
        QColor stroke;
    };
    Frame frameFor(const QRectF& f) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
