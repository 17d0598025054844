#pragma once

class QWidget;

namespace platform {

// How the program presents itself: a regular application with windows in the task switcher, or
// an accessory that lives in the tray. Linux has no dock to switch, so the policy is recorded
// for the callers that ask, and activation raises and focuses the program's window.
class ActivationPolicy {
public:
    enum class Policy { Regular, Accessory, Prohibited };

    static ActivationPolicy& shared();
    // Back to the start state (tests).
    static void resetShared();

    Policy policy() const { return policy_; }
    void setPolicy(Policy policy) { policy_ = policy; }

    // Brings the program to the front: its active window, else its topmost visible normal window.
    void activate(bool ignoringOtherApps);
    // Raises and focuses one window.
    static void activateWindow(QWidget* window);
    int activations() const { return activations_; }

private:
    ActivationPolicy() = default;
    Policy policy_ = Policy::Accessory;
    int activations_ = 0;
};

} // namespace platform
