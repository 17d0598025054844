#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class ViewLayer;

// A rounded, translucent panel for hints and small floating panes. The host places it and fills
// its content, then calls show() and hide(); the panel brings the look (background, tinted
// curtain, hairline borders for light and dark), a delayed and animated show, dimming, and, when
// transient, hides itself on a click elsewhere in the program.
class CtrlHelper : public QWidget {
    Q_OBJECT
public:
    explicit CtrlHelper(QWidget* parent = nullptr);
    ~CtrlHelper() override;

    double cornerRadius = 8.0;
    double opacity = 0.7;
    double showDelay = 0;
    double animation = 0.15;
    bool transient = true;
    double jump = 0.1;

    QString state() const { return state_; }
    double targetOpacity() const { return targetOpacity_; }
    bool muteTimerSet() const { return muteTimerSet_; }
    bool showTimerPending() const { return showTimerPending_; }
    QWidget* vEffect() const { return vEffect_; }
    QWidget* vCurtain() const { return vCurtain_; }
    bool monitorInstalled() const { return monitor_; }
    ViewLayer* layer() const;

    virtual void applyAppearance();
    virtual void installMonitor();
    virtual void removeMonitor();
    virtual void unmute();
    virtual void show();
    virtual void animateIn();
    virtual void hide();
    virtual void hideNow();
    void mute();
    // What a host does while the user drags under the panel: dim it 0.3 s from now, unless a
    // request is already standing (it stands until unmute()).
    void scheduleMute(double after = 0.3);

    // Told false while the pointer is over a panel and true when it leaves, so that the canvas
    // leaves the cursor alone meanwhile.
    static void setCursorUpdatingHook(std::function<void(bool)> hook);

    // The colours applied now (for light and dark).
    QColor curtainBackground() const { return curtainBackground_; }
    QColor curtainBorder() const { return curtainBorder_; }
    QColor borderColor() const { return border_; }
    bool darkMaterial() const { return darkMaterial_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupViews();
    void cancelShowTimer();
    void setLayerOpacity(double value);

    QWidget* vEffect_ = nullptr;
    QWidget* vCurtain_ = nullptr;
    QString state_ = QStringLiteral("hidden");
    double targetOpacity_ = 1.0;
    bool monitor_ = false;
    bool showTimerPending_ = false;
    quint64 showTimerGen_ = 0;
    bool muteTimerSet_ = false;
    quint64 muteTimerGen_ = 0;
    QColor curtainBackground_, curtainBorder_, border_;
    bool darkMaterial_ = false;
};
