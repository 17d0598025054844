#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>


class BackdropViewController;
class CtrlButton;
class CtrlHelper;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class ShotView;

// The editor window's content: the canvas view, the introduction shown before the first image,
// and the small helper panels for zoom, colour format, pixels and help.
class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    CtrlHelper* backdropView = nullptr;
    BackdropViewController* backdropViewController = nullptr;
    QWidget* introView = nullptr;
    QLabel* introText = nullptr;
    ShotView* shotView = nullptr;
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
    // Keyboard focus back to the canvas, whose keys go to the editor's key handling.
    void giveKeysToCanvas();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int kIntroTextWidth = 420;
    void buildIntro();
    void buildHelpers();
    void placeHelpers();
    bool appeared_ = false;
};
