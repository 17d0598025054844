#pragma once

#include "platform/layers/Animation.h"

#include <functional>

namespace layers {

// Groups layer changes: while actions are enabled, a change of an animatable property
// moves there over the transaction's duration; with actions disabled it takes effect at once.
// Outside any explicit transaction the implicit one applies (actions on, 0.25 s).
namespace Transaction {

void begin();
void commit();
void setDisableActions(bool disable);
bool disableActions();
void setAnimationDuration(double seconds);
double animationDuration();
void setTimingFunction(const TimingFunction& timing);
TimingFunction timingFunction();
// Runs when the animations started in this transaction have finished.
void setCompletionBlock(std::function<void()> block);

// begin() on construction, commit() on destruction.
struct Scope {
    explicit Scope(bool disableActions = true, double duration = 0.25)
    {
        begin();
        setDisableActions(disableActions);
        setAnimationDuration(duration);
    }
    ~Scope() { commit(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Implicit animations can be turned off for the whole process (tests of final states).
void setImplicitAnimationsEnabled(bool enabled);

// The longest end time of the animations created in the current transaction (internal).
void noteAnimationEnd(double endTime);

} // namespace Transaction

} // namespace layers
