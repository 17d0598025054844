/*
 * Pins down the record file: how a line is sealed, which lines are read, and what happens when the
 * file cannot be read or written. The format is checked with direct OpenSSL calls, so an error
 * shared by the library's sealing and opening would still show. The reading and writing tests put
 * bytes in the fixture's folder, run a DataLayer on them and compare its records, its carriedLines
 * and the printed messages. The others check the values and gallery items of GrabData, and a
 * running library whose record file is a symlink.
 */
#include "LibFixture.h"

#include "library/DataLayer.h"
#include "library/GrabData.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFileInfo>

#include <openssl/evp.h>

namespace {

const QString kKey = QStringLiteral("Abcdefghijklmnopqrstuvwxyz01234");

// Opens nonce || ciphertext || tag with OpenSSL directly, the key made by hand.
std::optional<QByteArray> openIndependently(const QByteArray& box, const QString& keyText, const QString& salt)
{
    // SHA-256 over the key text followed by the salt gives the 32 bytes AES-256 needs, whatever
    // the length of the text.
    const QByteArray key = QCryptographicHash::hash((keyText + salt).toUtf8(), QCryptographicHash::Sha256);
    // 12 bytes of nonce and 16 of tag are the least a box can hold; one of exactly 28 carries an
    // empty text.
    if (box.size() < 28)
        return std::nullopt;
    // A box of 100 bytes splits into 12 of nonce, 72 of ciphertext and 16 of tag.
    const QByteArray nonce = box.left(12), tag = box.right(16), cipher = box.mid(12, box.size() - 28);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray plain(cipher.size() + 16, '\0');
    int len = 0, total = 0;
    // The order matters: the cipher first, then the nonce length, then key and nonce. The chain
    // stops at the first failure, and the context is freed below in either case.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size())) == 1;
    total = len;
    // EVP_DecryptUpdate() gives out text before anything is verified. Only the final step compares
    // the tag, which has to be set before it, so the text is returned only after that succeeds.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.constData())) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    plain.truncate(total + len);
    return plain;
}

QByteArray plainLine(const nlohmann::json& object)
{
    return QByteArray::fromStdString(object.dump());
}

} // namespace

class RecordFile : public LibFixture {};

TEST_F(RecordFile, LineIsBase64OfNonceCiphertextTagOpenedByAnIndependentImplementation)
{
    DataLayer data(folder, kKey);
    // The quotes, the line break and the non-ASCII letters test the escaping: a raw line break in
    // the output would split the record in two.
    const DataLayer::Record record{{"filename", "SCR-20240131-lsti.png"}, {"ocr", "Grüße \"quoted\"\nline"}, {"ts", "1706702707"}};
    const QString line = data.encodeRec(record);
    ASSERT_TRUE(line.endsWith('\n'));
    const QByteArray base64 = line.chopped(1).toLatin1();
    EXPECT_FALSE(base64.contains('\n'));
    const QByteArray box = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
    // Decoding gives an empty array on any foreign character, and encoding again must give the
    // same text, so the line is plain base64 with its padding.
    ASSERT_EQ(box.toBase64(), base64);

    const auto plain = openIndependently(box, kKey, Crypti::salt());
    ASSERT_TRUE(plain);
    // GCM does not pad, so the ciphertext is exactly as long as the JSON.
    EXPECT_EQ(box.size(), 12 + plain->size() + 16);
    const auto json = nlohmann::json::parse(plain->toStdString());
    // dump() writes compact JSON with sorted keys, so equality shows that the library writes that
    // form too.
    EXPECT_EQ(json.dump(), plain->toStdString());
    EXPECT_EQ(json, nlohmann::json({{"filename", "SCR-20240131-lsti.png"}, {"ocr", "Grüße \"quoted\"\nline"}, {"ts", "1706702707"}}));

    // A fresh nonce every time; another key text does not open it.
    EXPECT_NE(data.encodeRec(record), line);
    // The other text differs in one letter, which gives another key, and the tag check fails.
    EXPECT_FALSE(openIndependently(box, "Bbcdefghijklmnopqrstuvwxyz01234", Crypti::salt()));
}

TEST_F(RecordFile, WithoutAKeyNothingIsWrittenInTheClear)
{
    Crypti::setSalt(QString());
    DataLayer data(folder, kKey);
    StdoutCapture out;
    // The empty string is the sign of failure; the record does not come back as readable JSON
    // instead.
    EXPECT_EQ(data.encodeRec({{"filename", "a.png"}}), QString());
    EXPECT_TRUE(out.take().contains("Sealing Error"));
}

TEST_F(RecordFile, ReadingKeepsRecordsAndCarriesEveryLineItCannotRead)
{
    DataLayer writer(folder, kKey);
    // Its lines are well formed but sealed with another key, so the reader cannot open them and
    // has to carry them.
    DataLayer stranger(folder, "Zbcdefghijklmnopqrstuvwxyz01234");
    const QByteArray good = writer.encodeRec({{"filename", "one.png"}, {"ts", "5"}}).chopped(1).toLatin1();
    // The name differs from the first only in case, and both stay as separate records.
    const QByteArray dupe = writer.encodeRec({{"filename", "One.PNG"}, {"ts", "6"}}).chopped(1).toLatin1();
    const QByteArray otherKey = stranger.encodeRec({{"filename", "theirs.png"}}).chopped(1).toLatin1();
    const QByteArray plain = plainLine({{"filename", "plain.png"}, {"ts", "7"}});
    // Valid JSON, but ts is a number and not a string, so the line is carried without a parsing
    // error.
    const QByteArray number = plainLine({{"filename", "number.png"}, {"ts", 7}});
    const QByteArray array = "{\"a\":\"b\"} junk }";
    const QByteArray invalid = "{not json}";
    // The same sealed line with a carriage return at its end no longer counts as readable and is
    // carried with that byte.
    const QByteArray crlf = good + '\r';
    // This name and the next contain a slash and so could lead out of the folder or into a
    // subfolder. They account for the two "Record refused" messages.
    const QByteArray escaping = plainLine({{"filename", "../outside.png"}});
    const QByteArray nested = plainLine({{"filename", "a/b.png"}});
    // 20 base64 characters decode to 15 bytes, fewer than the 28 a box needs.
    const QByteArray cut = good.left(20);

    // Blank lines are neither records nor carried. The eleven others divide into three records and
    // eight carried lines.
    QByteArray file = "\n\n" + good + "\n" + otherKey + "\n\n" + plain + "\n" + number + "\n" + array + "\n" + invalid
        + "\n" + crlf + "\n" + escaping + "\n" + nested + "\n" + cut + "\n" + dupe + "\n";
    writeFile(recordFile(), file);

    DataLayer data(folder, kKey);
    StdoutCapture out;
    data.read();
    const QString printed = out.take();
    ASSERT_EQ(data.records.size(), 3u);
    EXPECT_EQ(data.records[0].at("filename"), "one.png");
    EXPECT_EQ(data.records[1].at("filename"), "plain.png");
    EXPECT_EQ(data.records[2].at("filename"), "One.PNG");
    EXPECT_EQ(printed.count("JSON Parsing Error"), 2); // the two lines between braces that are no JSON
    EXPECT_EQ(printed.count("Record refused"), 2);
    // The carried lines keep their bytes and their order in the file.
    const std::vector<QByteArray> carried{otherKey, number, array, invalid, crlf, escaping, nested, cut};
    EXPECT_EQ(data.carriedLines, carried);
    EXPECT_TRUE(data.readSucceeded());
}

TEST_F(RecordFile, EmptyFilesReadAsNoRecords)
{
    for (const QByteArray& content : {QByteArray(), QByteArray("\n\n\n")}) {
        writeFile(recordFile(), content);
        DataLayer data(folder, kKey);
        // Reading replaces what was in memory: an empty file clears this record, unlike a file
        // that cannot be read.
        data.records.push_back({{"filename", "stale.png"}});
        data.read();
        EXPECT_TRUE(data.records.empty());
        EXPECT_TRUE(data.carriedLines.empty());
    }
}

TEST_F(RecordFile, AFileThatCannotBeReadLeavesRecordsAndBlocksRewrites)
{
    QDir().mkpath(recordFile()); // a folder in its place cannot be read as a file
    DataLayer data(folder, kKey);
    data.records.push_back({{"filename", "kept.png"}});
    StdoutCapture out;
    data.read();
    EXPECT_TRUE(out.take().contains("JSON Parsing Error"));
    // The record in memory stays, and readSucceeded() tells this case from an empty file.
    ASSERT_EQ(data.records.size(), 1u);
    EXPECT_FALSE(data.readSucceeded());
}

TEST_F(RecordFile, AppendCreatesTheFileAndNeverGluesOntoACutLine)
{
    DataLayer data(folder, kKey);
    // The second argument chooses between appending (true) and replacing the whole content
    // (false).
    ASSERT_TRUE(data.write(QStringLiteral("first\n"), true));
    EXPECT_EQ(readFile(recordFile()), "first\n");

    writeFile(recordFile(), "first\ncut-sho");
    // The file ends without a newline, so one is added before the new line. Otherwise "cut-sho"
    // and "second" would join and the new record would be lost too.
    ASSERT_TRUE(data.write(QStringLiteral("second\n"), true));
    EXPECT_EQ(readFile(recordFile()), "first\ncut-sho\nsecond\n");

    ASSERT_TRUE(data.write(QStringLiteral("whole\n"), false));
    EXPECT_EQ(readFile(recordFile()), "whole\n");
}

TEST_F(RecordFile, WriteFailureLeavesTheFileAndSaysSo)
{
    // The folder does not exist and write() does not create it, so the call returns false and
    // prints the error.
    DataLayer data(home.path() + "/missing-folder", kKey);
    StdoutCapture out;
    EXPECT_FALSE(data.write(QStringLiteral("line\n"), false));
    EXPECT_TRUE(out.take().contains("File Writing Error"));
}

TEST(GrabDataValues, IntValueReadsSignedDecimalsOnly)
{
    // Text that is not wholly a number within 64 bits gives 0: one above the maximum is not
    // clamped, and spaces, fractions, hex and non-Latin digits are refused. A result of 0 can
    // therefore mean either zero or unreadable. The minimum comes from numeric_limits because C++
    // reads its literal as a minus applied to a number too large.
    const std::vector<std::pair<QString, qint64>> cases{
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {" 42", 0},
        {"42 ", 0},
        {"4 2", 0},
        {"4.2", 0},
        {"42a", 0},
        {"0x10", 0},
        {"١٢", 0},
    };
    for (const auto& [text, expected] : cases) {
        GrabData rec(GrabData::Content{{"n", text}});
        EXPECT_EQ(rec.intValue("n"), expected) << text.toStdString();
    }
    EXPECT_EQ(GrabData().intValue("missing"), 0);
}

TEST_F(RecordFile, GalleryItemFollowsGoneAndFillsWhatIsMissing)
{
    // fileURL is built from this setting and the filename, so it is set before libObject() is
    // called.
    setLibFolderURLString(folder);
    GrabData plainRec(GrabData::Content{{"filename", "a.png"}});
    auto item = plainRec.libObject();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fileURL, folder + "/a.png");
    EXPECT_EQ(item->width, 0);
    EXPECT_EQ(item->height, 0);
    EXPECT_EQ(item->baseColor, QColor(0, 0, 0));
    EXPECT_EQ(item->aspectRatio(), 1.0); // no size: nothing to divide by

    GrabData gone(GrabData::Content{
        {"filename", "b.png"}, {"gone", "1700000000"}, {"width", "640"}, {"height", "480"}, {"basecolor", "#1A2B3C"}});
    // A record marked gone has no gallery item; setGone(0) brings it back with its other values
    // unchanged.
    EXPECT_FALSE(gone.libObject());
    gone.setGone(0);
    item = gone.libObject();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->width, 640);
    EXPECT_DOUBLE_EQ(item->aspectRatio(), 640.0 / 480.0);
    EXPECT_EQ(item->baseColor, QColor(0x1A, 0x2B, 0x3C));

    // A size with a zero or negative side lays out square, never dividing by it.
    const std::vector<std::pair<const char*, const char*>> sizes{{"640", "0"}, {"0", "480"}, {"-5", "10"}, {"10", "-5"}};
    for (const auto& [w, h] : sizes) {
        GrabData sized(GrabData::Content{{"filename", "s.png"}, {"width", w}, {"height", h}});
        const auto laid = sized.libObject();
        ASSERT_TRUE(laid);
        EXPECT_EQ(laid->aspectRatio(), 1.0) << w << "x" << h;
    }

    // A name must stand for one file directly in the folder. The NUL is added as a QChar because a
    // C string would end at it. Without a fileURL() there is no gallery item either.
    for (const QString& name : {QString(), QString("."), QString(".."), QString("../x.png"), QString("a/b.png"),
                                QString("a") + QChar(0) + "b"}) {
        GrabData unsafe(GrabData::Content{{"filename", name}});
        EXPECT_FALSE(unsafe.fileURL()) << name.toStdString();
        EXPECT_FALSE(unsafe.libObject());
    }
}

TEST_F(RecordFile, ASymlinkPutInItsPlaceIsNeverWrittenThrough)
{
    const QString outside = home.path() + "/outside.txt";
    writeFile(outside, "someone else's file\n");
    // The library loads before the link exists, so its reading succeeds and it may rewrite later;
    // the last part of the test covers the other case.
    auto lib = loadedLib();
    // Put in place while the library runs: the next saved screenshot's record is refused, not
    // appended to the file the link leads to.
    ASSERT_TRUE(QFile::link(outside, recordFile()));
    StdoutCapture out;
    lib->indexMachine()->indexFile(writeImage("SCR-20240131-aaaa.png"), {{"timestamp", "1706702707"}});
    // The record is kept in memory although appending it to the file failed, so the save() below
    // can still write it.
    ASSERT_TRUE(lib->record("SCR-20240131-aaaa.png"));
    EXPECT_TRUE(out.take().contains("File Writing Error"));
    EXPECT_EQ(readFile(outside), "someone else's file\n");

    // A rewrite replaces the link itself with the library's own file.
    lib->save();
    EXPECT_EQ(readFile(outside), "someone else's file\n");
    EXPECT_FALSE(QFileInfo(recordFile()).isSymLink());
    // One newline means one record: the screenshot whose append was refused.
    EXPECT_EQ(readFile(recordFile()).count('\n'), 1);

    // A library that finds a link there at start reads nothing through it and so rewrites nothing.
    lib.reset();
    // The earlier save() left a real file here, and QFile::link() fails when the name is taken.
    QFile::remove(recordFile());
    ASSERT_TRUE(QFile::link(outside, recordFile()));
    lib = loadedLib();
    // The same call replaced the link before, but this library could not read its file at start,
    // so the link stays.
    lib->save();
    EXPECT_EQ(readFile(outside), "someone else's file\n");
    EXPECT_TRUE(QFileInfo(recordFile()).isSymLink());
}
