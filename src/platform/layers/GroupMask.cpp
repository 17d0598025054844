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

// Pixels [from, to) of a row: a loop without a branch, which the compiler makes vector code.
void maskSpan(const quint32* __restrict in, quint32* __restrict out, int from, int to)
{
    for (int x = from; x < to; ++x)
        out[x] = byteMul(in[x], out[x] >> 24);
}

void maskRows(const Rows& r, const QRect& hidden, int from, int to)
{
    const int left = std::clamp(hidden.left(), 0, r.width), right = std::clamp(hidden.right() + 1, left, r.width);
    for (int y = from; y < to; ++y) {
        const auto* in = reinterpret_cast<const quint32*>(r.in + y * r.inLine);
        auto* out = reinterpret_cast<quint32*>(r.out + y * r.outLine);
        if (y >= hidden.top() && y <= hidden.bottom() && !hidden.isEmpty()) {
            maskSpan(in, out, 0, left);
            maskSpan(in, out, right, r.width);
        } else {
            maskSpan(in, out, 0, r.width);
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
