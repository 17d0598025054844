/*
 * Runs a screen capture through the external capture tool and turns the outcome into an image for
 * the caller. interactive() picks a fresh output path, builds the arguments and launches the tool;
 * while it runs, its text output updates the remembered area and window in the shared State. On
 * exit the file is loaded, passed through applyMode and handed over by finishLater. One capture
 * runs at a time, guarded by State::interactiveRunning. The area is taken from the text output or,
 * failing that, from an extended attribute of the file.
 */
#include "capture/CaptureFolder.h"
#include "platform/xattr/Xattr.h"
#include "capture/Capturer.h"
#include "capture/CapturerState.h"
#include "foundation/Clock.h"
#include "foundation/Telemetry.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/capturetool/PropertyList.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace Capturer {

namespace {

const QString interactivePlace = QStringLiteral("interactive(mode:windowOnly:repeatArea:dontRememberArea:asyncMode:)");

QPointF centreOf(const QRectF& r)
{
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

} // namespace

QStringList toolArguments(WindowMode mode, bool windowOnly, const QString& outputPath)
{
    QStringList args {QStringLiteral("-x"), windowOnly ? QStringLiteral("-w") : QStringLiteral("-i")};
    if (mode == WindowMode::trimmed)
        args << QStringLiteral("-o");
    args << outputPath;
    return args;
}

// Fractions are cut toward zero, so the area (10.9, 20, 200.5, 100) becomes "-R10,20,200,100". The
// window mode has no influence on these arguments.
QStringList repeatArguments(const QRectF& area, const QString& outputPath)
{
    auto t = [](double v) { return QString::number(qint64(std::trunc(v))); };
    return {QStringLiteral("-x"),
            QStringLiteral("-R") + t(area.x()) + ',' + t(area.y()) + ',' + t(area.width()) + ',' + t(area.height()),
            outputPath};
}

namespace {

const QRegularExpression& rectPattern()
{
    // The check is loose: "(1.2.3, 4, 5, 6)" matches too, and only the number conversion in
    // rectInToolOutput turns it down.
    static const QRegularExpression pattern(QStringLiteral("\\(([0-9\\-\\. ]+\\,){3}[0-9\\-\\. ]+\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

std::optional<QRectF> rectInToolOutput(const QString& text)
{
    const QRegularExpressionMatch m = rectPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString found = m.captured(0);
    found.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    const QStringList pieces = found.split(QLatin1Char(','));
    double v[4];
    bool all = pieces.size() == 4;
    // The flag is also the loop guard, so conversion stops at the first bad piece and v is read
    // only once all four values are set.
    for (int i = 0; all && i < 4; ++i)
        v[i] = pieces[i].trimmed().toDouble(&all);
    if (!all)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

void readCaptureOutput(const QByteArray& chunk, bool dontRememberArea)
{
    // An empty chunk counts as the end of the output.
    if (chunk.isEmpty()) {
        endOfCaptureOutput(dontRememberArea);
        return;
    }
    State& s = state();
    QString text;
    {
        // Each chunk is decoded on its own; one that is not valid UTF-8 is dropped before any
        // state changes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(chunk);
        if (utf8.hasError())
            return;
    }
    static const QRegularExpression windowPattern(QStringLiteral("capture window.+0x([0-9a-f]+)"));
    // A rectangle replaces the remembered area and text without one clears it, while text that
    // fits the pattern but does not convert leaves it alone. The window under the centre is looked
    // up even when the area is not to be remembered.
    if (const std::optional<QRectF> r = rectInToolOutput(text)) {
        if (!dontRememberArea)
            s.lastArea = *r;
        rememberWindowAt(centreOf(*r));
    } else if (!dontRememberArea && !rectPattern().match(text).hasMatch()) {
        s.lastArea.reset();
    }
    const QRegularExpressionMatch w = windowPattern.match(text);
    if (w.hasMatch() && !w.captured(1).isEmpty()) {
        bool ok = false;
        const qulonglong number = w.captured(1).toULongLong(&ok, 16);
        // The range check keeps the cast from cutting off high bits; "0x1a2b" gives window 6699.
        if (ok && number <= 0xFFFFFFFFull)
            rememberWindow(quint32(number));
    }
}

// Clears the area even if an earlier chunk had set it. When this runs before the exit handler,
// that handler finds no area and reads it from the file's attribute.
void endOfCaptureOutput(bool dontRememberArea)
{
    if (!dontRememberArea)
        state().lastArea.reset();
}

// A missing file gives an empty rectangle without a report, whereas an attribute that cannot be
// read or parsed is reported and gives no value. Callers must tell the two apart.
std::optional<QRectF> getXattrRect(const QString& path)
{
    const QString place = QStringLiteral("getXattrRect(url:)");
    if (!QFileInfo::exists(path))
        return QRectF();
    const auto bytes = platform::xattr::read(path, platform::CaptureTool::rectAttribute());
    if (!bytes) {
        Telemetry::shared().oops(place, QStringLiteral("getXattrRect() failed (1)"));
        return std::nullopt;
    }
    const auto plist = platform::PropertyList::parse(*bytes);
    if (!plist) {
        Telemetry::shared().oops(place, QStringLiteral("getXattrRect() failed (2)"));
        return std::nullopt;
    }
    // Every item must be a finite number, including those past the fourth, though only the first
    // four are used.
    bool numbers = plist->kind == platform::PropertyList::Value::Kind::Array && plist->items.size() >= 4;
    for (size_t i = 0; numbers && i < plist->items.size(); ++i)
        numbers = plist->items[i].kind == platform::PropertyList::Value::Kind::Number
                  && std::isfinite(plist->items[i].number);
    if (!numbers) {
        Telemetry::shared().oops(place, QStringLiteral("getXattrRect() failed (3)"));
        return std::nullopt;
    }
    const auto& n = plist->items;
    return QRectF(n[0].number, n[1].number, n[2].number, n[3].number);
}

void deleteTempImage(const QString& path)
{
    QFileInfo info(path);
    // exists() follows links, so a dangling link needs the second test to be removed as well.
    if (!info.exists() && !info.isSymLink())
        return;
    if (!QFile::remove(path))
        Telemetry::shared().oops(interactivePlace, QStringLiteral("Can't delete temp image file (2)"));
}

bool interactiveRunning()
{
    return state().interactiveRunning;
}

void interactive(WindowMode mode, bool windowOnly, bool repeatArea, bool dontRememberArea, ImageCallback completion)
{
    State& s = state();
    // A second call while one runs still gets its completion, with a null image, and leaves the
    // remembered window untouched.
    if (s.interactiveRunning) {
        finishLater(std::move(completion), {});
        return;
    }
    s.lastWindowApp.clear();
    s.lastWindowTitle.clear();

    QString why;
    const std::optional<QString> folder = CaptureFolder::ensure(&why);
    if (!folder) {
        Telemetry::shared().oops(interactivePlace, QStringLiteral("Can't create temp directory"));
        notice(QStringLiteral("Area capture failed"), QStringLiteral("Failed to create temporary directory"));
        finishLater(std::move(completion), {});
        return;
    }
    // A name of its own: the tool refuses to write over anything already there.
    QString output;
    // Each try moves the time by one millisecond to get another name. The link test catches
    // dangling links, which exists() reports as absent.
    for (qint64 k = 0; k < 1000; ++k) {
        output = *folder + QLatin1Char('/') + CaptureFolder::outputName(Clock::nowMs() + double(k));
        if (!QFileInfo::exists(output) && !QFileInfo(output).isSymLink())
            break;
    }

    QStringList args = toolArguments(mode, windowOnly, output);
    // With no remembered area the notice is shown and the launch goes on with the interactive
    // arguments built above.
    if (repeatArea) {
        if (s.lastArea) {
            args = repeatArguments(*s.lastArea, output);
            rememberWindowAt(QPointF(s.lastArea->x() + s.lastArea->width() / 2,
                                     s.lastArea->y() + s.lastArea->height() / 2));
        } else {
            notice(QStringLiteral("No area to repeat"),
                   QStringLiteral("Repeat Area Capture takes a screenshot of the previously captured area. You need "
                                  "to perform the area capture first."));
        }
    }

    // Set before the launch, so the flag is already up if a handler runs early; the exit handler
    // is what lowers it.
    s.interactiveRunning = true;
    platform::CaptureTool::Handlers h;
    h.data = [dontRememberArea](const QByteArray& chunk) { readCaptureOutput(chunk, dontRememberArea); };
    h.endOfOutput = [dontRememberArea] { endOfCaptureOutput(dontRememberArea); };
    // The lambda is mutable because it moves the completion out, which limits it to a single run.
    // The flag is lowered first, so the completion can start another capture.
    h.exited = [mode, dontRememberArea, output, completion = std::move(completion)]() mutable {
        State& st = state();
        st.interactiveRunning = false;
        QFileInfo info(output);
        // No regular output, as after a cancelled capture, ends in a null image; a link at that
        // path is not followed.
        if (!info.exists() || info.isSymLink()) {
            finishLater(std::move(completion), {});
            return;
        }
        if (!dontRememberArea && !st.lastArea) {
            if (auto r = getXattrRect(output)) {
                st.lastArea = *r;
                rememberWindowAt(QPointF(r->x() + r->width() / 2, r->y() + r->height() / 2));
            }
        }
        QImage img = loadImage(output);
        // Scheduled after loading and before the null check, so the file is removed even when it
        // could not be read as an image.
        Clock::schedule(1.0, qApp, [output] { deleteTempImage(output); });
        if (img.isNull()) {
            finishLater(std::move(completion), {});
            return;
        }
        finishLater(std::move(completion), applyMode(img, mode, false));
    };
    platform::captureTool().launch(args, std::move(h));
}

} // namespace Capturer
