#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>


class CtrlButton;
class CtrlToolbar;
class QFrame;
class QKeyEvent;
class QLabel;
class QTimer;
class ViewController;

// The editor window. There is one for the life of the program: closing it only hides it. It
// carries the top bar (tools, the crop button, the info read-outs) above its content controller,
// keeps the view-port's canvas size in step with its own size and hands its key events to the
// editor's key handling.
class QMenuBar;

class MainWindowController : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowController(QWidget* parent = nullptr);
    ~MainWindowController() override;

    // The editor window among the program's top-level widgets, if one was made.
    static MainWindowController* find();

    QPointer<QTimer> tmrHide;
    QWidget* toolbarMain = nullptr;
    CtrlToolbar* toolbarInstruments = nullptr;
    CtrlButton* btnUpdate = nullptr;
    QLabel* labelZoom = nullptr;
    QLabel* labelSize = nullptr;
    QLabel* labelColor = nullptr;
    QLabel* labelSizeDescription = nullptr;
    QFrame* boxColor = nullptr;
    QWidget* viewInfoGroup = nullptr;
    CtrlButton* btnCrop = nullptr;
    QWidget* scSelectionButtons = nullptr;
    QWidget* btnDragOut = nullptr;
    QWidget* imgToolbarLogo = nullptr;

    ViewController* viewController() const { return viewController_; }

    // Height in points of the top bar while it is shown.
    static constexpr int kToolbarHeight = 44;
    // The program's main menu sits at the top of the window, above the top bar; the height of the
    // window's parts above the canvas counts it.
    void setMenuBar(QMenuBar* bar);
    int menuBarHeight() const;

    void windowDidLoad();
    // Whether the window hid itself at start (the introduction is not wanted).
    bool hiddenAtStart() const { return hiddenAtStart_; }
    void updateToolbar(const QString& tool);
    void updateCanvasArea();
    void updateColorWidth();
    void handleKeyDown(QKeyEvent* event);
    void clickBtnCrop();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    void introHiding();
    // Shift and Command changes go to the key handling as key events of their own; other
    // modifier keys go nowhere. True when the event was a modifier key.
    bool modifierChange(QKeyEvent* event);

    QPointer<QMenuBar> menuBar_;
    ViewController* viewController_ = nullptr;
    bool wasFullScreen_ = false;
    bool hiddenAtStart_ = false;
};
