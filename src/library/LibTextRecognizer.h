#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

// What the library's analysis needs of text recognition: an image in, its lines out, within a
// deadline. The outcomes differ in what the record keeps: lines (possibly none) and a timeout are
// final, a failure leaves the record's text as it was so that a later scan tries again.
class LibTextRecognizer {
public:
    struct Outcome {
        enum class Kind { Lines, TimedOut, Failed };
        Kind kind = Kind::Failed;
        QStringList lines;
        QString error; // for Failed: the recogniser's own description
    };

    virtual ~LibTextRecognizer() = default;
    // languages: recognition languages in order; empty for the recogniser's own default.
    // minimumTextHeight: the smallest text to read, as a fraction of the image height.
    virtual Outcome recognize(const QImage& image, const QStringList& languages, double minimumTextHeight,
                              double deadlineSeconds) = 0;

    // The recogniser the library uses (the program's recognition engine unless another is
    // installed; nullptr restores it).
    static std::shared_ptr<LibTextRecognizer> current();
    static void install(std::shared_ptr<LibTextRecognizer> recognizer);
};
