#pragma once

#include "backdrop/BackdropConfig.h"
#include "foundation/Rect.h"
#include "platform/keys/KeyCodes.h"
#include "platform/layers/GradientLayer.h"
#include "platform/layers/Layer.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The backdrop renderer: the picture behind the current image (a noise mesh, a gradient, a flat
// colour or a picture), with its paddings, corner radii, grain and shadows, shown in the editor
// and drawn into the final render. One shared instance.
class Backdrop {
public:
    using Config = BackdropConfig;

    static Backdrop& shared();
    static void resetShared();

    struct RGBColor {
        uint8_t r = 0, g = 0, b = 0;
        bool operator==(const RGBColor&) const = default;
    };

    // The largest canvas paddings, in points (times the device-pixel ratio).
    static constexpr double canvasLimitH = 1920;
    static constexpr double canvasLimitV = 1280;
    // Above this many megapixels the backdrop does not switch on.
    static constexpr double kMaxMegapixels = 15.0;

    layers::Layer::Ptr lbackdrop;
    layers::Layer::Ptr lshadowGroup;
    std::vector<layers::Layer::Ptr> lshadows;
    layers::Layer::Ptr lnoise;
    layers::GradientLayer::Ptr lgradient;

    // Paddings in image pixels: the backdrop's (padB*, 0 while it is off) and the canvas's (padC*).
    // Every image load resets them, so they start at 0 as they are for an image without a backdrop.
    double padBT = 0, padBB = 0, padBL = 0, padBR = 0;
    double padCT = 0, padCB = 0, padCL = 0, padCR = 0;

    double shadowTargetOpacity = 0;
    QColor baseColor;
    QColor darkestColor;
    QColor shadowColor = Qt::black;
    Config c;
    QString currentBgMode;
    // The picture of the image modes; a background read writes it, so every use goes through
    // picture() and setPicture(), under lockFileLoading.
    std::optional<QImage> picture();
    void setPicture(const QImage& image);

    // ---- geometry ----
    Rect canvasRect() const;
    Rect backdropRect() const;
    // Canvas width × height in pixels; the largest value for sizes that are not finite.
    qint64 canvasPixels() const;
    // Pixels / 100000 rounded (halves away from zero), / 10.
    static double megapixels(double pixels);
    double canvasMegapixels() const { return megapixels(double(canvasPixels())); }
    // The same figure for the whole backdrop rectangle.
    double backdropMegapixels() const;
    double outerRadiusPx() const;
    double innerRadiusPx() const;
    void updateCanvasPadding();
    void updateBackdropPadding(double ratio, double padding);
    // Switches the backdrop off: no backdrop paddings, no radii, automatic inset.
    void reset();

    // ---- configuration ----
    // Stores the configuration in the setting "bdrConfig".
    void saveConfig();
    // Copies the entries of a loose record that name a field and carry a value of its type.
    void applyConfig(const nlohmann::json& dict);
    nlohmann::json telemetryProps() const;

    // ---- layers ----
    void layout();
    void layoutShadows();
    void blurMeshLayer();
    // The dominant colour of the current image's edge, opaque; transparent when the image's
    // bottom-left corner is; white without an image. Any thread.
    QColor bestCanvasColor();

    // ---- picture builders ----
    void setup(bool light);
    void setupFlat(const QColor& color);
    void setupMesh(const QList<QColor>& colors, const std::vector<double>& stops);
    void setupGradient(const QList<QColor>& colors, const std::vector<double>& stops, const QString& type,
                       const QString& start, const QString& end);
    void setupImage();
    void setupWallpaper();
    void selectImage(const QString& path);
    // Reads the picture of one choice (a number selectImage hands out); a later choice made
    // meanwhile wins, and the read is dropped.
    void loadFile(const QString& path, quint64 choice);
    void setImage(const QImage& image);

    // ---- switching and adjustments ----
    void enable(const QString& method);
    void setAspect(const QString& text);
    void randomize(const QString& method);
    void reverseColors();
    void smartAdjust();
    // The backdrop's own keys; other keys are ignored.
    void handleKey(int keyCode, const platform::keys::Modifiers& modifiers, const std::optional<QString>& characters);

    // Tests: blur jobs and file reads finish before this returns.
    static void setRunInline(bool inlineJobs);

private:
    Backdrop();
    void makeTextures();
    void startBlurJob(const QImage& picture);
    // Refuses with the notice and the beep when the picture would be larger than the limit; the
    // notice names the figure checked, of the image alone or with the backdrop's margins.
    bool refuseTooLarge(double mp, bool withMargins);

    std::optional<QImage> backdropImage;
    std::mutex lockFileLoading;

    // The cached canvas colour, under cacheLock.
    std::mutex cacheLock;
    QString cachedCrop;
    QColor cachedCanvasColor = Qt::transparent;
    // The mesh as the last export blurred it, and of what contents at what size.
    QImage blurredMesh;
    qint64 blurredMeshFrom = 0;
    double blurredMeshSide = 0;
    // The blur job whose result is still wanted.
    std::atomic<quint64> blurGeneration{0};
    // The latest choice of a picture: a file read for an earlier one is not shown.
    std::atomic<quint64> pictureChoice{0};
    // The blur the picture of the image fill was made with (none before the first).
    std::optional<double> imageFillBlur;
    // Work handed back to the main thread checks that this renderer still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    friend class BackdropTestAccess;
};
