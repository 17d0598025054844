#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class CtrlButton;
class CtrlHelper;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The editor window's content: the canvas view, the introduction shown before the first image,
// and the small helper panels for zoom, colour format, pixels and help.
class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    CtrlHelper* backdropView = nullptr;
    QWidget* introView = nullptr;
    QWidget* shotView = nullptr;
    QPushButton* btnStartup = nullptr;
    CtrlButton* btnSetupHotkeys = nullptr;
    QWidget* introNewVersion = nullptr;
    QWidget* introStandard = nullptr;
    CtrlHelper* svEditor = nullptr;
    QLabel* labelZoom = nullptr;
    CtrlHelper* ctrlHelperZoom = nullptr;
    CtrlHelper* ctrlHelperPixels = nullptr;
    CtrlHelper* ctrlHelperColor = nullptr;
    CtrlHelper* ctrlHelperTooltip = nullptr;
    CtrlHelper* ctrlHelperHelp = nullptr;
    QLabel* labelTooltip = nullptr;
    QLabel* labelTooltipKey = nullptr;
    QComboBox* ddlColorFormat = nullptr;
    QCheckBox* swPixelsPoints = nullptr;

    void viewDidLoad();
    void viewDidAppear();
    void imgLoaded();
    void ensureWindowSize();
    void refreshBackdropPanel();
    bool isAnyPopoverShown() const;
    bool hideHelpers();
    void updateToolSettings(const QString& tool);

    // Helper actions.
    void clickZoomOut();
    void clickZoomIn();
    void clickZoomPercentage();
    void changeColorFormat(QObject* sender);
    void changeRealPixels(QObject* sender);
    void clickCloseHelp();
    void runAtStartup();
    void setupHotkeys();
    void clickIntroNewVersion();
    void clickIntroNextTime();

    // The canvas view takes the place of the placeholder; the painter's parent comes from it.
    void setShotView(QWidget* view);
    // What the first image attaches to the canvas (the painter's root), once.
    static void setCanvasAttach(std::function<void(QWidget* shotView)> attach);
    // The zoom commands of the zoom helper (the view-port's zoom handling installs them).
    struct ZoomCommands {
        std::function<void()> zoomIn, zoomOut, zoomTo100;
    };
    static void setZoomCommands(ZoomCommands commands);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildIntro();
    void buildHelpers();
    void placeHelpers();
    bool attached_ = false;
    bool appeared_ = false;
};
