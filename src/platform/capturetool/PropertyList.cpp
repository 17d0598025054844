/*
 * Decodes a property list from its binary, XML or old text form into a tree of Value, and writes
 * an array of numbers as XML. parse picks the form from the leading bytes, and a malformed part
 * makes the whole parse return nothing rather than a partial tree. The XML and binary readers
 * recurse with a depth limit; the binary one also counts visits and decoded bytes across the whole
 * tree, because its objects refer to each other by number.
 */
#include "platform/capturetool/PropertyList.h"

#include <QXmlStreamReader>

#include <cmath>
#include <cstring>

namespace platform::PropertyList {

namespace {

// The top value is at depth 0. In the binary form this also ends cycles, such as an array that
// lists itself.
constexpr int maxDepth = 32;
// Objects of the binary form may be shared: a few arrays that each hold the next one twice
// unfold into billions of values. No list that fits in a file attribute holds more than this.
constexpr quint64 maxObjects = 1 << 16;
// Shared strings unfold too: each use is a copy. What a list decodes into (values and their
// texts) may take this many times the bytes it came in, and a little more.
constexpr quint64 decodedPerInputByte = 64;
// Keeps small lists from hitting the limit: 100 bytes of input may decode into 65536 + 6400 =
// 71936 bytes.
constexpr quint64 decodedFloor = 64 * 1024;

// ---- XML ----

std::optional<Value> xmlValue(QXmlStreamReader& xml, int depth);

// Expects the reader on a start element and, on success, leaves it on the matching end element,
// which is where the caller's search for the next sibling has to begin.
std::optional<Value> xmlAfterStart(QXmlStreamReader& xml, int depth)
{
    if (depth > maxDepth)
        return std::nullopt;
    // A view of the reader's current token, so each branch is done with it before reading on.
    const QStringView tag = xml.name();
    Value v;
    if (tag == u"real" || tag == u"integer") {
        bool ok = false;
        v.kind = Value::Kind::Number;
        v.number = xml.readElementText().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return v;
    }
    if (tag == u"string") {
        v.kind = Value::Kind::Text;
        v.text = xml.readElementText();
        return v;
    }
    if (tag == u"true" || tag == u"false") {
        v.kind = Value::Kind::Boolean;
        v.number = tag == u"true" ? 1 : 0;
        // Moves to the element's own end tag; otherwise the next search would meet that tag and
        // take it for the end of the parent.
        xml.skipCurrentElement();
        return v;
    }
    if (tag == u"data" || tag == u"date") {
        v.kind = tag == u"data" ? Value::Kind::Data : Value::Kind::Other;
        v.text = xml.readElementText().trimmed();
        return v;
    }
    if (tag == u"array") {
        v.kind = Value::Kind::Array;
        while (true) {
            auto item = xmlValue(xml, depth + 1);
            if (!item)
                break;
            v.items.push_back(std::move(*item));
        }
        // xmlValue returns nothing both at the end of the array and for a bad item. Only a reader
        // standing on the closing array tag without an error means the array was complete.
        if (xml.hasError() || !(xml.isEndElement() && xml.name() == u"array"))
            return std::nullopt;
        return v;
    }
    if (tag == u"dict") {
        v.kind = Value::Kind::Dictionary;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"key")
                return std::nullopt;
            const QString key = xml.readElementText();
            if (!xml.readNextStartElement())
                return std::nullopt;
            // The start element was already consumed to make sure the key has a value, so xmlValue
            // would skip past it.
            auto item = xmlAfterStart(xml, depth + 1);
            if (!item)
                return std::nullopt;
            // Key and value are added together, once the value has been read, so equal indexes in
            // keys and items belong together.
            v.keys.push_back(key);
            v.items.push_back(std::move(*item));
        }
        if (xml.hasError())
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// The next element at this level; none at the end of the enclosing element.
std::optional<Value> xmlValue(QXmlStreamReader& xml, int depth)
{
    if (!xml.readNextStartElement())
        return std::nullopt;
    return xmlAfterStart(xml, depth);
}

std::optional<Value> parseXml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return std::nullopt;
    auto v = xmlValue(xml, 0);
    if (!v || xml.hasError())
        return std::nullopt;
    return v;
}

// ---- binary ----

struct Binary {
    // Borrowed from the byte array given to parseBinary, which must outlive this object.
    const uchar* data;
    qsizetype size;
    int offsetSize;
    int refSize;
    quint64 count;
    quint64 tableOffset;
    // Running totals for one whole parse, changed by const readers; a new parse needs a new
    // Binary.
    mutable quint64 visited = 0;
    mutable quint64 decoded = 0;

    bool spend(quint64 bytes) const
    {
        // decoded never exceeds the budget, so the subtraction below cannot wrap, while adding
        // bytes to decoded could.
        const quint64 budget = decodedFloor + decodedPerInputByte * quint64(size);
        if (bytes > budget - decoded)
            return false;
        decoded += bytes;
        return true;
    }

    bool uintAt(quint64 at, int width, quint64* out) const
    {
        // The position is checked before it is subtracted, so the remainder cannot wrap. The bytes
        // are then read big-endian: 01 02 gives 258.
        if (width < 1 || width > 8 || at > quint64(size) || quint64(size) - at < quint64(width))
            return false;
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | data[at + i];
        *out = v;
        return true;
    }

    bool objectOffset(quint64 ref, quint64* out) const
    {
        // parseBinary has checked that the table holds count entries, so a smaller ref keeps the
        // multiplication and the read inside it.
        if (ref >= count)
            return false;
        return uintAt(tableOffset + ref * quint64(offsetSize), offsetSize, out) && *out < quint64(size);
    }

    // The length that follows a marker: its low nibble, or an integer object after it.
    bool length(quint64 at, quint8 nibble, quint64* len, quint64* next) const
    {
        if (nibble != 0xF) {
            *len = nibble;
            *next = at + 1;
            return true;
        }
        // Nibble F means that an integer object follows. For 5F 10 14 at offset 40, the width is
        // 1, the length 20 and the text starts at 43.
        if (at + 1 >= quint64(size) || (data[at + 1] & 0xF0) != 0x10)
            return false;
        const int width = 1 << (data[at + 1] & 0x0F);
        if (width > 8 || !uintAt(at + 2, width, len))
            return false;
        *next = at + 2 + width;
        return true;
    }

    std::optional<Value> object(quint64 ref, int depth) const
    {
        quint64 at = 0;
        // Charged on each arrival, not once per stored object, so a shared object counts as often
        // as it is used.
        if (depth > maxDepth || ++visited > maxObjects || !spend(sizeof(Value)) || !objectOffset(ref, &at))
            return std::nullopt;
        const quint8 marker = data[at];
        const quint8 high = marker >> 4, low = marker & 0x0F;
        Value v;
        switch (high) {
        case 0x0:
            if (low == 0x8 || low == 0x9) {
                v.kind = Value::Kind::Boolean;
                v.number = low == 0x9;
            }
            return v;
        case 0x1: {
            const int width = 1 << low;
            quint64 raw = 0;
            if (width > 8 || !uintAt(at + 1, width, &raw))
                return std::nullopt;
            v.kind = Value::Kind::Number;
            // Eight-byte integers are signed and shorter ones are not: a single FF is 255, eight
            // of them are -1.
            v.number = width == 8 ? double(qint64(raw)) : double(raw);
            return v;
        }
        case 0x2: {
            const int width = 1 << low;
            quint64 raw = 0;
            if ((width != 4 && width != 8) || !uintAt(at + 1, width, &raw))
                return std::nullopt;
            v.kind = Value::Kind::Number;
            // uintAt has already put the bytes in host order, so copying the bits gives the value
            // as it was stored.
            if (width == 4) {
                const quint32 r32 = quint32(raw);
                float f;
                std::memcpy(&f, &r32, 4);
                v.number = f;
            } else {
                double dbl;
                std::memcpy(&dbl, &raw, 8);
                v.number = dbl;
            }
            return v;
        }
        case 0x5:
        case 0x6:
        case 0x4: {
            quint64 len = 0, next = 0;
            if (!length(at, low, &len, &next))
                return std::nullopt;
            // Doubling a huge length may wrap; the test of len itself just below rejects such a
            // length before the product matters.
            const quint64 bytes = high == 0x6 ? len * 2 : len;
            if (len > quint64(size) || next > quint64(size) || quint64(size) - next < bytes)
                return std::nullopt;
            // Charged before the string is built, so an oversized text is refused without
            // allocating it. Data is not charged because its bytes are not copied.
            if (high != 0x4 && !spend(len * sizeof(QChar)))
                return std::nullopt;
            const char* p = reinterpret_cast<const char*>(data + next);
            if (high == 0x5) {
                v.kind = Value::Kind::Text;
                v.text = QString::fromLatin1(p, qsizetype(len));
            } else if (high == 0x6) {
                v.kind = Value::Kind::Text;
                QString s(qsizetype(len), Qt::Uninitialized);
                // Big-endian UTF-16 units, copied one by one; a surrogate pair simply stays two
                // units.
                for (quint64 i = 0; i < len; ++i)
                    s[qsizetype(i)] = QChar(ushort((uchar(p[2 * i]) << 8) | uchar(p[2 * i + 1])));
                v.text = s;
            } else {
                // Only the kind is recorded; the length was checked, but the content is not kept.
                v.kind = Value::Kind::Data;
            }
            return v;
        }
        case 0xA:
        case 0xD: {
            quint64 len = 0, next = 0;
            if (!length(at, low, &len, &next))
                return std::nullopt;
            const quint64 refs = high == 0xD ? len * 2 : len;
            // Divides the remaining bytes instead of multiplying refs by refSize, which avoids an
            // overflow.
            if (len > quint64(size) || next > quint64(size) || (quint64(size) - next) / quint64(refSize) < refs)
                return std::nullopt;
            v.kind = high == 0xA ? Value::Kind::Array : Value::Kind::Dictionary;
            for (quint64 i = 0; i < len; ++i) {
                quint64 valueRef = 0;
                // A dictionary stores all key references first, then all value references. With
                // two pairs the order is k0 k1 v0 v1, so the second value is at index 2 + 1 = 3
                // and its key at index 1.
                if (!uintAt(next + (high == 0xD ? len + i : i) * refSize, refSize, &valueRef))
                    return std::nullopt;
                auto item = object(valueRef, depth + 1);
                if (!item)
                    return std::nullopt;
                if (high == 0xD) {
                    quint64 keyRef = 0;
                    if (!uintAt(next + i * refSize, refSize, &keyRef))
                        return std::nullopt;
                    auto key = object(keyRef, depth + 1);
                    if (!key || key->kind != Value::Kind::Text)
                        return std::nullopt;
                    v.keys.push_back(key->text);
                }
                v.items.push_back(std::move(*item));
            }
            return v;
        }
        default:
            return v; // dates, identifiers and sets: present, but of no kind we read
        }
    }
};

std::optional<Value> parseBinary(const QByteArray& bytes)
{
    // Room for the 8-byte header and the 32-byte trailer, so the trailer position below cannot
    // wrap.
    if (bytes.size() < 8 + 32)
        return std::nullopt;
    Binary b {reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), 0, 0, 0, 0};
    const quint64 trailer = quint64(bytes.size()) - 32;
    // The trailer holds both widths as single bytes, then the object count, the top object's
    // number and the table offset as eight-byte integers.
    b.offsetSize = b.data[trailer + 6];
    b.refSize = b.data[trailer + 7];
    quint64 top = 0;
    if (!b.uintAt(trailer + 8, 8, &b.count) || !b.uintAt(trailer + 16, 8, &top)
        || !b.uintAt(trailer + 24, 8, &b.tableOffset))
        return std::nullopt;
    // The widths are tested first because the last test divides by one of them. The table has to
    // lie wholly before the trailer.
    if (b.offsetSize < 1 || b.offsetSize > 8 || b.refSize < 1 || b.refSize > 8 || b.count == 0
        || b.tableOffset >= trailer || (trailer - b.tableOffset) / quint64(b.offsetSize) < b.count)
        return std::nullopt;
    // top needs no check here: objectOffset rejects a number at or above count.
    return b.object(top, 0);
}

// ---- the old text form: ( 1, 2, "three" ) ----

std::optional<Value> parseText(const QByteArray& bytes)
{
    const QByteArray t = bytes.trimmed();
    if (!t.startsWith('(') || !t.endsWith(')'))
        return std::nullopt;
    Value v;
    v.kind = Value::Kind::Array;
    const QByteArray inner = t.mid(1, t.size() - 2).trimmed();
    // "()" is a valid empty array, whereas splitting an empty text would give one empty item.
    if (inner.isEmpty())
        return v;
    for (const QByteArray& piece : inner.split(',')) {
        bool ok = false;
        Value item;
        item.number = piece.trimmed().toDouble(&ok);
        // A piece that is not a number becomes text instead of failing the list: (1, x) gives the
        // number 1 and the text x.
        item.kind = ok ? Value::Kind::Number : Value::Kind::Text;
        if (!ok)
            item.text = QString::fromUtf8(piece.trimmed());
        v.items.push_back(item);
    }
    return v;
}

} // namespace

std::optional<Value> parse(const QByteArray& bytes)
{
    if (bytes.startsWith("bplist00"))
        return parseBinary(bytes);
    // Trimmed only for recognising the form; the parsers get all the bytes. Whatever is not
    // recognised goes to parseText, which refuses anything not in parentheses.
    const QByteArray head = bytes.left(64).trimmed();
    if (head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE"))
        return parseXml(bytes);
    return parseText(bytes);
}

QByteArray numberArrayXml(const std::vector<double>& numbers)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    // 17 significant digits bring back the same double when read again; 0.1 is written as
    // 0.10000000000000001.
    for (double n : numbers)
        out += "\t<real>" + QByteArray::number(n, 'g', 17) + "</real>\n";
    out += "</array>\n</plist>\n";
    return out;
}

} // namespace platform::PropertyList
