#pragma once

#include <QString>

#include <optional>

// How the pane's sliders show configuration values and turn positions back into them.
namespace BackdropSliders {

double paddingPosition(double padding);
double paddingValue(double position);
double shadowPosition(double intensity);
double shadowValue(double position);
// Nothing for the automatic inset (shown at the slider's minimum).
std::optional<double> insetPosition(double inset);
// Nothing when the slider at 0 would leave an automatic inset alone.
std::optional<double> insetValue(double position, double currentInset);
double radiusPosition(double radius);
double radiusValue(double position);
double blurPosition(double blur);
double blurValue(double position);

// The text an aspect pop-up shows once a preset is chosen ("•••" for none).
QString aspectLabel(const QString& text);

} // namespace BackdropSliders
