#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>


#include <array>
#include <vector>

class CtrlButton;
class CtrlLogoSnake;
class CtrlToolbar;
class CtrlTooltippedSegments;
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
    // While hidden: lets the native window go, and with it the backing store that holds a picture of
    // the whole window. Showing the window makes both anew.
    void releaseNativeWindow();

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
    CtrlTooltippedSegments* scSelectionButtons = nullptr;
    CtrlTooltippedSegments* scExportButtons = nullptr;
    QWidget* btnDragOut = nullptr;
    CtrlLogoSnake* imgToolbarLogo = nullptr;
    // The settings the export buttons were last built for.
    QString exportToolbarStamp;

    // The drawing tools (identifier, title with its key, image), and the crop row that leads them.
    static const std::vector<std::array<QString, 3>>& instruments();
    static std::array<QString, 3> cropRow();
    // The export buttons: image name and tooltip.
    static const std::vector<std::array<QString, 2>>& exportTools();
    // The tool bar's rows for a "toolbarOrder" text: the crop row, the named tools, then the rest.
    static std::vector<std::array<QString, 3>> orderedInstruments(const QString& order);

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

    // The tool bar, the export and selection buttons, the info boxes (MainWindowToolbar.cpp).
    void setupInstruments();
    void instrumentPicked(const QString& title);
    void setupExportButtons();
    void exportClicked(int segment);
    void selectionClicked(int tag);
    void showColorHelper();
    void showPixelsHelper();
    void showZoomHelper();
    void setupTooltips();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    void buildToolbarControls(class QHBoxLayout* bar);
    void hideInfoPanels();
    void introHiding();
    // Shift and Command changes go to the key handling as key events of their own; other
    // modifier keys go nowhere. True when the event was a modifier key.
    bool modifierChange(QKeyEvent* event);
    // A control of the window that took the keyboard focus hands the keys back to the canvas once
    // it is used; only text fields keep it while the user types into them.
    void keysBackToCanvas(QWidget* focused);
    QMetaObject::Connection focusWatch_;

    QPointer<QMenuBar> menuBar_;
    ViewController* viewController_ = nullptr;
    bool wasFullScreen_ = false;
    bool hiddenAtStart_ = false;
};
