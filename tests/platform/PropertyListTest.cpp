#include "platform/capturetool/PropertyList.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

using platform::PropertyList::Value;
namespace PropertyList = platform::PropertyList;

namespace {

std::vector<double> numbersOf(const std::optional<Value>& v)
{
    std::vector<double> out;
    if (v && v->kind == Value::Kind::Array)
        for (const auto& item : v->items)
            if (item.kind == Value::Kind::Number)
                out.push_back(item.number);
    return out;
}

// {"big": 2^40, "flag": true, "name": "Ünïcode", "rect": [1, 2.5, 3, 4]} in the binary format.
const QByteArray binaryDict = QByteArray::fromHex(
    "62706c6973743030d401020304050607085362696754666c6167546e616d655472656374130000010000000000096700dc006e00ef"
    "0063006f00640065a4090a0b0c1001234004000000000000100310040811151a1f242d2e3d42444d4f00000000000001010000000000"
    "00000d00000000000000000000000000000051");

} // namespace

TEST(PropertyList, ReadsEachFormat)
{
    EXPECT_EQ(numbersOf(PropertyList::parse(PropertyList::numberArrayXml({-1280, 0.25, 1e6, 480}))),
              (std::vector<double> {-1280, 0.25, 1e6, 480}));
    EXPECT_EQ(numbersOf(PropertyList::parse("( 10, 20.5, -3, 4 )")), (std::vector<double> {10, 20.5, -3, 4}));

    const auto dict = PropertyList::parse(binaryDict);
    ASSERT_TRUE(dict);
    ASSERT_EQ(dict->kind, Value::Kind::Dictionary);
    EXPECT_EQ(dict->keys, (std::vector<QString> {"big", "flag", "name", "rect"}));
    EXPECT_EQ(dict->items[0].number, 1099511627776.0);
    EXPECT_EQ(dict->items[1].kind, Value::Kind::Boolean);
    EXPECT_EQ(dict->items[2].text, QString::fromUtf8("Ünïcode"));
    EXPECT_EQ(numbersOf(dict->items[3]), (std::vector<double> {1, 2.5, 3, 4}));
}

TEST(PropertyList, RejectsBrokenInputWithoutReadingPastIt)
{
    for (const QByteArray& bad : {QByteArray(), QByteArray("bplist00"), QByteArray("<plist><array><real>x</real>"),
                                  QByteArray("<plist><dict><real>1</real></dict></plist>"), QByteArray("not a list")})
        EXPECT_FALSE(PropertyList::parse(bad)) << bad.toStdString();

    // Every cut of the binary form, and random damage to it, is refused or read within bounds
    // (the sanitizers watch the reads).
    for (qsizetype n = 0; n < binaryDict.size(); ++n)
        EXPECT_FALSE(PropertyList::parse(binaryDict.left(n))) << n;
    QRandomGenerator rng(7);
    for (int i = 0; i < 2000; ++i) {
        QByteArray damaged = binaryDict;
        for (int k = 0; k < 3; ++k)
            damaged[rng.bounded(int(damaged.size()))] = char(rng.bounded(256));
        PropertyList::parse(damaged);
    }
    // An array that holds itself nests without end: refused.
    const QByteArray loop = QByteArray::fromHex("62706c6973743030a10008"
                                                "000000000000010100000000000000010000000000000000000000000000000a");
    EXPECT_FALSE(PropertyList::parse(loop));
}

TEST(PropertyList, SharedObjectsDoNotUnfoldWithoutEnd)
{
    // Arrays 0..31 each hold the next one twice; the last holds the integer 1 twice. Unfolded,
    // that is 2^32 values from 33 objects: refused at once instead of taking the memory.
    QByteArray b = "bplist00";
    std::vector<int> offsets;
    for (int k = 0; k < 32; ++k) {
        offsets.push_back(int(b.size()));
        b += char(0xA2);
        b += char(k + 1);
        b += char(k + 1);
    }
    offsets.push_back(int(b.size()));
    b += char(0x10);
    b += char(0x01);
    const int table = int(b.size());
    for (int o : offsets)
        b += char(o);
    auto be64 = [&](quint64 v) {
        for (int i = 7; i >= 0; --i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    b += QByteArray(6, '\0');
    b += char(1); // offset size
    b += char(1); // reference size
    be64(offsets.size());
    be64(0);
    be64(quint64(table));
    EXPECT_FALSE(PropertyList::parse(b));

    // The same shape a few levels deep is an ordinary list of shared values.
    QByteArray small = "bplist00";
    small += QByteArray::fromHex("a20101a20202a2030310") + char(0x05);
    const int smallTable = int(small.size());
    small += QByteArray::fromHex("080b0e11");
    b = small;
    b += QByteArray(6, '\0');
    b += char(1);
    b += char(1);
    be64(4);
    be64(0);
    be64(quint64(smallTable));
    const auto v = PropertyList::parse(b);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->items.size(), 2u);
    EXPECT_EQ(v->items[1].items[0].items[1].number, 5);
}

TEST(PropertyList, SharedTextsDoNotUnfoldWithoutEnd)
{
    // 21 KB: an array of 255 references to an array of 255 references to one 20,000-letter
    // text. Each use is a copy of the text, 2.6 GB in all: refused instead.
    QFile file(QStringLiteral(GLIMRA_TEST_DATA "/parsers/plist-shared-text.bplist"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bomb = file.readAll();
    ASSERT_EQ(bomb.size(), 21073);
    EXPECT_FALSE(PropertyList::parse(bomb));

    // A text shared a few times, as writers of the binary form do for repeated values, reads.
    QByteArray b = "bplist00";
    b += QByteArray::fromHex("a401010101") + "\x5f\x10\x40" + QByteArray(64, 'k');
    const int table = int(b.size());
    b += QByteArray::fromHex("080d");
    b += QByteArray(6, '\0');
    b += char(1);
    b += char(1);
    for (quint64 v : {quint64(2), quint64(0), quint64(table)})
        for (int i = 7; i >= 0; --i)
            b += char((v >> (8 * i)) & 0xFF);
    const auto v = PropertyList::parse(b);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->items.size(), 4u);
    EXPECT_EQ(v->items[3].text, QString(64, 'k'));
}
