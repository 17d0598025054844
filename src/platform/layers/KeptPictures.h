#pragma once

#include "platform/layers/Layer.h"

#include <QImage>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

// Shadows and group pictures kept from one drawing for the next, and what they depend on.
namespace layers::LayerPainter {

// What a plain layer's blurred shadow is made of: the layer's look and where it lies in the picture
// the shadow is drawn from.
struct ShadowKey {
    QSize region;
    QTransform inRegion;
    double radius = 0;
    int k = 1;
    QRgb tint = 0;
    QRectF bounds;
    double cornerRadius = 0;
    QRgb background = 0;
    double border = 0;
    QRgb borderColor = 0;
    // The pixels left out of the blur, as the layer hides them.
    QRect unneeded;
    bool operator==(const ShadowKey&) const = default;
};

// What a group of plain layers draws into its picture before its mask: where the picture lies and
// how it is drawn, and the look and place of every sublayer in it.
struct GroupKey {
    QRect region;
    QPoint origin;
    QRect hidden;
    int hints = 0;
    std::vector<ShadowKey> sublayers;
    std::vector<double> shadows;
    bool operator==(const GroupKey&) const = default;
};

// Kept pictures, the oldest first, within a count and a memory budget: a slider that moves
// through new values only ever costs the budget, and a picture too large for it is not kept.
// Whether pictures are kept at all (tests turn it off for a reference).
bool& picturesKept();

template <typename Key>
class KeptPictures {
public:
    KeptPictures(size_t count, qsizetype budget)
        : count_(count)
        , budget_(budget)
    {
    }
    const QImage* find(const Key& key) const
    {
        if (!picturesKept())
            return nullptr;
        auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
        return hit == entries_.end() ? nullptr : &hit->second;
    }
    void keep(Key key, const QImage& picture)
    {
        const qsizetype bytes = picture.sizeInBytes();
        if (bytes > budget_ || !picturesKept())
            return;
        while (!entries_.empty() && (entries_.size() >= count_ || bytes_ + bytes > budget_)) {
            bytes_ -= entries_.front().second.sizeInBytes();
            entries_.erase(entries_.begin());
        }
        entries_.emplace_back(std::move(key), picture);
        bytes_ += bytes;
    }
    void clear()
    {
        entries_.clear();
        bytes_ = 0;
    }

private:
    size_t count_;
    qsizetype budget_;
    qsizetype bytes_ = 0;
    std::vector<std::pair<Key, QImage>> entries_;
};

// This thread's kept shadows and group pictures.
KeptPictures<ShadowKey>& shadowCache();
KeptPictures<GroupKey>& groupCache();

// The key of a layer that draws only its background and border; none for any other.
std::optional<ShadowKey> plainShadowKey(const Layer& layer, QSize region, const QTransform& inRegion, double radius, int k,
                                        const QColor& tint);

// The key of a group that draws only plain layers (its own background and border, and sublayers
// with backgrounds, borders and shadows but nothing inside them); none for any other.
std::optional<GroupKey> plainGroupKey(const Layer& layer, const QRect& region, const QTransform& inRegion, QPoint origin,
                                      const QRect& hidden, int hints);

} // namespace layers::LayerPainter
