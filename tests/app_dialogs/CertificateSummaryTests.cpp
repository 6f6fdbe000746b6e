// The certificate summary against certificates made by the openssl command, whose own printout is the
// reference for fingerprints and key sizes; names with markup stay text in the view.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <QLabel>
#include <QTextBrowser>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>

#include "DialogsTestSupport.h"
#include "dialogs/QDCertificateSummary.h"
#include "dialogs/QDQtInitDialogController.h"
#include "foundation/containers/NData.h"
#include "net/NSSLCertificate.h"

namespace {

std::string lowerFingerprint(const std::string& printout) {
    std::string value = printout.substr(printout.find('=') + 1);
    value.erase(std::remove_if(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c); }),
                value.end());
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return value;
}

int printedKeyBits(const std::string& text) {
    std::smatch match;
    return std::regex_search(text, match, std::regex("Public-Key: \\((\\d+) bit\\)")) ? std::stoi(match[1])
                                                                                      : -1;
}

QDCertificateSummary summaryOf(const std::string& der, time_t now = std::time(nullptr)) {
    QDCertificateSummary summary;
    EXPECT_TRUE(
        qdCertificateSummaryFromDER(reinterpret_cast<const uint8_t*>(der.data()), der.size(), now, &summary));
    return summary;
}

TEST(CertificateSummary, FieldsAgreeWithTheOpenSSLPrintout) {
    CertificateMaker maker;
    maker.selfSigned("ca", "rsa:2048", "/CN=Test Root CA/O=Quendal Tests");
    struct Case {
        const char* name;
        const char* key;  // null: signed by "ca"
        const char* subject;
        const char* commonName;
        const char* issuer;
        bool selfSigned;
        const char* keyType;
    } cases[] = {
        {"rsa2048", "rsa:2048", "/CN=desk-2048", "desk-2048", "desk-2048", true, "RSA"},
        {"rsa4096", "rsa:4096", "/CN=desk-4096", "desk-4096", "desk-4096", true, "RSA"},
        {"ec256", "ec", "/CN=desk-ec", "desk-ec", "desk-ec", true, "EC (prime256v1)"},
        {"casigned", nullptr, "/CN=server.example", "server.example", "Test Root CA", false, "RSA"},
        {"nocn", "ec", "/O=Only An Organisation", "", "", true, "EC (prime256v1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pem =
            c.key ? maker.selfSigned(c.name, c.key, c.subject) : maker.signedBy(c.name, "ca", c.subject);
        QDCertificateSummary summary = summaryOf(maker.der(pem));
        EXPECT_EQ(summary.subjectCommonName, c.commonName);
        EXPECT_EQ(summary.issuerCommonName, c.issuer);
        EXPECT_EQ(summary.selfSigned, c.selfSigned);
        EXPECT_EQ(summary.keyType, c.keyType);
        EXPECT_EQ(summary.keyBits, printedKeyBits(maker.print(pem, {"-text"})));
        EXPECT_EQ(summary.sha1Fingerprint, lowerFingerprint(maker.print(pem, {"-fingerprint", "-sha1"})));
        EXPECT_EQ(summary.sha256Fingerprint, lowerFingerprint(maker.print(pem, {"-fingerprint", "-sha256"})));
        EXPECT_EQ(summary.sha256Fingerprint.size(), 32u * 3 - 1);
        // 25 bytes as pairs, then "..." (every key here is longer than 25 bytes).
        EXPECT_EQ(summary.keyData.size(), 25u * 3 - 1 + 3);
        EXPECT_EQ(summary.keyData.substr(summary.keyData.size() - 3), "...");
        EXPECT_FALSE(summary.expired);
        EXPECT_FALSE(summary.notYetValid);
        EXPECT_FALSE(summary.notAfter.empty());

        std::string html = qdCertificateSummaryHTML(summary);
        EXPECT_EQ(html.find("Self signed root certificate.") != std::string::npos, c.selfSigned);
        EXPECT_NE(html.find("<b>Key Size (bits): </b>" + std::to_string(summary.keyBits) + "<br>"),
                  std::string::npos);
        EXPECT_NE(html.find("SHA-256: " + summary.sha256Fingerprint), std::string::npos);
    }
}

TEST(CertificateSummary, ValidityIsJudgedAtTheGivenTime) {
    CertificateMaker maker;
    std::string der = maker.der(maker.selfSigned("dated", "ec", "/CN=dated"));
    const time_t now = std::time(nullptr);
    struct Case {
        time_t at;
        bool expired;
        bool notYetValid;
    } cases[] = {{now, false, false}, {now + 31 * 86400, true, false}, {now - 2 * 86400, false, true}};
    for (const Case& c : cases) {
        QDCertificateSummary summary = summaryOf(der, c.at);
        EXPECT_EQ(summary.expired, c.expired);
        EXPECT_EQ(summary.notYetValid, c.notYetValid);
        std::string html = qdCertificateSummaryHTML(summary);
        EXPECT_EQ(html.find("has expired") != std::string::npos, c.expired);
    }
}

TEST(CertificateSummary, MarkupAndControlCharactersInNamesStayText) {
    CertificateMaker maker;
    const std::string name = "<b>bold</b> & <a href=\"x\">link</a>\x01\x1b";
    std::string subject = "/CN=";
    for (char c : name) subject += c == '/' ? std::string("\\/") : std::string(1, c);  // "/" starts a field
    std::string pem = maker.selfSigned("markup", "ec", subject);
    std::string der = maker.der(pem);
    QDCertificateSummary summary = summaryOf(der);
    EXPECT_EQ(summary.subjectCommonName, "<b>bold</b> & <a href=\"x\">link</a>\\x01\\x1b");
    std::string html = qdCertificateSummaryHTML(summary);
    EXPECT_EQ(html.find("<b>bold"), std::string::npos);
    EXPECT_EQ(html.find("<a href"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;"), std::string::npos);

    // The page of the window shows the name as typed, with no link and no bold run made of it.
    RecordingAnswerTarget target;
    NRef<RFBSettings> settings = vncComputer();
    QDQtInitDialogController window(&target, settings.get());
    NRef<NSSLCertificate> certificate = NSSLCertificate::certificateWithDERData(dataOf(der).get());
    ASSERT_NE(certificate, nullptr);
    window.showRDPCertificatePage(NSTR("<i>host</i>"), certificate.get());
    auto* browser = window.content()->findChild<QTextBrowser*>(QStringLiteral("QDCertificateDetails"));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(
        browser->toPlainText().contains(QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>\\x01\\x1b")));
    EXPECT_FALSE(browser->toHtml().contains(QStringLiteral("href=\"x\"")));
    auto* question = window.content()->findChild<QLabel*>(QStringLiteral("QDCertificateQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->textFormat(), Qt::PlainText);
    EXPECT_TRUE(question->text().contains(QStringLiteral("'<i>host</i>'")));
}

TEST(CertificateSummary, RefusesWhatIsNotExactlyOneCertificate) {
    CertificateMaker maker;
    std::string der = maker.der(maker.selfSigned("whole", "ec", "/CN=whole"));
    const std::string inputs[] = {std::string(), der.substr(0, der.size() - 1), der + std::string(1, '\0'),
                                  std::string(64, '\x30'), "-----BEGIN CERTIFICATE-----"};
    for (const std::string& input : inputs) {
        QDCertificateSummary summary;
        summary.subjectCommonName = "untouched";
        EXPECT_FALSE(qdCertificateSummaryFromDER(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                                 std::time(nullptr), &summary));
        EXPECT_EQ(summary.subjectCommonName, "untouched");
    }
}

// The thread's OpenSSL error queue is empty after a summary, whether the bytes were a certificate or
// not.
TEST(CertificateSummary, LeavesNoOpenSSLErrorBehind) {
    CertificateMaker maker;
    const std::string inputs[] = {maker.der(maker.selfSigned("queue-rsa", "rsa:1024", "/CN=queue-rsa")),
                                  maker.der(maker.selfSigned("queue-ec", "ec", "/CN=queue-ec")),
                                  std::string(64, '\x30'), "-----BEGIN CERTIFICATE-----"};
    ERR_clear_error();
    for (const std::string& input : inputs) {
        QDCertificateSummary summary;
        qdCertificateSummaryFromDER(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                    std::time(nullptr), &summary);
        EXPECT_EQ(ERR_peek_error(), 0u) << input.size();
    }
}

}  // namespace
