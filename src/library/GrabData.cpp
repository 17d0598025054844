/*
 * Gives typed access to one library record held as a map of strings, and keeps the library folder
 * path shared by all records behind a mutex. Numbers, the file path, the search text and the
 * LibObject are worked out on first use and then cached. setTs and setGone update map and cache
 * together; after other changes to content, or a new folder, cached values stay until forgetCaches
 * runs.
 */
#include "library/GrabData.h"

#include "capture/ColorMagic.h"

#include <QDir>
#include <QStringList>

#include <limits>
#include <mutex>

namespace {

std::mutex& folderMutex()
{
    static std::mutex m;
    return m;
}

QString& folderSlot()
{
    static QString folder;
    return folder;
}

} // namespace

QString libFolderURLString()
{
    std::lock_guard lock(folderMutex());
    return folderSlot();
}

void setLibFolderURLString(const QString& folder)
{
    std::lock_guard lock(folderMutex());
    // An empty path is kept empty because QDir would take it for the current directory.
    folderSlot() = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString GrabData::value(const QString& key) const
{
    auto it = content.find(key);
    return it == content.end() ? QString() : it->second;
}

// Accepts an optional sign followed by decimal digits only; other text, such as "12px", a lone
// sign or a number out of range, gives 0.
qint64 GrabData::parseInt(const QString& text)
{
    if (text.isEmpty())
        return 0;
    int i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size())
        return 0;
    // Accumulate towards the negative end so that the smallest value still fits.
    qint64 acc = 0;
    const qint64 minValue = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < '0' || c > '9')
            return 0;
        const int digit = c.unicode() - '0';
        // Checks before multiplying: at -922337203685477580 a digit of 8 still fits and reaches
        // the minimum exactly, while 9 is turned away.
        if (acc < (minValue + digit) / 10)
            return 0;
        acc = acc * 10 - digit;
    }
    if (negative)
        return acc;
    // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
    if (acc == minValue)
        return 0;
    return -acc;
}

qint64 GrabData::intValue(const QString& key) const
{
    return parseInt(value(key));
}

qint64 GrabData::ts()
{
    if (!ts_)
        ts_ = intValue(QStringLiteral("ts"));
    return *ts_;
}

void GrabData::setTs(qint64 ts)
{
    content[QStringLiteral("ts")] = QString::number(ts);
    ts_ = ts;
}

qint64 GrabData::gone()
{
    if (!gone_)
        gone_ = intValue(QStringLiteral("gone"));
    return *gone_;
}

void GrabData::setGone(qint64 gone)
{
    content[QStringLiteral("gone")] = QString::number(gone);
    gone_ = gone;
}

bool GrabData::isSafeFileName(const QString& name)
{
    // The name must be a single path component, so that fileURL's join names an entry directly
    // inside the folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/')
        && !name.contains(QChar(0));
}

std::optional<QString> GrabData::fileURL()
{
    if (fileURL_)
        return fileURL_;
    const QString folder = libFolderURLString();
    const QString name = value(QStringLiteral("filename"));
    // A failure isn't cached, so a later call tries again once the folder or name is set.
    if (folder.isEmpty() || !isSafeFileName(name))
        return std::nullopt;
    fileURL_ = folder + '/' + name;
    return fileURL_;
}

QStringList GrabData::colors() const
{
    const QString text = value(QStringLiteral("colors"));
    // Splitting an empty string would give a list with one empty entry instead of an empty list.
    if (text.isEmpty())
        return {};
    return text.split(',');
}

const QString& GrabData::searchText()
{
    if (!searchText_)
        searchText_ = value(QStringLiteral("ocr")).toLower();
    return *searchText_;
}

std::optional<LibObject> GrabData::makeLibObject()
{
    const auto url = fileURL();
    if (!url)
        return std::nullopt;
    return LibObject{*url, intValue(QStringLiteral("width")), intValue(QStringLiteral("height")),
                     ColorMagic::hex2cg(value(QStringLiteral("basecolor")), 1.0)};
}

std::optional<LibObject> GrabData::libObject()
{
    // Tested ahead of the cache, so an object built earlier is no longer returned after
    // setGone(1).
    if (gone() >= 1)
        return std::nullopt;
    if (libObject_)
        return libObject_;
    libObject_ = makeLibObject();
    return libObject_;
}

void GrabData::refreshLibObject()
{
    // If no path can be formed, the previous object is kept.
    if (auto item = makeLibObject())
        libObject_ = item;
}

void GrabData::forgetCaches()
{
    fileURL_.reset();
    ts_.reset();
    gone_.reset();
    libObject_.reset();
    searchText_.reset();
}
