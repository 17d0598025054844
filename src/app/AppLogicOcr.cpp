/*
 * Turns a picture into text on the clipboard and reports the outcome. instantOCR has the user
 * select a screen area, while ocrSelection takes its picture from preCrop; both start the
 * stopwatch and pass the picture to recognizeLater, which ends in ocrResult or ocrFailed.
 * ocrResult keeps the recognized text in lastOCROriginal, and the notification's button uses it to
 * switch between the versions with and without line breaks.
 */
#include "app/AppLogic.h"

#include "canvas/Framer.h"
#include "capture/Capturer.h"
#include "capture/TextRecognition.h"
#include "editor/CropTool.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

const QString kStopwatch = QStringLiteral("OCR");

// Characters as the user sees them (grapheme clusters), so that a cut never splits one.
qsizetype characterCount(const QString& text)
{
    // Counting QChars would overstate the length: a letter with a combining accent is two of them
    // but one character here.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() gives -1 past the end, which stops the loop; empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The text up to its n-th character (grapheme cluster).
QString firstCharacters(const QString& text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // Text shorter than n characters is returned whole.
        if (next < 0)
            break;
        position = next;
    }
    return text.left(position);
}

QString withoutBreaks(const QString& text)
{
    // A run of newlines becomes one space: "a\n\nb" turns into "a b". The positions of the breaks
    // are lost, so they can come back only from lastOCROriginal.
    static const QRegularExpression breaks(QStringLiteral("\n+"));
    QString out = text;
    return out.replace(breaks, QStringLiteral(" "));
}

void putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The notification rule with a duration of the caller's for the card.
void notifyOutcome(const QString& title, const QString& text, std::optional<QColor> color,
                   std::optional<QString> button, std::optional<double> duration)
{
    // The duration reaches only the "custom" card; notify() is called without one.
    const QString type = Settings::shared().getString(QStringLiteral("notificationType"), QStringLiteral("custom"));
    if (type == QLatin1String("custom"))
        Notifier::shared().showNotification(title, text, color, button, false, duration);
    else
        Notifier::shared().notify(title, text, color, button);
}

void recognizeLater(const QImage& picture)
{
    TextRecognition::recognize(
        picture, [](const QString& text) { AppLogic::shared().ocrResult(text, [] {}); },
        [](const QString& reason) { AppLogic::shared().ocrFailed(reason); });
}

} // namespace

void AppLogic::instantOCR(const QString& method)
{
    Telemetry& telemetry = Telemetry::shared();
    // Checked before the stopwatch and the selector start, so a missing permission ends in the
    // alert and no capture is attempted.
    if (!Capturer::hasScreenRecordingPermission()) {
        show();
        Notifier::shared().alert(
            QStringLiteral("Glimra needs the screen recording permission to perform OCR"),
            QStringLiteral("Go to Settings → Privacy & Security → Screen Recording, and check the checkbox next to the "
                           "Glimra app."));
        telemetry.track(QStringLiteral("alert"), {{"message", "Glimra needs permission to record the screen"}});
        return;
    }
    // Starts before the user selects the area, so the time that ocrResult reports includes the
    // selecting as well as the recognition.
    Stopwatch::start(kStopwatch);
    // The area stays out of the repeat-area record; the own selector is never used here.
    Capturer::interactive(WindowMode::solid, false, false, true, [method](QImage picture) {
        // A null picture is treated as a selection that wasn't made. The old notification action
        // is cleared so that this notice doesn't carry it.
        if (picture.isNull()) {
            Telemetry::shared().oops(QStringLiteral("instantOCR(method:)"),
                                     QStringLiteral("Failed to get screenshot image"));
            Notifier::shared().notificationAction = nullptr;
            Notifier::shared().notify(
                QStringLiteral("You didn't select the area"),
                QStringLiteral("Activate the feature once again, and select the area containing the text or QR code."));
            return;
        }
        Telemetry::shared().setPreset(QStringLiteral("ocr"), {{"method", method.toStdString()}});
        // Recognition takes a while: it runs on the work queue so that the interface keeps
        // answering, and the text comes back on the main thread.
        recognizeLater(picture);
    });
}

void AppLogic::ocrSelection()
{
    Stopwatch::start(kStopwatch);
    const std::optional<QImage> picture = preCrop(std::nullopt);
    // Without a picture the command ends quietly and the window stays as it is.
    if (!picture)
        return;
    hide();
    // Either side over its limit is enough to refuse; a picture exactly at the limit passes.
    if (picture->height() > kOcrMaxHeight || picture->width() > kOcrMaxWidth) {
        Notifier::shared().alert(QStringLiteral("Area is too large"), QStringLiteral("Select a smaller area and try again"));
        Telemetry::shared().track(QStringLiteral("alert"), {{"message", "OCR: Area is too large"}});
        return;
    }
    recognizeLater(*picture);
}

void AppLogic::ocrResult(const QString& text, const std::function<void()>& onReady)
{
    Telemetry::shared().track(QStringLiteral("ocr"), {{"timer", Stopwatch::elapsedText(kStopwatch).toStdString()},
                                                      {"length", qint64(characterCount(text))}});
    // Text of only spaces and newlines counts as nothing found. Returning here leaves the
    // clipboard and lastOCROriginal with their previous contents, and onReady isn't called.
    if (text.trimmed().isEmpty()) {
        Notifier::shared().showNotification(QStringLiteral("No text detected"),
                                            QStringLiteral("Selected area seems to be empty"), std::nullopt,
                                            std::nullopt, true, 5.0);
        QApplication::beep();
        return;
    }
    if (onReady)
        onReady();
    // Stored with its breaks before anything is copied, because the button set up by copyOCRText
    // reads it later.
    lastOCROriginal = text;
    if (!Settings::shared().getBool(QStringLiteral("ocrRemoveBreaks"), false))
        copyOCRText(text, true);
    else
        copyOCRText(withoutBreaks(text), false);
}

void AppLogic::ocrFailed(const QString& reason)
{
    // Shown whatever "notificationType" says, as the empty result is: the command gave nothing.
    QString why = reason.trimmed();
    // The fallback also guarantees that why[0] below has a character to work on.
    if (why.isEmpty())
        why = QStringLiteral("The text recognition engine gave no reason");
    why[0] = why[0].toUpper();
    Notifier::shared().notificationAction = nullptr;
    Notifier::shared().showNotification(QStringLiteral("Text recognition failed"), why, std::nullopt, std::nullopt,
                                        true, 5.0);
    QApplication::beep();
}

// Shortens only the text shown in the notification; the clipboard gets all of it. Each newline
// becomes its own space, unlike in withoutBreaks.
QString AppLogic::ocrPreview(const QString& text)
{
    QString preview = text;
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // 120 characters stay whole, while 121 are cut to 107 plus three dots, 110 in all.
    if (characterCount(preview) > 120)
        preview = firstCharacters(preview, 107) + QStringLiteral("...");
    return preview;
}

// withBreaks describes the text passed in and doesn't change it; it selects the title and the
// opposite action for the button. The user can therefore switch back and forth, each press copying
// anew and showing the other button.
void AppLogic::copyOCRText(const QString& text, bool withBreaks)
{
    putOnClipboard(text);
    Notifier& notifier = Notifier::shared();
    QString title, button;
    if (withBreaks) {
        notifier.notificationAction = [] { AppLogic::shared().cutOCRBreaks(); };
        title = QStringLiteral("Text copied to the clipboard");
        button = QStringLiteral("Cut Breaks");
    } else {
        notifier.notificationAction = [] { AppLogic::shared().addOCRBreaks(); };
        title = QStringLiteral("Text without line breaks copied");
        button = QStringLiteral("Add Breaks");
    }
    notifyOutcome(title, ocrPreview(text), std::nullopt, button, 5.0);
}

void AppLogic::cutOCRBreaks()
{
    // Works from the stored original, not from the clipboard, which may hold something else by
    // now.
    copyOCRText(withoutBreaks(lastOCROriginal), false);
}

void AppLogic::addOCRBreaks()
{
    copyOCRText(lastOCROriginal, true);
}

// Empty text is ignored entirely: the clipboard is kept and the window stays open. Otherwise the
// window is hidden, and the notification's button brings it back.
void AppLogic::copyText(const QString& text, const QString& title, const QString& subtitle, std::optional<QColor> color)
{
    if (text.isEmpty())
        return;
    putOnClipboard(text);
    hide();
    Notifier::shared().notificationAction = [] { AppLogic::shared().show(); };
    notifyOutcome(title, subtitle, color, QStringLiteral("Show Glimra"), std::nullopt);
}
