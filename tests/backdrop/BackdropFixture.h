#pragma once

#include "backdrop/Backdrop.h"
#include "output/RenderFixture.h"

// An editor with a capture loaded, a fresh backdrop whose background work runs at once, and
// the geometry read at a chosen device-pixel ratio.
struct BackdropFixture : RenderFixture {
    BackdropFixture() { Backdrop::setRunInline(true); }
    ~BackdropFixture() override { Backdrop::setRunInline(false); }

    static Backdrop& bd() { return Backdrop::shared(); }

    // Loads a capture and switches the backdrop on with the configuration given.
    void enableWith(const QImage& img, double dpr, const std::function<void(Backdrop::Config&)>& change = {})
    {
        load(img, dpr);
        bd().enable(QStringLiteral("test"));
        ASSERT_EQ(bd().c.isOn, 1);
        if (change) {
            change(bd().c);
            bd().setup(false);
        }
    }

    // The outermost fully opaque pixel along a row, from the left edge (image rows from the top).
    static int firstOpaque(const QImage& img, int row)
    {
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, row).alpha() == 255)
                return x;
        return -1;
    }
};
