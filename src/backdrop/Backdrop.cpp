#include "backdrop/Backdrop.h"

#include "backdrop/BgHelper.h"
#include "canvas/Framer.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "objects/ObjectHandlers.h"
#include "platform/layers/Transaction.h"

#include <QBrush>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

std::unique_ptr<Backdrop>& slot()
{
    static std::unique_ptr<Backdrop> s;
    return s;
}

double dprNow()
{
    const double d = Framer::shared().dpr();
    return d > 0 && std::isfinite(d) ? d : 1.0;
}

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// A 256 × 256 texture of normalised noise; each pixel from the normalised value 0 to 1.
QImage noiseTexture(const std::vector<float>& values, const std::function<uint32_t(double)>& pixel)
{
    constexpr int side = 256;
    QImage out(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return out;
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = pixel(values[size_t(y) * side + size_t(x)]);
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

Backdrop& Backdrop::shared()
{
    auto& s = slot();
    if (!s) {
        s.reset(new Backdrop());
        Framer::setPaddingsSource([] {
            const Backdrop& b = Backdrop::shared();
            return CanvasPaddings{b.padBL, b.padBR, b.padBB, b.padBT, b.padCL, b.padCR, b.padCB, b.padCT};
        });
    }
    return *s;
}

void Backdrop::resetShared()
{
    if (slot())
        Framer::setPaddingsSource(nullptr);
    slot().reset();
}

Backdrop::Backdrop()
    : lbackdrop(layers::Layer::create())
    , lshadowGroup(layers::Layer::create())
    , lnoise(layers::Layer::create())
    , lgradient(layers::GradientLayer::create())
    , baseColor(PixelMagic::cgColor(QStringLiteral("#F23E6B"), 1))
    , darkestColor(baseColor)
{
    layers::Transaction::Scope still;
    lbackdrop->setName(QStringLiteral("backdrop"));
    lbackdrop->setContentsGravity(layers::Gravity::ResizeAspectFill);
    lbackdrop->setMagnificationFilter(layers::SamplingFilter::Linear);
    lbackdrop->setAnchorPoint(QPointF(0, 0));
    lbackdrop->setHidden(true);
    lbackdrop->addSublayer(lgradient);
    lgradient->setHidden(true);
    makeTextures();
}

void Backdrop::makeTextures()
{
    const QImage grainImage = noiseTexture(BgHelper::normalisedNoise(10.0 / 7.0, 2, 0.2, 0.175, c.seed, 256), [](double v) {
        const uint32_t g = uint32_t(std::clamp(int(v * 255), 0, 255));
        return g | g << 8 | g << 16 | 255u << 24;
    });
    if (!grainImage.isNull())
        lnoise->setBackgroundBrush(QBrush(grainImage));
    lnoise->setCompositingMode(QPainter::CompositionMode_Overlay);
    lnoise->setOpacity(0.14);
    lnoise->setMagnificationFilter(layers::SamplingFilter::Nearest);
    lbackdrop->addSublayer(lnoise);

    for (int i = 0; i < 5; ++i) {
        auto s = layers::Layer::create();
        s->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 1));
        s->setShadowColor(Qt::black);
        s->setShadowOffset(QPointF(0, 0));
        s->setShadowRadius(5);
        s->setShadowOpacity(1);
        s->setMagnificationFilter(layers::SamplingFilter::Nearest);
        lshadows.push_back(s);
        lshadowGroup->addSublayer(s);
    }
    const QImage maskImage = noiseTexture(BgHelper::normalisedNoise(1.25, 1, 0.1, 1.0, c.seed, 256), [](double v) {
        const uint32_t m = uint32_t(std::clamp(int(v * 55 + 200), 0, 255));
        return m | m << 8 | m << 16 | m << 24;
    });
    auto mask = layers::Layer::create();
    if (!maskImage.isNull())
        mask->setBackgroundBrush(QBrush(maskImage));
    lshadowGroup->setMask(mask);
    lshadowGroup->setMagnificationFilter(layers::SamplingFilter::Nearest);
    lbackdrop->addSublayer(lshadowGroup);
}

// ---- geometry --------------------------------------------------------------------------------

Rect Backdrop::canvasRect() const
{
    const Rect s = Framer::shared().source;
    return Rect{s.x1 - padCL, s.y1 - padCB, s.width + padCL + padCR, s.height + padCB + padCT};
}

Rect Backdrop::backdropRect() const
{
    const Rect s = Framer::shared().source;
    return Rect{s.x1 - (padBL + padCL), s.y1 - (padBB + padCB), s.width + padBL + padCL + padBR + padCR,
                s.height + padBT + padCT + padBB + padCB};
}

qint64 Backdrop::canvasPixels() const
{
    const Rect s = Framer::shared().source;
    const double p = (s.width + padCL + padCR) * (s.height + padCT + padCB);
    if (!std::isfinite(p) || p >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return p <= 0 ? 0 : static_cast<qint64>(p);
}

double Backdrop::megapixels(double pixels)
{
    if (!std::isfinite(pixels))
        return std::numeric_limits<double>::infinity();
    return roundHalfAway(pixels / 100000) / 10;
}

double Backdrop::backdropMegapixels() const
{
    const Rect b = backdropRect();
    return megapixels(std::abs(b.width * b.height));
}

double Backdrop::outerRadiusPx() const
{
    const Rect b = backdropRect();
    const double r = std::min({finiteOr(c.outerRadius, 0) * dprNow(), b.width / 2, b.height / 2});
    return std::max(0.0, r);
}

double Backdrop::innerRadiusPx() const
{
    const double b = std::min({padBL, padBR, padBT, padBB});
    const double R = outerRadiusPx();
    if (b == 0)
        return R;
    const Rect canvas = canvasRect();
    double r = std::min({finiteOr(c.innerRadius, 0) * dprNow(), canvas.height / 2, canvas.width / 2});
    r = std::max(r, R - b);
    if (R > 0 && b < R)
        r = std::min(r, R - std::pow(std::max(b, 0.0), 0.9));
    if (R > 0 && R <= b)
        return std::max(0.0, std::min(R * 0.5, r));
    return std::max(0.0, r);
}

void Backdrop::updateCanvasPadding()
{
    if (!Settings::shared().getBool(QStringLiteral("expandableCanvas"), true)) {
        padCT = padCB = padCL = padCR = 0;
        return;
    }
    const double d = dprNow();
    const Rect o = ObjectHandlers::shared().objectsBounds();
    const Rect s = Framer::shared().source;
    const double bMinX = std::min(o.x1, o.x1 + o.width), bMaxX = std::max(o.x1, o.x1 + o.width);
    const double bMinY = std::min(o.y1, o.y1 + o.height), bMaxY = std::max(o.y1, o.y1 + o.height);
    const double iMinX = std::min(s.x1, s.x1 + s.width), iMaxX = std::max(s.x1, s.x1 + s.width);
    const double iMinY = std::min(s.y1, s.y1 + s.height), iMaxY = std::max(s.y1, s.y1 + s.height);
    double e = finiteOr(c.inset, -1) * d;
    const bool out = bMinX < iMinX || bMinY < iMinY || iMaxX < bMaxX || iMaxY < bMaxY;
    if (out && e < 0)
        e = 20 * d;
    e = std::max(e, 0.0);
    const auto pad = [](double v, double limit) { return std::isfinite(v) ? std::clamp(v, 0.0, limit) : 0.0; };
    padCR = pad(bMaxX + e - iMaxX, canvasLimitH * d);
    padCT = pad(bMaxY + e - iMaxY, canvasLimitV * d);
    padCL = pad(e + iMinX - bMinX, canvasLimitH * d);
    padCB = pad(e + iMinY - bMinY, canvasLimitV * d);
    Framer::shared().lowerMinZoom(backdropRect());
}

void Backdrop::updateBackdropPadding(double ratio, double p)
{
    const double d = dprNow();
    if (!std::isfinite(p) || p < 0)
        p = 0;
    if (!std::isfinite(ratio))
        ratio = 0;
    if (ratio > 0 && p == 0)
        p = 20 * d;
    padBT = padBB = padBL = padBR = p;
    if (ratio <= 0)
        return;
    const Rect s = Framer::shared().source;
    double W = s.width + padBL + padCL + padBR + padCR;
    const double minWidth = finiteOr(c.minWidth, 0);
    if (W < minWidth) {
        const double q = roundHalfAway((minWidth - s.width - padCL - padCR) / 2);
        padBL = padBR = q;
        W = s.width + padBL + padCL + padBR + padCR;
    }
    const double H = s.height + padBT + padCT + padBB + padCB;
    if (H > 0 && W / H >= ratio)
        padBT = padBB = roundHalfAway((W / ratio - s.height - padCT - padCB) / 2);
    else
        padBL = padBR = roundHalfAway((H * ratio - s.width - padCL - padCR) / 2);
}

void Backdrop::reset()
{
    padBT = padBB = padBL = padBR = 0;
    padCT = padCB = padCL = padCR = 0;
    c.isOn = 0;
    c.innerRadius = 0;
    c.outerRadius = 0;
    c.inset = -1;
    {
        std::lock_guard lock(cacheLock);
        cachedCrop.clear();
    }
    updateCanvasPadding();
}

// ---- configuration ---------------------------------------------------------------------------

void Backdrop::saveConfig()
{
    if (c.isOn != 1) {
        std::printf("! ! ! ! ! ! ! ! ! ! ! ! WTF? Backdrop is off, yet saveConfig\n");
        std::fflush(stdout);
    }
    const QString text = c.toJsonText();
    // The last good configuration stays when this one cannot be written.
    if (!text.isEmpty())
        Settings::shared().setBdrConfig(text);
}

nlohmann::json Backdrop::telemetryProps() const
{
    const double insetmax = std::max({padCL, padCR, padCT, padCB});
    if (c.isOn != 1)
        return {{"insetmax", insetmax}};
    const auto two = [](double v) { return std::isfinite(v) ? roundHalfAway(v * 100) / 100 : 0.0; };
    return {{"backdrop", c.name.toStdString()},
            {"mode", c.mode.toStdString()},
            {"padding", std::isfinite(c.padding) ? roundHalfAway(c.padding) : 0.0},
            {"ratio", two(c.ratio)},
            {"shadow", two(c.shadowIntensity)},
            {"insetmax", insetmax}};
}

namespace {

bool realEntry(const nlohmann::json& v, double& out)
{
    if (v.is_boolean() || !v.is_number())
        return false;
    const double d = v.get<double>();
    if (!std::isfinite(d))
        return false;
    out = d;
    return true;
}

bool integerEntry(const nlohmann::json& v, qint64& out)
{
    if (v.is_boolean() || !v.is_number())
        return false;
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<qint64>();
        return true;
    }
    if (v.is_number_unsigned()) {
        if (v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(v.get<quint64>());
        return true;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.0e18)
        return false;
    out = qint64(d);
    return true;
}

} // namespace

void Backdrop::applyConfig(const nlohmann::json& dict)
{
    const bool wasOn = c.isOn == 1;
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& d = dict.is_object() ? dict : empty;
    const auto text = [&d](const char* key, QString& field) {
        const auto it = d.find(key);
        if (it != d.end() && it->is_string())
            field = QString::fromStdString(it->get<std::string>());
    };
    const auto real = [&d](const char* key, double& field) {
        const auto it = d.find(key);
        double v = 0;
        if (it != d.end() && realEntry(*it, v))
            field = v;
    };
    const auto integer = [&d](const char* key, qint64& field) {
        const auto it = d.find(key);
        qint64 v = 0;
        if (it != d.end() && integerEntry(*it, v))
            field = v;
    };
    text("name", c.name);
    text("mode", c.mode);
    text("colors", c.colors);
    text("stops", c.stops);
    text("gradStart", c.gradStart);
    text("gradEnd", c.gradEnd);
    text("gradType", c.gradType);
    const auto mesh = d.find("meshType");
    c.meshType = mesh != d.end() && mesh->is_string() ? std::optional<QString>(QString::fromStdString(mesh->get<std::string>()))
                                                      : std::nullopt;
    real("noise", c.noise);
    real("padding", c.padding);
    real("inset", c.inset);
    real("innerRadius", c.innerRadius);
    real("outerRadius", c.outerRadius);
    real("ratio", c.ratio);
    real("minWidth", c.minWidth);
    integer("seed", c.seed);
    real("shadowIntensity", c.shadowIntensity);
    integer("isOn", c.isOn);
    text("filepath", c.filepath);
    real("blur", c.blur);
    if (!wasOn) {
        c.inset = -1;
        c.ratio = 0;
        c.minWidth = 0;
    }
    if (c.mode == QLatin1String("image") && !c.filepath.isEmpty() && c.isOn == 1)
        selectImage(c.filepath);
}
