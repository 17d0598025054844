/*
 * Passes an image to the recognition engine and translates its answer into the library's outcome:
 * lines of text, a timeout or a failure. The call blocks until the engine returns, and the time it
 * took decides between the two kinds of failure.
 */
#include "library/VisionTextRecognizer.h"

#include "platform/vision/VisionEngine.h"

#include <QElapsedTimer>

#include <cmath>

LibTextRecognizer::Outcome VisionTextRecognizer::recognize(const QImage& image, const QStringList& languages,
                                                           double minimumTextHeight, double deadlineSeconds)
{
    platform::vision::TextRequest request;
    request.languages = languages;
    request.level = platform::vision::RecognitionLevel::Accurate;
    request.minimumTextHeight = minimumTextHeight;
    // The engine takes whole milliseconds: 2.5 seconds become 2500.
    request.deadlineMs = static_cast<int>(std::lround(deadlineSeconds * 1000.0));

    QElapsedTimer timer;
    timer.start();
    const auto result = platform::vision::engine().recognizeText(image, request);
    Outcome outcome;
    // The engine's error text is kept for both kinds.
    if (!result.ok) {
        // The engine stops at the deadline and fails; running out of time is its own outcome.
        outcome.kind = timer.elapsed() >= request.deadlineMs ? Outcome::Kind::TimedOut : Outcome::Kind::Failed;
        outcome.error = result.error;
        return outcome;
    }
    outcome.kind = Outcome::Kind::Lines;
    // Observations without text are skipped, so a successful outcome can hold no lines at all.
    for (const auto& observation : result.observations)
        if (observation.text)
            outcome.lines << *observation.text;
    return outcome;
}
