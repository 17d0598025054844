#pragma once

#include "foundation/controls/CtrlRadioImage.h"

#include <QImage>

// A swatch that shows a picture (a thumbnail, or the row's add glyph) under the swatch's rings.
class PictureSwatch : public CtrlRadioImage {
    Q_OBJECT
public:
    explicit PictureSwatch(QWidget* parent = nullptr);
    QImage picture;
    // The glyph is drawn at its natural size in the middle instead of filling the swatch.
    bool glyph = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};
