/*
 * Checks the AES-GCM, HMAC, SHA-256 and random functions of platform::crypto, the first three
 * against published vectors read from the test data directory. The GCM vectors come in two file
 * formats; a reader for each turns them into the same GcmVector list, which checkGcm runs through
 * the separate and the combined calls. The tests compare the number of vectors with a fixed count,
 * because a loop over an empty list would pass without checking anything.
 */
#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QString>

#include <vector>

namespace crypto = platform::crypto;

namespace {

// EXPECT is used because an ASSERT can't return from a function with a result. A file that doesn't
// open is recorded as a failure and reads as empty, on which the JSON parser then throws.
QByteArray readData(const QString& name)
{
    QFile file(QStringLiteral(GLIMRA_TEST_DATA "/crypto/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

nlohmann::json readJson(const QString& name)
{
    return nlohmann::json::parse(readData(name).toStdString());
}

QByteArray hex(const std::string& text)
{
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}

struct GcmVector {
    std::string name;
    QByteArray key, iv, pt, aad, ct, tag;
};

std::vector<GcmVector> gcmVectorsFromJson()
{
    std::vector<GcmVector> out;
    // The parsed document needs a name: looping straight over a member of the temporary would
    // leave the loop with a dangling reference.
    const nlohmann::json file = readJson("aes256gcm_nist_ivlen96_tag128.json");
    for (const auto& v : file["vectors"])
        out.push_back({v["section"].get<std::string>() + " count " + std::to_string(v["count"].get<int>()),
                       hex(v["key"]), hex(v["iv"]), hex(v["pt"]), hex(v["aad"]), hex(v["ct"]), hex(v["tag"])});
    return out;
}

// The CAVP response layout: "[Name = value]" section headers, then "Name = value" lines per case.
std::vector<GcmVector> gcmVectorsFromRsp()
{
    std::vector<GcmVector> out;
    GcmVector current;
    QString section;
    // True once a Count line has been seen, so that no empty vector is stored ahead of the first
    // case.
    bool open = false;
    for (const QByteArray& raw : readData("aes256gcm_nist_subset.rsp").split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // A Keylen header starts a new group and the headers after it are appended, so a name
            // reads like "[Keylen = 256][IVlen = 96] count 0".
            if (line.startsWith(QLatin1String("[Keylen")))
                section.clear();
            section += line;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QByteArray value = QByteArray::fromHex(line.mid(eq + 1).trimmed().toLatin1());
        if (name == QLatin1String("Count")) {
            // A case has no end marker. It is complete when the next Count line appears, and the
            // last one is stored after the loop.
            if (open)
                out.push_back(current);
            // Starting from an empty vector keeps a field of the previous case from leaking into
            // this one.
            current = {};
            current.name = (section + " count " + line.mid(eq + 1).trimmed()).toStdString();
            open = true;
        } else if (name == QLatin1String("Key")) {
            current.key = value;
        } else if (name == QLatin1String("IV")) {
            current.iv = value;
        } else if (name == QLatin1String("PT")) {
            current.pt = value;
        } else if (name == QLatin1String("AAD")) {
            current.aad = value;
        } else if (name == QLatin1String("CT")) {
            current.ct = value;
        } else if (name == QLatin1String("Tag")) {
            current.tag = value;
        }
    }
    if (open)
        out.push_back(current);
    return out;
}

// A failed ASSERT leaves this function, so the vectors after the failing one aren't tried; a
// failed EXPECT lets the loop go on.
void checkGcm(const std::vector<GcmVector>& vectors)
{
    for (const GcmVector& v : vectors) {
        SCOPED_TRACE(v.name);
        QByteArray tag;
        const auto ct = crypto::aesGcmEncrypt(v.key, v.iv, v.pt, v.aad, &tag);
        ASSERT_TRUE(ct.has_value());
        EXPECT_EQ(ct->toHex(), v.ct.toHex());
        EXPECT_EQ(tag.toHex(), v.tag.toHex());

        const auto pt = crypto::aesGcmDecrypt(v.key, v.iv, v.ct, v.aad, v.tag);
        ASSERT_TRUE(pt.has_value());
        EXPECT_EQ(pt->toHex(), v.pt.toHex());

        // The combined form opens the same way, and refuses a changed tag or changed data.
        const QByteArray combined = v.iv + v.ct + v.tag;
        // An empty plaintext is a valid result, so a refusal is turned into "x" to keep the two
        // apart.
        EXPECT_EQ(crypto::aesGcmOpen(v.key, combined, v.aad).value_or("x").toHex(), v.pt.toHex());
        QByteArray badTag = combined;
        badTag[badTag.size() - 1] = char(badTag[badTag.size() - 1] ^ 0x01);
        EXPECT_FALSE(crypto::aesGcmOpen(v.key, badTag, v.aad).has_value());
        // Without additional data there is no byte to change.
        if (!v.aad.isEmpty()) {
            QByteArray badAad = v.aad;
            badAad[0] = char(badAad[0] ^ 0x80);
            EXPECT_FALSE(crypto::aesGcmOpen(v.key, combined, badAad).has_value());
        }
    }
}

} // namespace

TEST(Crypto, AesGcmMatchesTheNistVectors)
{
    const auto vectors = gcmVectorsFromJson();
    ASSERT_EQ(vectors.size(), 375u);
    checkGcm(vectors);
}

TEST(Crypto, AesGcmMatchesTheNistResponseFile)
{
    const auto vectors = gcmVectorsFromRsp();
    ASSERT_EQ(vectors.size(), 50u);
    checkGcm(vectors);
}

TEST(Crypto, AesGcmSealMakesFreshNoncesAndOpensItsOwnBox)
{
    const QByteArray key(32, '\x42');
    const QByteArray text = "some text to seal";
    const auto a = crypto::aesGcmSeal(key, text);
    const auto b = crypto::aesGcmSeal(key, text);
    ASSERT_TRUE(a && b);
    // GCM doesn't pad: the 17 bytes of text give 17 bytes of ciphertext, between the nonce and the
    // tag.
    EXPECT_EQ(a->size(), crypto::kGcmNonceSize + text.size() + crypto::kGcmTagSize);
    // Using a nonce twice with one key breaks GCM, so even the same text must get a new one.
    EXPECT_NE(a->left(crypto::kGcmNonceSize), b->left(crypto::kGcmNonceSize));
    EXPECT_EQ(crypto::aesGcmOpen(key, *a), text);
    EXPECT_FALSE(crypto::aesGcmOpen(QByteArray(32, '\x43'), *a).has_value());
    // One byte less than the box of an empty text, the shortest there can be.
    EXPECT_FALSE(crypto::aesGcmOpen(key, a->left(crypto::kGcmNonceSize + crypto::kGcmTagSize - 1)).has_value());
    // Keys of another length are refused rather than used.
    EXPECT_FALSE(crypto::aesGcmSeal(QByteArray(16, '\x42'), text).has_value());
}

TEST(Crypto, HmacSha256MatchesRfc4231)
{
    // The subscript result is copied into cases here, so it outlives the temporary document.
    const auto cases = readJson("hmac_sha256_rfc4231.json")["cases"];
    ASSERT_EQ(cases.size(), 7u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["rfc4231_test_case"].get<int>());
        const QByteArray mac = crypto::hmacSha256(hex(c["key_hex"]), hex(c["data_hex"]));
        EXPECT_EQ(mac.toHex().toStdString(), c["full_untruncated_hmac_hex"].get<std::string>());
        // hmacSha256 returns the full 32 bytes; for a truncated case the leftmost bytes are
        // compared as well.
        if (!c["truncated_to_bytes"].is_null()) {
            EXPECT_EQ(mac.left(c["truncated_to_bytes"].get<int>()).toHex().toStdString(),
                      c["hmac_sha256_hex"].get<std::string>());
        }
    }
}

TEST(Crypto, Sha256MatchesTheFipsExamples)
{
    int checked = 0;
    const nlohmann::json file = readJson("sha256_vectors.json");
    for (const auto& c : file["cases"]) {
        const QByteArray unit = QByteArray::fromStdString(c["message_ascii"].get<std::string>());
        const qint64 repeat = c["repeat"].get<qint64>();
        // The 1 GiB example is left to a slow run.
        if (unit.size() * repeat > 64 * 1024 * 1024)
            continue;
        SCOPED_TRACE(c["name"].get<std::string>());
        EXPECT_EQ(crypto::sha256(unit.repeated(repeat)).toHex().toStdString(), c["sha256_hex"].get<std::string>());
        ++checked;
    }
    // Shows that the size limit skipped no more than intended; changing the limit or the data file
    // can change this count.
    EXPECT_EQ(checked, 5);
}

TEST(Crypto, RandomBytesAreFreshEachCall)
{
    const QByteArray a = crypto::randomBytes(32);
    const QByteArray b = crypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
    EXPECT_TRUE(crypto::randomBytes(0).isEmpty());
}
