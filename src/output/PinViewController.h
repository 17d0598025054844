#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

class CtrlButton;
class CtrlDragOut;
class CtrlMouseListener;
class ImageView;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
struct ScrollEvt;

// The content of a pin window: the picture with rounded corners, a small tool bar while the
// pointer is over the pin (Close, Copy, Edit, the drag-out handle and the zoom), a context menu
// and zooming by scroll wheel or touchpad.
class PinViewController : public QWidget {
    Q_OBJECT
public:
    explicit PinViewController(QWidget* parent = nullptr);
    ~PinViewController() override;

    std::optional<QImage> image;
    int transparency = 100;
    double totalScrollDelta = 0;
    QWidget* stackButtons = nullptr;
    CtrlMouseListener* mainView = nullptr;
    QWidget* viewToolbar = nullptr;
    CtrlButton* btnClose = nullptr;
    CtrlDragOut* btnDragger = nullptr;
    CtrlButton* btnEdit = nullptr;
    CtrlButton* btnCopy = nullptr;
    QWidget* viewZoom = nullptr;
    QLabel* textZoom = nullptr;
    ImageView* viewImage = nullptr;
    QWidget* viewToolbarCurtain = nullptr;
    QMenu* menuContextual = nullptr;
    QAction* miTransparency = nullptr;

    void setImage(const QImage& image);
    void releaseImage();
    void showZoom(int percent);
    void setTransparency(int percent);
    void openInEditor();
    void scrollWheel(const ScrollEvt& event);
    // Whether the hide timer of the tool bar is running.
    bool hideTimerPending() const { return hideTimerPending_; }
    void hideToolbarNow();

    void clickEdit();
    void clickCopy();
    void clickClose();
    void menuEdit();
    void menuCopy();
    void menu100();
    void menu50();
    void menu200();
    void menuTransparency();
    void menuClose();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class PinWindowController* pin() const;
    void edit(const char* method);
    void copy(const char* method);
    void zoomTo(int percent);
    void mouseInside(bool inside);
    void restartHideTimer();
    void cancelHideTimer();
    void layoutToolbar();

    quint64 hideTimerGen_ = 0;
    bool hideTimerPending_ = false;
};
