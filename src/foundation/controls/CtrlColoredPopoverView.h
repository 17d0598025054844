#pragma once

#include <QPointer>
#include <QWidget>

// Paints an opaque dark background behind a whole popover.
class PopoverBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit PopoverBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Popover content that puts a PopoverBackgroundView at the back of the popover's window.
class CtrlColoredPopoverView : public QWidget {
    Q_OBJECT
public:
    explicit CtrlColoredPopoverView(QWidget* parent = nullptr);
    PopoverBackgroundView* backgroundView() const { return backgroundView_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachBackground();
    QPointer<PopoverBackgroundView> backgroundView_;
};
