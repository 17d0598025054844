#pragma once

#include "platform/layers/Layer.h"

#include <QFont>

namespace layers {

// A layer that draws a text in its bounds, upright whichever way its coordinates run.
class TextLayer : public Layer {
public:
    using Ptr = std::shared_ptr<TextLayer>;
    static Ptr create() { return Ptr(new TextLayer()); }

    enum class Truncation { None, Start, Middle, End };

    QString string() const { return string_; }
    void setString(const QString& s);
    QFont font() const { return font_; }
    void setFont(const QFont& f); // its point size is ignored: fontSize holds the size
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);
    QColor foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const QColor& c);
    Qt::Alignment alignment() const { return alignment_; } // horizontal: left, centre, right, justify
    void setAlignment(Qt::Alignment a);
    bool isWrapped() const { return wrapped_; }
    void setWrapped(bool w);
    Truncation truncation() const { return truncation_; }
    void setTruncation(Truncation t);

    // The font with its pixel size set.
    QFont effectiveFont() const;
    // The size the text needs on one line per paragraph, unwrapped.
    QSizeF preferredFrameSize() const;
    void drawContent(QPainter& painter) const override;

protected:
    TextLayer() = default;
    std::optional<AnimValue> ownModelValue(const QString& keyPath) const override;

private:
    QString string_;
    QFont font_;
    double fontSize_ = 36;
    QColor foregroundColor_ = Qt::white;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool wrapped_ = false;
    Truncation truncation_ = Truncation::None;
};

} // namespace layers
