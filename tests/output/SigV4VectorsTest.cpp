// The published Signature Version 4 suites: every case of the maintained edition, signed in the
// header and in the query, and the S3 worked examples.
#include "output/S3Lean.h"
#include "S3TestSupport.h"
#include "output/SigV4.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>

namespace {

const QString kSuite = QStringLiteral(GLIMRA_TEST_DATA "/sigv4/aws-c-auth-v4");

// A file that can't be opened reads as empty. Parsing that as JSON throws, and comparing a
// signature with it fails, so a missing file shows up in the test that needs it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A raw request of the suite, taken apart.
struct RawRequest {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // lowercase name, value as written
    QByteArray body;
};

// Splits "GET /a?b=1 HTTP/1.1" into method GET, path /a and query b=1, all left as written.
// Decoding and normalizing come later, in canonicalPath and queryParams.
RawRequest parseRequest(const QByteArray& text)
{
    RawRequest r;
    const QList<QByteArray> lines = text.split('\n');
    QByteArray target = lines.value(0);
    r.method = target.left(target.indexOf(' '));
    target = target.mid(r.method.size() + 1);
    // The method is cut from the front and the version from the back, so a path that itself holds
    // spaces comes through whole.
    target.chop(QByteArray(" HTTP/1.1").size());
    const qsizetype q = target.indexOf('?');
    r.path = q < 0 ? target : target.left(q);
    r.query = q < 0 ? QByteArray() : target.mid(q + 1);
    qsizetype i = 1;
    for (; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const QByteArray& line = lines[i];
        // A line that starts with a blank belongs to the header above it. The blanks it brings are
        // reduced later by canonicalHeaders.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !r.headers.empty()) {
            r.headers.back().second += ' ' + line; // a folded continuation line
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        r.headers.emplace_back(line.left(colon).toLower(), line.mid(colon + 1));
    }
    // Here i stands on the blank line after the headers. The rest is joined with the same newline
    // it was split at, so the body keeps its exact bytes for the hash. A request that ends without
    // a blank line has an empty body.
    if (i < lines.size())
        r.body = lines.mid(i + 1).join('\n');
    return r;
}

// Header values are trimmed with inner runs of blanks made one; repeated names are joined with ",".
std::vector<SigV4::Header> canonicalHeaders(const RawRequest& r)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::vector<SigV4::Header> out;
    for (const auto& [name, raw] : r.headers) {
        const QByteArray value = QString::fromUtf8(raw).trimmed().replace(blanks, QStringLiteral(" ")).toUtf8();
        // Names are already lowercase, so a plain comparison finds repeats. Values join in the
        // order they were sent: a first "x" and a second "y" give "x,y" at the place of the first.
        auto it = std::find_if(out.begin(), out.end(), [&](const SigV4::Header& h) { return h.first == name; });
        if (it != out.end())
            it->second += ',' + value;
        else
            out.emplace_back(name, value);
    }
    return out;
}

// With normalize set, "/a/./b/../c/" becomes "/a/c/". Without it, empty and dotted segments stay
// as they are and the segments are just encoded again.
QByteArray canonicalPath(const QByteArray& path, bool normalize)
{
    QList<QByteArray> segments = path.split('/');
    if (normalize) {
        QList<QByteArray> kept;
        for (const QByteArray& s : segments) {
            if (s.isEmpty() || s == ".")
                continue;
            // A ".." at the root has nothing to remove and is dropped.
            if (s == "..") {
                if (!kept.isEmpty())
                    kept.removeLast();
                continue;
            }
            kept.append(s);
        }
        // When no segment is left this is "/" already, so the closing slash is added just for a
        // path that kept something; otherwise the root would turn into "//".
        QByteArray out = '/' + kept.join('/');
        if (!kept.isEmpty() && path.endsWith('/'))
            out += '/';
        segments = out.split('/');
    }
    // Each segment is decoded before it is encoded, so an escape already in the path is not taken
    // for a literal percent sign. Working by segment leaves the slashes between them alone, and an
    // escaped slash stays inside its own segment.
    QList<QByteArray> encoded;
    for (const QByteArray& s : segments)
        encoded.append(SigV4::uriEncode(QByteArray::fromPercentEncoding(s)));
    return encoded.join('/');
}

std::vector<std::pair<QByteArray, QByteArray>> queryParams(const QByteArray& query)
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    // Splitting an empty array gives one empty part, which would become a parameter without a
    // name.
    if (query.isEmpty())
        return out;
    for (const QByteArray& part : query.split('&')) {
        // The first "=" divides name from value: "a=b=c" gives the value "b=c", and a bare "a"
        // gives an empty value.
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.emplace_back(QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value));
    }
    return out;
}

// One folder of the suite. The name is the folder's, and expected() uses it to find the answers;
// the time is in seconds since the epoch.
struct SuiteCase {
    std::string name;
    nlohmann::json context;
    RawRequest request;
    double time;
};

SuiteCase loadCase(const QString& name)
{
    SuiteCase c;
    c.name = name.toStdString();
    c.context = nlohmann::json::parse(readFile(kSuite + '/' + name + "/context.json").toStdString());
    c.request = parseRequest(readFile(kSuite + '/' + name + "/request.txt"));
    const auto ts = QDateTime::fromString(QString::fromStdString(c.context["timestamp"].get<std::string>()), Qt::ISODate);
    c.time = static_cast<double>(ts.toSecsSinceEpoch());
    return c;
}

QByteArray expected(const SuiteCase& c, const char* file)
{
    return readFile(kSuite + '/' + QString::fromStdString(c.name) + '/' + file);
}

// The key must be present in context.json and hold a string; optional entries such as the session
// token are read elsewhere with a check.
QByteArray ctx(const SuiteCase& c, const char* key)
{
    return QByteArray::fromStdString(c.context[key].get<std::string>());
}

SigV4::Credentials credentialsOf(const SuiteCase& c)
{
    const auto& cred = c.context["credentials"];
    return {QByteArray::fromStdString(cred["access_key_id"].get<std::string>()),
            QByteArray::fromStdString(cred["secret_access_key"].get<std::string>())};
}

// No value means the header or parameter is left out entirely, which signs differently from an
// empty one. That happens when the case has no token and when it asks for the token to be omitted.
std::optional<QByteArray> sessionToken(const SuiteCase& c)
{
    const auto& cred = c.context["credentials"];
    if (!cred.contains("token") || c.context.value("omit_session_token", false))
        return std::nullopt;
    return QByteArray::fromStdString(cred["token"].get<std::string>());
}

// The maintained edition has 38 cases; a folder with fewer was copied short.
constexpr qsizetype kSuiteCases = 38;

// Each subfolder counts as a case. A missing suite folder gives an empty list, which the count
// check in the tests turns into a failure instead of a loop that passes without running.
QStringList suiteCases()
{
    return QDir(kSuite).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(SigV4Suite, EveryCaseMatchesWhenSignedInTheHeader)
{
    const QStringList names = suiteCases();
    ASSERT_EQ(names.size(), kSuiteCases);
    for (const QString& name : names) {
        const SuiteCase c = loadCase(name);
        SCOPED_TRACE(c.name);
        SigV4::Request request;
        request.method = c.request.method;
        request.canonicalURI = canonicalPath(c.request.path, c.context["normalize"].get<bool>());
        request.canonicalQuery = SigV4::canonicalQuery(queryParams(c.request.query));
        request.headers = canonicalHeaders(c.request);
        // The hash goes into the request for each case; sign_body decides just whether it is also
        // sent, and so signed, as a header.
        request.payloadHash = SigV4::sha256Hex(c.request.body);
        request.headers.emplace_back("x-amz-date", SigV4::requestDate(c.time));
        if (c.context["sign_body"].get<bool>())
            request.headers.emplace_back("x-amz-content-sha256", request.payloadHash);
        // The token must be among the headers before sign is called, or the signature would not
        // cover it.
        if (const auto token = sessionToken(c))
            request.headers.emplace_back("x-amz-security-token", *token);

        const SigV4::Signed s = SigV4::sign(request, c.time, ctx(c, "region"), ctx(c, "service"), credentialsOf(c));
        // The three values are checked in the order they derive from one another, so the first
        // mismatch shows the stage that went wrong; the signature alone would tell nothing of the
        // cause.
        EXPECT_EQ(s.canonicalRequest, expected(c, "header-canonical-request.txt"));
        EXPECT_EQ(s.stringToSign, expected(c, "header-string-to-sign.txt"));
        EXPECT_EQ(s.signature, expected(c, "header-signature.txt"));
        // The newlines on both sides make this match the whole header line, not a part of a longer
        // one.
        EXPECT_TRUE(expected(c, "header-signed-request.txt").contains("\nAuthorization:" + s.authorization + '\n'));
    }
}

TEST(SigV4Suite, EveryCaseMatchesWhenPresignedInTheQuery)
{
    const QStringList names = suiteCases();
    ASSERT_EQ(names.size(), kSuiteCases);
    for (const QString& name : names) {
        const SuiteCase c = loadCase(name);
        SCOPED_TRACE(c.name);
        const SigV4::Credentials credentials = credentialsOf(c);
        const QByteArray date = SigV4::requestDate(c.time);
        // The scope takes the day alone: the first eight characters of "20150830T123600Z" are
        // "20150830".
        const QByteArray scope = SigV4::credentialScope(date.left(8), ctx(c, "region"), ctx(c, "service"));

        SigV4::Request request;
        request.method = c.request.method;
        request.canonicalURI = canonicalPath(c.request.path, c.context["normalize"].get<bool>());
        request.headers = canonicalHeaders(c.request);
        request.payloadHash = SigV4::sha256Hex(c.request.body);
        QByteArray signedHeaders;
        // Called for the list of signed header names alone. That list must stand in the query, and
        // the query is part of the canonical request, so the names are needed before the real
        // request can be built.
        SigV4::canonicalRequest(request, &signedHeaders);
        auto params = queryParams(c.request.query);
        params.emplace_back("X-Amz-Algorithm", SigV4::kAlgorithm);
        params.emplace_back("X-Amz-Credential", credentials.accessKey + '/' + scope);
        params.emplace_back("X-Amz-Date", date);
        params.emplace_back("X-Amz-Expires", QByteArray::number(c.context["expiration_in_seconds"].get<int>()));
        params.emplace_back("X-Amz-SignedHeaders", signedHeaders);
        if (const auto token = sessionToken(c))
            params.emplace_back("X-Amz-Security-Token", *token);
        // Built once all parameters are in place, the case's own and the signing ones, since the
        // signature covers the full query. The signature itself is absent because it is not yet
        // known.
        request.canonicalQuery = SigV4::canonicalQuery(params);

        const SigV4::Signed s = SigV4::sign(request, c.time, ctx(c, "region"), ctx(c, "service"), credentials);
        EXPECT_EQ(s.canonicalRequest, expected(c, "query-canonical-request.txt"));
        EXPECT_EQ(s.stringToSign, expected(c, "query-string-to-sign.txt"));
        EXPECT_EQ(s.signature, expected(c, "query-signature.txt"));
        // The leading "&" and the closing space require the signature to be the last parameter,
        // right before the protocol version.
        EXPECT_TRUE(expected(c, "query-signed-request.txt").contains("&X-Amz-Signature=" + s.signature + ' '));
    }
}

namespace {

nlohmann::json s3Examples()
{
    return nlohmann::json::parse(readFile(QStringLiteral(GLIMRA_TEST_DATA "/sigv4/s3_examples.json")).toStdString());
}

// Gives a JSON null for an unknown name, which the caller can tell from a case by asking whether
// it is an object.
nlohmann::json exampleCase(const nlohmann::json& all, const std::string& name)
{
    for (const auto& c : all["cases"])
        if (c["name"] == name)
            return c;
    return nullptr;
}

QByteArray str(const nlohmann::json& j)
{
    return QByteArray::fromStdString(j.get<std::string>());
}

} // namespace

TEST(SigV4Suite, S3WorkedExamples)
{
    const nlohmann::json all = s3Examples();
    const SigV4::Credentials credentials{str(all["credentials"]["access_key_id"]),
                                         str(all["credentials"]["secret_access_key"])};
    const QByteArray region = str(all["credentials"]["region"]);
    // The examples are signed for this one moment, 1369353600 seconds since the epoch; another
    // time would change both the scope and the signature.
    const double utcTime = static_cast<double>(
        QDateTime::fromString(QStringLiteral("2013-05-24T00:00:00Z"), Qt::ISODate).toSecsSinceEpoch());

    // The path goes to the signer as it stands, without canonicalPath, so it must be encoded
    // already: the "$" in the object's name is written as %24.
    struct Example {
        const char* name;
        const char* canonicalURI;
        QByteArray payload;
    };
    const Example examples[] = {
        {"s3-get-object-range", "/test.txt", {}},
        {"s3-put-object", "/test%24file.text", "Welcome to Amazon S3."},
    };
    for (const Example& ex : examples) {
        SCOPED_TRACE(ex.name);
        const nlohmann::json c = exampleCase(all, ex.name);
        ASSERT_TRUE(c.is_object());
        SigV4::Request request;
        request.method = str(c["inputs"]["method"]);
        request.canonicalURI = ex.canonicalURI;
        // Headers come from the example as stored, with none added here, unlike in the suite's
        // cases.
        for (const auto& [name, value] : c["inputs"]["headers"].items())
            request.headers.emplace_back(QByteArray::fromStdString(name), str(value));
        request.payloadHash = SigV4::sha256Hex(ex.payload);
        const SigV4::Signed s = SigV4::sign(request, utcTime, region, "s3", credentials);
        // An example may lack the canonical request or the payload hash, and these are checked
        // where given. The string to sign and the signature are required of each.
        if (c["expected"].contains("canonical_request")) {
            EXPECT_EQ(s.canonicalRequest, str(c["expected"]["canonical_request"]));
        }
        if (c["expected"].contains("payload_sha256")) {
            EXPECT_EQ(request.payloadHash, str(c["expected"]["payload_sha256"]));
        }
        EXPECT_EQ(s.stringToSign, str(c["expected"]["string_to_sign"]));
        EXPECT_EQ(s.signature, str(c["expected"]["signature"]));
    }

    const nlohmann::json p = exampleCase(all, "s3-presigned-get");
    const SigV4::Presigned presigned = SigV4::presignGet("examplebucket.s3.amazonaws.com", "/test.txt",
                                                         p["inputs"]["expires"].get<int>(), utcTime, region, "s3",
                                                         credentials);
    EXPECT_EQ(presigned.parts.canonicalRequest, str(p["expected"]["canonical_request"]));
    EXPECT_EQ(presigned.parts.stringToSign, str(p["expected"]["string_to_sign"]));
    EXPECT_EQ(presigned.parts.signature, str(p["expected"]["signature"]));
    EXPECT_EQ(presigned.query, str(p["expected"]["url_query"]));

    // Checks the derived key by itself, since in the other examples a wrong key would show just as
    // a wrong signature.
    const nlohmann::json k = exampleCase(all, "signing-key-iam-20150830");
    EXPECT_EQ(SigV4::hexString(SigV4::signingKey(str(k["inputs"]["secret"]), str(k["inputs"]["date"]),
                                                 str(k["inputs"]["region"]), str(k["inputs"]["service"]))),
              str(k["expected"]["signing_key_hex"]));
}
