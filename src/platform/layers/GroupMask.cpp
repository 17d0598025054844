#include "platform/layers/GroupMask.h"

#include "platform/layers/Parts.h"

#include <algorithm>

namespace layers {

namespace {

// A premultiplied pixel times alpha / 255, rounded as the painter rounds it.
quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

struct Rows {
    const uchar* in;
    qsizetype inLine;
    uchar* out;
    qsizetype outLine;
    int width;
};

void maskRows(const Rows& r, const QRect& hidden, int from, int to)
{
    for (int y = from; y < to; ++y) {
        const auto* in = reinterpret_cast<const quint32*>(r.in + y * r.inLine);
        auto* out = reinterpret_cast<quint32*>(r.out + y * r.outLine);
        const bool skips = y >= hidden.top() && y <= hidden.bottom();
        for (int x = 0; x < r.width; ++x) {
            if (skips && x == hidden.left()) {
                x = hidden.right();
                continue;
            }
            out[x] = byteMul(in[x], out[x] >> 24);
        }
    }
}

} // namespace

void takeMaskAlpha(const QImage& picture, QImage& mask, const QRect& hidden)
{
    const int rows = std::min(picture.height(), mask.height());
    if (rows <= 0)
        return;
    // The rows are reached through the bits, so that no thread detaches the mask.
    const Rows r{picture.constBits(), picture.bytesPerLine(), mask.bits(), mask.bytesPerLine(),
                 std::min(picture.width(), mask.width())};
    // Parts of some 256 K pixels each.
    inParts(rows, std::max(16, (256 * 1024) / std::max(1, r.width)),
            [&](int, int from, int to) { maskRows(r, hidden, from, to); });
}

} // namespace layers
