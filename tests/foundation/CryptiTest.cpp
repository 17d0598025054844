/*
 * Checks that Crypti seals text into Base64 and opens it again, that it refuses damaged or foreign
 * input, and how it frames and keys the text. The key depends on a process-wide salt, so the
 * fixture sets a known one before a test and puts the saved one back afterwards. Tests of the
 * inner form derive the key themselves and call the AES-GCM functions beneath, to read or make the
 * framed plaintext directly.
 */
#include "foundation/Crypti.h"
#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

namespace {

const QString kPass = QStringLiteral("Pass_word_of_thirty_two_letters_");
const QString kSep = QString::fromLatin1(Crypti::kSeparator);

class CryptiTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Crypti::salt();
        Crypti::setSalt(QStringLiteral("S4ltOfSixteen_ch"));
    }
    void TearDown() override { Crypti::setSalt(saved_); }

    static QByteArray box(const QString& sealed) { return QByteArray::fromBase64(sealed.toLatin1()); }
    // A failed encryption becomes an empty string, which no real seal can be, since even an empty
    // text carries a nonce and a tag.
    static QString seal(const QString& text) { return Crypti::encrypt(text, kPass).value_or(QString()); }

private:
    QString saved_;
};

} // namespace

TEST_F(CryptiTest, RoundTrips)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("hello"),
        QStringLiteral("{\"s3access\":\"AKIDEXAMPLE\",\"s3secret\":\"wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY\"}"),
        QStringLiteral("Grüße, 日本語, emoji \U0001F680, tab\tand\nnew line"),
        QStringLiteral("|s|e|p|a|r|a|t|o|"),
        QString(5000, QChar('x')),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        const QString a = seal(text);
        const QString b = seal(text);
        ASSERT_FALSE(a.isEmpty());
        EXPECT_NE(a, b);
        // An empty optional never equals a QString, so the empty text in the list also proves that
        // an empty result differs from a failure.
        EXPECT_EQ(Crypti::decrypt(a, kPass), text);
        EXPECT_EQ(Crypti::decrypt(b, kPass), text);
    }
}

TEST_F(CryptiTest, TextHoldingTheSeparatorOpensWhole)
{
    // Opening has to cut at the first and the last separator. A text of one separator is framed as
    // run, separator, separator, separator, run, and between the outer two lies the one expected
    // back.
    const QString texts[] = {
        "before" + kSep + "after",
        kSep + "leading",
        "trailing" + kSep,
        "one" + kSep + "two" + kSep + "three",
        kSep,
        kSep + kSep,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Crypti::decrypt(seal(text), kPass), text);
    }
}

TEST_F(CryptiTest, DamagedOrForeignInputOpensToNothing)
{
    const QString sealed = seal(QStringLiteral("secret value"));
    const QByteArray raw = box(sealed);
    // A 12-byte nonce and a 16-byte tag make 28, so the rest is ciphertext and index 14, flipped
    // below, is its third byte.
    ASSERT_GT(raw.size(), 28);

    auto flipped = [&](int index) {
        QByteArray b = raw;
        b[index] = char(b[index] ^ 0x01);
        return QString::fromLatin1(b.toBase64());
    };
    // The salt must be back before the next table entry is evaluated, or that entry would fail
    // because of the salt and not its own damage.
    auto otherSalt = [&] {
        Crypti::setSalt(QStringLiteral("AnotherSalt16chr"));
        auto r = Crypti::decrypt(sealed, kPass);
        Crypti::setSalt(QStringLiteral("S4ltOfSixteen_ch"));
        return r;
    };

    // Eight Base64 characters are two whole groups, so a decoder that skips unknown characters
    // would recover the same bytes despite a line break or blank there; these entries need strict
    // decoding. 27 bytes is one short of nonce plus tag, while the 28-byte entry has a tag made
    // over ciphertext that is gone.
    struct Case {
        const char* name;
        std::optional<QString> result;
    } cases[] = {
        {"wrong passphrase", Crypti::decrypt(sealed, kPass + "x")},
        {"wrong salt", otherSalt()},
        {"flipped nonce byte", Crypti::decrypt(flipped(0), kPass)},
        {"flipped ciphertext byte", Crypti::decrypt(flipped(14), kPass)},
        {"flipped tag byte", Crypti::decrypt(flipped(int(raw.size()) - 1), kPass)},
        {"line break in the Base64", Crypti::decrypt(sealed.left(8) + "\n" + sealed.mid(8), kPass)},
        {"trailing line break", Crypti::decrypt(sealed + "\n", kPass)},
        {"blank in the Base64", Crypti::decrypt(sealed.left(8) + " " + sealed.mid(8), kPass)},
        {"not Base64", Crypti::decrypt(QStringLiteral("@@@@not base64@@@@"), kPass)},
        {"27 bytes", Crypti::decrypt(QString::fromLatin1(raw.left(27).toBase64()), kPass)},
        {"nonce and tag only", Crypti::decrypt(QString::fromLatin1((raw.left(12) + raw.right(16)).toBase64()), kPass)},
        {"cut short", Crypti::decrypt(QString::fromLatin1(raw.left(raw.size() - 3).toBase64()), kPass)},
        {"empty", Crypti::decrypt(QString(), kPass)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.result.has_value()) << c.name;
}

TEST_F(CryptiTest, PlaintextIsTheTextBetweenRandomRuns)
{
    const auto key = Crypti::deriveKey(kPass);
    ASSERT_TRUE(key.has_value());
    const QRegularExpression form("^([0-9A-Z]{5,19})" + QRegularExpression::escape(kSep) + "the text"
                                  + QRegularExpression::escape(kSep) + "([0-9A-Z]{5,19})$");
    // Two runs from each of 300 seals give 600 draws. The set is ordered, so its ends are the
    // shortest and longest run.
    std::set<qsizetype> lengths;
    for (int i = 0; i < 300; ++i) {
        const auto plain = platform::crypto::aesGcmOpen(*key, box(seal(QStringLiteral("the text"))));
        ASSERT_TRUE(plain.has_value());
        const auto match = form.match(QString::fromUtf8(*plain));
        ASSERT_TRUE(match.hasMatch()) << plain->toStdString();
        lengths.insert(match.capturedLength(1));
        lengths.insert(match.capturedLength(2));
    }
    // Every run length from 5 to 19 turns up (missing one in 600 draws is vanishingly unlikely).
    EXPECT_EQ(lengths.size(), 15u);
    EXPECT_EQ(*lengths.begin(), 5);
    EXPECT_EQ(*lengths.rbegin(), 19);
}

TEST_F(CryptiTest, OpensSealsWithoutTheSecondSeparatorAsTheOldFormDid)
{
    const auto key = Crypti::deriveKey(kPass);
    ASSERT_TRUE(key.has_value());
    // Seals a plaintext without the framing that encrypt adds, so that the test decides how many
    // separators it holds.
    auto sealRaw = [&](const QString& plain) {
        return QString::fromLatin1(platform::crypto::aesGcmSeal(*key, plain.toUtf8()).value_or(QByteArray()).toBase64());
    };
    EXPECT_EQ(Crypti::decrypt(sealRaw(QStringLiteral("no separator at all")), kPass), "no separator at all");
    EXPECT_EQ(Crypti::decrypt(sealRaw("ABCDE" + kSep + "rest"), kPass), "rest");
}

TEST_F(CryptiTest, KeyIsSha256OfPassphraseAndSalt)
{
    // SHA-256("abc"), the FIPS 180 example, split as passphrase "ab" and salt "c".
    Crypti::setSalt(QStringLiteral("c"));
    // The passphrase comes first in the hash: the other order would hash "cab" and give another
    // digest.
    EXPECT_EQ(Crypti::deriveKey(QStringLiteral("ab")).value_or(QByteArray()).toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Without a salt nothing is sealed or opened.
    Crypti::setSalt(QString());
    EXPECT_FALSE(Crypti::deriveKey(kPass).has_value());
    EXPECT_FALSE(Crypti::encrypt(QStringLiteral("x"), kPass).has_value());
}
