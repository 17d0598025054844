#pragma once

#include <QColor>
#include <QString>

#include <map>
#include <optional>

// The gallery item of one library record.
struct LibObject {
    QString fileURL; // absolute path of the screenshot
    qint64 width = 0;
    qint64 height = 0;
    QColor baseColor;

    // Width over height for laying the item out; 1 when the record gives no usable size.
    double aspectRatio() const { return width > 0 && height > 0 ? double(width) / double(height) : 1.0; }
};

// One library record: a dictionary of texts ("filename", "ts", "gone", "ocr", "colors", ...)
// and the values derived from it, computed once and cached.
class GrabData {
public:
    using Content = std::map<QString, QString>;

    GrabData() = default;
    explicit GrabData(Content content) : content(std::move(content)) {}

    Content content;
    bool deleteMePlease = false;

    // The value of key, or the empty text.
    QString value(const QString& key) const;
    // The value of key as a signed 64-bit decimal integer; 0 when missing, empty or not one.
    qint64 intValue(const QString& key) const;

    qint64 ts();
    void setTs(qint64 ts);
    qint64 gone();
    // Writes "gone" and its cached value together.
    void setGone(qint64 gone);
    // The file of the record inside the library folder; nothing while the folder is unset or
    // the record's name is not a plain file name.
    std::optional<QString> fileURL();
    QStringList colors() const;
    // The recognised text in lower case, for searching.
    const QString& searchText();
    // Nothing for a gone record or one without a file.
    std::optional<LibObject> libObject();
    void refreshLibObject();
    // Drops every cached value so that they follow the content again.
    void forgetCaches();

    // A name that stays inside its folder: one path component, not "." or "..", no NUL.
    static bool isSafeFileName(const QString& name);
    // The signed decimal reading that records and capture metadata use for integers.
    static qint64 parseInt(const QString& text);

private:
    std::optional<LibObject> makeLibObject();

    std::optional<QString> fileURL_;
    std::optional<qint64> ts_;
    std::optional<qint64> gone_;
    std::optional<LibObject> libObject_;
    std::optional<QString> searchText_;
};

// The library folder that records resolve their file names in (an absolute path; empty when
// no library is open). Process-wide; safe from any thread.
QString libFolderURLString();
void setLibFolderURLString(const QString& folder);
