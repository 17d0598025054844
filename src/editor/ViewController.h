#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>


#include <QStringList>

#include <memory>
#include <vector>

class ColorPicker;
class BackdropViewController;
class CtrlButton;
class CtrlColorButton;
class CtrlHelper;
class CtrlTooltippedSegments;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ShotView;
class cellSliderSize;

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

    // The tool-settings strip (ViewControllerTools.cpp).
    cellSliderSize* sliderSize = nullptr;
    CtrlTooltippedSegments* scLineType = nullptr;
    CtrlTooltippedSegments* scArrowType = nullptr;
    QPushButton* btnArrowStyle = nullptr;
    CtrlTooltippedSegments* scConcealType = nullptr;
    CtrlColorButton* btnColor = nullptr;
    CtrlTooltippedSegments* scRulerPixels = nullptr;
    QCheckBox* btnTransparency = nullptr;
    QPushButton* btnGIF = nullptr;
    CtrlTooltippedSegments* scFill = nullptr;
    CtrlTooltippedSegments* scShape = nullptr;
    CtrlTooltippedSegments* scText = nullptr;
    CtrlTooltippedSegments* scShapeCorrection = nullptr;
    QPushButton* btnUnselect = nullptr;
    std::unique_ptr<ColorPicker> colorPicker;
    // The parameter and the codes of each segmented control of the strip.
    struct SegParam {
        CtrlTooltippedSegments* view;
        QString key;
        QStringList codes;
    };
    std::vector<SegParam> segParams() const;
    void muteToolSettings();
    void loadSegValue(CtrlTooltippedSegments* view, const QString& key, const QStringList& codes);
    void setSegValue(CtrlTooltippedSegments* view, const QString& key, const QStringList& codes);
    void editorSetSize();
    void editorChangeArrowStyle();
    void editorSetTransparency();
    void editorGIF();
    void editorUnselect();
    void pickColor(CtrlColorButton* sender, bool custom);
    // Called with the chosen colour by the picker.
    void colorPicked(const QColor& color);

    // The resize panel (ViewControllerResize.cpp).
    QLineEdit* txtWidth = nullptr;
    QLineEdit* txtHeight = nullptr;
    CtrlTooltippedSegments* scSizes = nullptr;
    QPushButton* btnResize = nullptr;
    static constexpr double kSizePresets[6] = {0.25, 0.33333333333, 0.5, 1.0, 2.0, 4.0};
    void refreshResizeFields();
    void controlTextDidChange(QLineEdit* sender);
    void changeWidth();
    void changeHeight();
    void applySizePreset(int segment);
    void markSizePreset(qint64 width);
    void resizeImage();

    // The hover tooltip of the tool bar's controls.
    void showTooltip(const QString& text, int x);

    void viewDidLoad();
    void viewDidAppear();
    void imgLoaded();
    void ensureWindowSize();
    void refreshBackdropPanel();
    bool isAnyPopoverShown() const;
    bool hideHelpers();
    // Closes the colour panels: the colour picker's and the backdrop pane's.
    void closeColorPanels();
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
    void buildToolSettings();
    void buildResizePanel(class QVBoxLayout* column);
    // The reference size of the resize panel: the image with its paddings, in pixels.
    static QSizeF referenceSize();
    void placeHelpers();
    bool appeared_ = false;
};
