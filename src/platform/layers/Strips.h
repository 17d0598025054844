#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRegion>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

// One drawing step shared out over the work queue in strips of rows, each strip drawn by a painter
// of its own on the same picture. The painter's own parallel fills give little for a scaled
// picture, a path or a pattern (and wait on each other across painters); strips drawn whole on
// their own threads do the same step three to five times as fast.
//
// A strip's painter must clip as the painter it stands in for does: it replays the clips the layer
// painter set, which it notes while they hold. Only a painter the layer painter knows the clips of
// (begun without a clip, every clip since noted) is shared out.
namespace layers::LayerPainter {

// While it lives, the clips of this painter are known: it had none when this began.
class KnownClips {
public:
    explicit KnownClips(QPainter& p);
    ~KnownClips();
    KnownClips(const KnownClips&) = delete;
    KnownClips& operator=(const KnownClips&) = delete;

private:
    QPainter* painter_ = nullptr;
};

// A clip set on the painter, and noted while it lives. Ends with the painter's restore that undoes
// it (the object is reset or goes out of scope right after).
class NotedClip {
public:
    // The path, as the painter's transform places it now.
    NotedClip(QPainter& p, const QPainterPath& path, Qt::ClipOperation op = Qt::IntersectClip);
    // Whole device pixels (the painter's transform is set aside for it).
    NotedClip(QPainter& p, const QRect& devicePixels, Qt::ClipOperation op = Qt::IntersectClip);
    NotedClip(QPainter& p, const QRegion& devicePixels, Qt::ClipOperation op = Qt::IntersectClip);
    // A rectangle in the painter's coordinates.
    NotedClip(QPainter& p, const QRectF& rect, Qt::ClipOperation op = Qt::IntersectClip);
    ~NotedClip();
    NotedClip(const NotedClip&) = delete;
    NotedClip& operator=(const NotedClip&) = delete;

private:
    QPainter* painter_ = nullptr;
    bool noted_ = false;
};

// Draws with draw once for every strip of the device pixels area (rows of at least a few hundred
// thousand pixels), each on a painter set up as p is now; false, having drawn nothing, when p is
// not one to share out (not on a picture, clips not known, on the work queue itself, or too small
// an area), and the caller draws on p itself.
// With pieces (device pixels), each strip draws once for every piece that reaches it, clipped to
// the piece.
bool inStrips(QPainter& p, const QRect& area, const std::function<void(QPainter&)>& draw,
              const std::vector<QRect>& pieces = {});

// Draws with draw once for every band of rows of the device pixels area, each on a painter of its
// own set up as p is now and clipped to its band, at the same time on the work queue: draw gets the
// painter, where its pixels lie in p's (the band's first pixel), p's whole device and the band, both
// in the band painter's pixels. False, having drawn nothing, when p is not one to share out or the
// area is too small.
bool inBands(QPainter& p, const QRect& area,
             const std::function<void(QPainter&, const QPoint&, const QRect&, const QRect&)>& draw);

// A copy of the path that shares nothing with it. A painter keeps what it makes of a path inside
// the path, made on first use without a lock, so painters on several threads (the strips) must
// each draw or clip with a path of their own.
QPainterPath ownCopy(const QPainterPath& path);

// Draws with draw(painter, i) once for every one of the device pixels areas, each on a painter
// of its own set up as p is now and clipped to its area, at the same time on the work queue; false,
// having drawn nothing, when p is not one to share out or the areas overlap (then the caller draws
// them in turn). What is drawn for an area must not reach out of it.
bool inPlaces(QPainter& p, const std::vector<QRect>& areas, const std::function<void(QPainter&, size_t)>& draw);

// Tests: whether steps are shared out in strips and places (on by default).
void setStripsUsed(bool used);
// How many steps were drawn in strips, and how many sets of places, so far.
int stepsInStrips();
int stepsInPlaces();
// How many renders were drawn in bands so far.
int stepsInBands();

} // namespace layers::LayerPainter
