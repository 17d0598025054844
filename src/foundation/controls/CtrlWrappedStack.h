#pragma once

#include <QWidget>

// Lays its child widgets out as a wrapping grid of equal cells, left to right and top to bottom.
class CtrlWrappedStack : public QWidget {
    Q_OBJECT
public:
    explicit CtrlWrappedStack(QWidget* parent = nullptr);

    double subWidth = 40.0;
    double subHeight = 40.0;
    double gap = 10.0;

    // The most cells that fit side by side in the width, at least one.
    int columns(double width) const;
    int rows() const;
    virtual void arrange();
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<QWidget*> cells() const;
    int heightFor(double width) const;
};
