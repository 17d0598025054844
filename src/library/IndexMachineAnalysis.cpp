// The analysis of one library file: size, recognised text, domains, colours and capture time.
#include "library/IndexMachine.h"

#include "capture/ColorMagic.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "library/LibTextRecognizer.h"
#include "library/ScreenLib.h"
#include "library/VisionTextRecognizer.h"
#include "platform/files/KeptFiles.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <climits>
#include <mutex>
#include <cmath>


namespace {

QRegularExpression caseless(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

std::optional<QString> firstCaptureGroup(const QString& text, const QRegularExpression& re)
{
    const auto match = re.match(text);
    if (!match.hasMatch() || re.captureCount() < 1 || !match.hasCaptured(1))
        return std::nullopt;
    return match.captured(1);
}

// The capture metadata's device-pixel ratio, written back as a decimal with a fraction.
QString dprText(const QString& value)
{
    const QByteArray bytes = value.trimmed().toLatin1();
    double number = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), number);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()
        || !std::isfinite(number))
        number = 0;
    return QString::fromStdString(nlohmann::json(number).dump());
}

bool isInsideLibrary(const QString& url, ScreenLib* lib)
{
    const QFileInfo info(url);
    return GrabData::isSafeFileName(info.fileName())
        && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(lib->folder());
}

// The largest picture the program itself writes: a scrolling capture as tall as its height
// limit (and one more shot) and as wide as a display.
constexpr qint64 kWidestCapture = 8192;
constexpr qint64 kScrollingLimitDefault = 20000;
constexpr qint64 kScrollingLimitMax = 400000;

qint64 largestCapturePixels()
{
    const qint64 limit = std::clamp<qint64>(
        Settings::shared().getInt(QStringLiteral("scrollingMax"), kScrollingLimitDefault), kScrollingLimitDefault,
        kScrollingLimitMax);
    return (limit + kWidestCapture) * kWidestCapture;
}

// Decodes a library picture. The size is read from the header first: a picture larger than
// any capture is refused before anything is allocated, and one that fits may take what it needs
// (16 bits a channel at most), past the readers' default allocation limit. That limit is one for
// every reader of the program, so it is only ever raised here: lowered to a small picture's
// needs, it kept every other part of the program from opening a large picture.
QImage readLibraryImage(QIODevice* device)
{
    QImageReader reader(device);
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 pixels = qint64(size.width()) * qint64(size.height());
        if (size.isEmpty() || pixels > largestCapturePixels())
            return {};
        const qint64 megabytes = pixels * 8 / (1024 * 1024) + 1;
        static std::mutex limitLock;
        std::lock_guard guard(limitLock);
        const int limit = QImageReader::allocationLimit();
        if (limit > 0 && megabytes > limit)
            QImageReader::setAllocationLimit(int(std::min<qint64>(megabytes, INT_MAX)));
    }
    return reader.read();
}

std::mutex& recognizerMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<LibTextRecognizer>& recognizerSlot()
{
    static std::shared_ptr<LibTextRecognizer> slot = std::make_shared<VisionTextRecognizer>();
    return slot;
}

} // namespace

double IndexMachine::ocrDeadline()
{
    return 100.0;
}

void IndexMachine::indexFile(const QString& url, const Dict& dict)
{
    if (!Settings::shared().getBool(QStringLiteral("libEnabled"), false))
        return;
    if (!lib_->loaded()) {
        Telemetry::shared().oops("indexFile(_:dict:)", "!!! scaning before load complete, not cool");
        return;
    }
    if (!isInsideLibrary(url, lib_)) {
        Telemetry::shared().oops("indexFile(_:dict:)", "File is not inside the library folder");
        return;
    }
    auto rec = std::make_shared<GrabData>();
    for (const char* key : {"app", "window", "mode", "labels", "objects"})
        if (auto it = dict.find(QString::fromLatin1(key)); it != dict.end())
            rec->content[it->first] = it->second;
    if (auto it = dict.find(QStringLiteral("dpr")); it != dict.end())
        rec->content[QStringLiteral("dpr")] = dprText(it->second);
    if (auto it = dict.find(QStringLiteral("timestamp")); it != dict.end())
        rec->setTs(GrabData::parseInt(it->second));
    else
        rec->setTs(dateFromFilename(url));
    analyzeFile(url, rec, false);
}

void IndexMachine::reindexFile(const QString& url)
{
    if (!Settings::shared().getBool(QStringLiteral("libEnabled"), false))
        return;
    if (!lib_->loaded()) {
        Telemetry::shared().oops("reindexFile(_:)", "!!! reindexing before load complete, not cool");
        return;
    }
    auto stored = lib_->record(QFileInfo(url).fileName());
    if (!stored) {
        Telemetry::shared().oops("reindexFile(_:)", "Reindexing file without a record");
        return;
    }
    std::shared_ptr<GrabData> copy;
    {
        std::lock_guard lock(lib_->recLock);
        const auto fileURL = stored->fileURL();
        if (!fileURL || QDir::cleanPath(*fileURL) != QDir::cleanPath(QFileInfo(url).absoluteFilePath())) {
            copy.reset();
        } else {
            // The analysis fills a copy, which the library merges under its lock: readers of the
            // stored record never see it half written.
            copy = std::make_shared<GrabData>(stored->content);
        }
    }
    if (!copy) {
        Telemetry::shared().oops("reindexFile(_:)", "Reindexing file, url doesn't match (different folder?)");
        return;
    }
    auto keep = lib_->shared_from_this();
    QThreadPool::globalInstance()->start([this, keep, url, copy] { analyzeFile(url, copy, true); });
}

void IndexMachine::analyzeFile(const QString& url, const std::shared_ptr<GrabData>& rec, bool forced)
{
    qint64 fileSize = 0;
    // A regular file of the library only: a FIFO or a device would block its reader, a link may
    // lead out of the folder.
    const auto file = platform::files::openRegular(url, false, nullptr, &fileSize);
    QImage image = file ? readLibraryImage(file.get()) : QImage();
    if (image.isNull()) {
        Telemetry::shared().oops("analyzeFile(_:rec:forced:)", "Image Reading Error");
        return;
    }
    const QFileInfo info(url);
    rec->content[QStringLiteral("bytes")] = QString::number(fileSize);

    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        Telemetry::shared().oops("analyzeFile(_:rec:forced:)", "Image Source Reading Error");
        return;
    }
    rec->content[QStringLiteral("filename")] = info.fileName();
    rec->content[QStringLiteral("width")] = QString::number(image.width());
    rec->content[QStringLiteral("height")] = QString::number(image.height());

    const QString stamp = QString::number(QRandomGenerator::global()->bounded(1000000, 10000000));
    const bool allowOCR = Settings::shared().getBool(QStringLiteral("libAllowOCR"), true);
    if ((rec->value(QStringLiteral("ocr")).isEmpty() || forced) && allowOCR) {
        Stopwatch::start("OCR " + stamp);
        const auto text = ocrText(image);
        // A failed recognition reads as no text, so that the file counts as analysed and is not
        // queued again by every scan; a text found earlier is kept rather than wiped by it.
        if (text || rec->value(QStringLiteral("ocr")).isEmpty()) {
            const QString found = text.value_or(QStringLiteral("~"));
            rec->content[QStringLiteral("ocr")] = found;
            rec->content[QStringLiteral("domains")] = domainList(found);
        }
        Stopwatch::print("OCR " + stamp);
    }
    if (rec->colors().isEmpty() || forced) {
        Stopwatch::start("Colors " + stamp);
        rec->content[QStringLiteral("colors")] = paletteColors(image).join(',');
        Stopwatch::print("Colors " + stamp);
    }
    Stopwatch::start("Avg Color " + stamp);
    const QColor avg = getAvgColor(image);
    rec->content[QStringLiteral("basecolor")] = ColorMagic::cg2hex(avg);
    Stopwatch::print("Avg Color " + stamp);
    rec->refreshLibObject();
    lib_->add(rec);
}

QStringList IndexMachine::ocrLanguages(const QString& primary)
{
    if (primary == QLatin1String("en-US"))
        return {};
    if (primary.contains(QLatin1String("zh")))
        return {"zh-Hans", "zh-Hant", "en-US"};
    if (primary.contains(QLatin1String("yue")))
        return {"yue-Hans", "yue-Hant", "en-US"};
    return {primary, "en-US"};
}

std::optional<QString> IndexMachine::ocrText(const QImage& image)
{
    if (image.width() < 4 || image.height() < 4)
        return QStringLiteral("~");
    auto recognizer = LibTextRecognizer::current();
    if (!recognizer) {
        Telemetry::shared().oops("ocr(cgImage:onReady:)", "Unable to perform the OCR requests: no text recognition.");
        return std::nullopt;
    }
    const QStringList languages =
        ocrLanguages(Settings::shared().getString(QStringLiteral("primaryOCRLang"), QStringLiteral("en-US")));
    const auto outcome = recognizer->recognize(image, languages, 11.0 / image.height(), ocrDeadline());
    switch (outcome.kind) {
    case LibTextRecognizer::Outcome::Kind::Failed:
        Telemetry::shared().oops("ocr(cgImage:onReady:)",
                                 "Unable to perform the OCR requests: " + outcome.error + ".");
        return std::nullopt;
    case LibTextRecognizer::Outcome::Kind::TimedOut:
        return QStringLiteral("~");
    case LibTextRecognizer::Outcome::Kind::Lines:
        break;
    }
    QStringList lines;
    for (const QString& line : outcome.lines)
        if (!line.isEmpty())
            lines << line;
    const QString text = lines.join('\n');
    return text.isEmpty() ? QStringLiteral("~") : text;
}

QString IndexMachine::domainList(const QString& text)
{
    static const QRegularExpression link = caseless(QStringLiteral(
        "\\b(https?://)?[-a-zA-Z0-9\\._]{2,256}\\.(com|net|ru|org|info|in|ir|uk|au|de|ua|ca|tr|co|jp|vn|cn|gr|fr|tk|tw|id|"
        "br|io|xyz|it|nl|pl|za|us|eu|mx|ch|biz|me|il|es|by|nz|kr|cz|ro|cf|ar|my|tv|kz|cl|pk|th|se|sg|cc|be|rs|ga|ma|hu|ae|"
        "su|dk|hk|at|ml|ng|np|no|app|pe|ph|ie|lk|gq|edu|fi|ai|sa|pw|bd|sk|ke|pt|az|mk|ge|tn|lt|dev|to|gov|md|lv|uz|hr|mn|am|"
        "ws|mobi|ee|bg|la|ec|blog|cloud|si|uy|nu|ba|icu|im|do|bz|kg|is|al|ug|cm|mu|one|so|sh|tj|gg|ac|eg|fm|ms|cx|sc|ve|dz|"
        "sx|vc|qa|nf|py|ki|ps|gt|ly|bo|art|tz|zw|jo|cr|ltd|nyc|lu|cy|ci|af|li|kh|pa|om|re|kw)(/"
        "([-a-zA-Z0-9()@:%_\\+.~#?&//=]*))?\\b"));
    static const QRegularExpression host = caseless(QStringLiteral("\\b[-a-zA-Z0-9\\._]{2,256}\\.[a-zA-Z]{2,6}\\b"));
    QString list;
    auto matches = link.globalMatch(text);
    while (matches.hasNext()) {
        const QString found = matches.next().captured(0);
        const auto inner = host.match(found);
        if (!inner.hasMatch())
            continue;
        QString name = inner.captured(0).toLower();
        // Only the leading "www." names no part of the domain.
        if (name.startsWith(QLatin1String("www.")))
            name.remove(0, 4);
        list += '\n' + name;
    }
    return list.trimmed();
}

QStringList IndexMachine::paletteColors(const QImage& image)
{
    QStringList hexes;
    for (const QColor& c : ColorMagic::topColors(image, 8, 400))
        hexes << ColorMagic::cg2hex(c);
    if (hexes.isEmpty())
        hexes << QStringLiteral("#000000");
    return hexes;
}

qint64 IndexMachine::dateFromFilename(const QString& url)
{
    const QFileInfo info(url);
    const QString name = info.fileName();
    std::optional<QDateTime> nameDate;
    static const QRegularExpression dateDigits = caseless(QStringLiteral("\\-(20[0-9]{6})\\-"));
    static const QRegularExpression timeCode = caseless(QStringLiteral("\\-20[0-9]{6}\\-([a-z]{4})"));
    static const QRegularExpression dashedDate = caseless(QStringLiteral("(20[0-9]{2}\\-[0-9]{2}\\-[0-9]{2})"));
    if (const auto digits = firstCaptureGroup(name, dateDigits)) {
        const QDate day = QDate::fromString(*digits, QStringLiteral("yyyyMMdd"));
        QTime time(0, 0, 0);
        if (const auto code = firstCaptureGroup(name, timeCode)) {
            // Base 26 in lower-case letters (an upper-case code reads as its lower case), quarter
            // seconds after 17576; a code outside one day reads as no time.
            qint64 v = 0;
            for (QChar c : code->toLower())
                v = v * 26 + (c.unicode() - 'a');
            const double s = (static_cast<double>(v) - 17576.0) / 4.0;
            const qint64 t = static_cast<qint64>(s);
            if (t >= 0 && t < 86400)
                time = QTime(static_cast<int>(t / 3600), static_cast<int>((t % 3600) / 60), static_cast<int>(t % 60));
            else
                time = QTime();
        }
        if (day.isValid() && time.isValid()) {
            const QDateTime moment(day, time, QTimeZone::systemTimeZone());
            if (moment.isValid() && moment.time() == time)
                nameDate = moment;
        }
    }
    if (!nameDate) {
        if (const auto dashed = firstCaptureGroup(name, dashedDate)) {
            const QDate day = QDate::fromString(*dashed, QStringLiteral("yyyy-MM-dd"));
            if (day.isValid())
                nameDate = QDateTime(day, QTime(0, 0, 0), QTimeZone::systemTimeZone());
        }
    }
    std::optional<QDateTime> created;
    if (info.exists()) {
        // The earlier of birth and modification: a file's modification time set into the past
        // (a copy keeping its dates, an unpacked archive) moves its creation date with it.
        QDateTime birth = info.birthTime();
        const QDateTime modified = info.lastModified();
        if (birth.isValid() && modified.isValid())
            created = std::min(birth, modified);
        else if (modified.isValid())
            created = modified;
        else if (birth.isValid())
            created = birth;
    }
    std::optional<QDateTime> chosen;
    if (!nameDate)
        chosen = created;
    else if (created && std::llabs(created->toSecsSinceEpoch() - nameDate->toSecsSinceEpoch()) < 86400)
        chosen = created;
    else
        chosen = nameDate;
    if (!chosen || !chosen->isValid())
        return 0;
    return chosen->toMSecsSinceEpoch() / 1000;
}

std::shared_ptr<LibTextRecognizer> LibTextRecognizer::current()
{
    std::lock_guard lock(recognizerMutex());
    return recognizerSlot();
}

void LibTextRecognizer::install(std::shared_ptr<LibTextRecognizer> recognizer)
{
    std::lock_guard lock(recognizerMutex());
    recognizerSlot() = recognizer ? std::move(recognizer) : std::make_shared<VisionTextRecognizer>();
}
