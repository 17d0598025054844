#pragma once

// Template members of Layer.
#include "platform/layers/Transaction.h"

namespace layers {

template <typename T> void Layer::change(const char* keyPath, T& field, const T& value)
{
    if (field == value)
        return;
    // Only layers that are on show animate: a layer being built takes its values at once.
    const bool shown = superlayer_ != nullptr || changeHandler_;
    if (shown && !Transaction::disableActions() && Transaction::animationDuration() > 0) {
        const AnimValue from = presented(QString::fromLatin1(keyPath));
        addImplicit(QString::fromLatin1(keyPath), from, AnimValue(value));
    }
    field = value;
    setNeedsDisplay();
}

template <typename T> T Layer::presentedAs(const char* keyPath, const T& model) const
{
    if (animations_.empty())
        return model;
    const AnimValue v = presented(QString::fromLatin1(keyPath));
    if (const T* t = std::get_if<T>(&v))
        return *t;
    return model;
}

} // namespace layers
