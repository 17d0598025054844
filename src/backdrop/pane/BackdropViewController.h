#pragma once

#include "backdrop/pane/BackdropTemplates.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class CtrlHelper;
class CtrlRadioImage;
class CtrlWrappedStack;
class QColorDialog;
class QComboBox;
class QFrame;
class QMenu;
class QPushButton;
class QSlider;
class QTabBar;
class QWidget;

// The editor's side pane in which the user edits the backdrop: mode tabs with their swatch rows,
// gradient type, aspect presets, six sliders, the custom gradient's colours, autocrop, OK and
// Reset. Every control writes into the renderer's configuration and asks it to rebuild.
class BackdropViewController : public QObject {
    Q_OBJECT
public:
    explicit BackdropViewController(QWidget* parent);
    ~BackdropViewController() override;

    // The pane's root view.
    CtrlHelper* view() const { return root_; }

    QPointer<CtrlRadioImage> customColorSwatch;
    QPointer<CtrlRadioImage> customGradSwatch;
    int customImagesLimit = 6;
    QStringList imageLib;
    QString macPickerType = QStringLiteral("solid");

    QSlider* sliderPadding = nullptr;
    QSlider* sliderShadow = nullptr;
    QSlider* sliderInset = nullptr;
    QSlider* sliderOuterRadius = nullptr;
    QSlider* sliderInnerRadius = nullptr;
    QSlider* sliderBlur = nullptr;
    QTabBar* tabMode = nullptr;
    QComboBox* ddlGradientType = nullptr;
    QPushButton* btnRandomize = nullptr;
    QPushButton* btnReverse = nullptr;
    QPushButton* ddlAspect = nullptr;
    QMenu* aspectMenu = nullptr;
    CtrlWrappedStack* wsGradients = nullptr;
    QWidget* groupColormix = nullptr;
    QWidget* groupSolid = nullptr;
    CtrlWrappedStack* wsSolids = nullptr;
    QWidget* groupImage = nullptr;
    CtrlWrappedStack* wsImages = nullptr;
    QFrame* boxCustomGrad = nullptr;
    QPushButton* btnGradFrom = nullptr;
    QPushButton* btnGradTo = nullptr;
    BackdropTemplates::Table gradTemplates;
    BackdropTemplates::Table solidTemplates;

    void viewDidLoad();
    void viewWillAppear();
    void updateControls();
    void updateModeGroup();

    // Slider actions, with the slider's position.
    void slidePadding(double v);
    void slideShadow(double v);
    void slideInset(double v);
    void slideOuterRadius(double v);
    void slideInnerRadius(double v);
    void slideBlur(double v);
    void clickAutocrop();
    void tabPickMode(int index);
    void pickGradientType(const QString& title);
    void pickAspect(const QString& title);
    void clickReverse();
    void clickRandomize();
    void clickGradFrom();
    void clickGradTo();
    void clickCustomGradOk();
    void clickOk();
    void clickReset();

    // ---- swatches and custom colours ----
    void buildTemplates();
    void selectSwatch(const QString& group, std::optional<int> tag, QWidget* button);
    CtrlRadioImage* makeMoreButton(void (BackdropViewController::*action)(CtrlRadioImage*));
    void onGradientClick(CtrlRadioImage* sender);
    void onSolidClick(CtrlRadioImage* sender);
    void hideCustomGradientBox();
    void showColorPanel(const QString& hex);
    void macColorPicked(const QColor& color);
    void applyCustomColor(const QString& hex);
    void applyCustomGradient();
    void saveCustomSwatches();
    // The colour panel the pane edits custom colours in (one for the program).
    static QColorDialog* colorPanel();
    static void closeColorPanel();

    // ---- custom pictures ----
    bool loadNewFile(const QString& file, const QString& method);
    static std::optional<QString> saveImageAsJPEG(const QImage& image, const QString& name, const QString& folder,
                                                  double quality);
    static void deleteOlderBdrFiles(const QString& folder, const QString& prefix, int limit);
    void scanCustomImages();
    void loadImageSwatches();
    void onImageClick(CtrlRadioImage* sender);
    void deleteCustomImage(int tag);
    void openBackdropImageDialog();
    // Where the pictures live (created when missing); empty when there is none.
    static QString pictureFolder();
    static void setPictureFolder(const QString& folder);
    // The thumbnail size that covers 114 × 76 with the picture's proportions.
    static QSizeF thumbnailSize(QSize picture);
    // The picture list of a folder: "wallpaper", then the newest six pictures with a thumbnail.
    static QStringList scanFolder(const QString& folder, int limit);

private:
    void buildView(QWidget* parent);
    QSlider* addSlider(QWidget* parent, const QString& title, double maxPosition, void (BackdropViewController::*action)(double));
    void setSlider(QSlider* slider, double position);
    double position(const QSlider* slider) const;
    void repaintNow();
    void refit();
    bool innerRadiusEnabled() const;
    CtrlRadioImage* makeSwatch(CtrlWrappedStack* row, int tag);
    // Lists a stored picture, keeping the newest files, and puts it in the configuration.
    void keepImported(const QString& full);

    CtrlHelper* root_ = nullptr;
    bool updating_ = false; // controls being set from the configuration
};
