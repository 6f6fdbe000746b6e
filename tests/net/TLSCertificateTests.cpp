// Certificates: what NSSLCertificate reads from certificates made by the openssl tool, and what the
// self-signed certificate maker makes, both checked against the tool's own view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "TLSTestSupport.h"
#include "foundation/containers/NArray.h"
#include "net/NSSLCertificate.h"
#include "net/openssl/NOpenSSLHelper.h"
#include "support/LogCapture.h"
#include "support/TestText.h"

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "SHA1 Fingerprint=AB:CD:..." from the tool, as the lower-case pairs.
std::string toolFingerprint(const std::string& certificatePath) {
    peers::CommandResult r =
        peers::runCommand({"openssl", "x509", "-in", certificatePath, "-noout", "-fingerprint", "-sha1"});
    EXPECT_TRUE(r.ok()) << r.errors;
    std::string line = r.output;
    size_t equals = line.find('=');
    if (equals == std::string::npos) return std::string();
    line = line.substr(equals + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return lowered(line);
}

// The certificate's public key in DER form (SubjectPublicKeyInfo), as the tool writes it.
std::string toolPublicKeyDER(const std::string& certificatePath) {
    peers::CommandResult pem =
        peers::runCommand({"openssl", "x509", "-in", certificatePath, "-noout", "-pubkey"});
    EXPECT_TRUE(pem.ok()) << pem.errors;
    peers::CommandResult der =
        peers::runCommand({"openssl", "pkey", "-pubin", "-outform", "DER"}, pem.output);
    EXPECT_TRUE(der.ok()) << der.errors;
    return der.output;
}

NRef<NSSLCertificate> certificateFromFile(const std::string& path) {
    return NSSLCertificate::certificateWithPEMData(fileData(path).get());
}

}  // namespace

TEST(TLSCertificate, ReadsWhatTheToolWrote) {
    const peers::TestPKI& pki = testPKI();
    struct Case {
        const char* file;
        const char* subject;
        const char* issuer;
        bool selfSigned;
    } cases[] = {
        {"ca.crt", "Test Root CA", "Test Root CA", true},
        {"int.crt", "Test Intermediate CA", "Test Root CA", false},
        {"server.crt", "localhost", "Test Intermediate CA", false},
        {"self.crt", "localhost", "localhost", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        NRef<NSSLCertificate> certificate = certificateFromFile(pki.file(c.file));
        ASSERT_TRUE(certificate);
        EXPECT_EQ(textOf(certificate->subjectCommonName().get()), c.subject);
        EXPECT_EQ(textOf(certificate->issuerCommonName().get()), c.issuer);
        EXPECT_EQ(certificate->isSelfSigned(), c.selfSigned);

        NRef<NString> fingerprint = certificate->fingerprint();
        ASSERT_TRUE(fingerprint);
        EXPECT_EQ(fingerprint->length(), 59u);
        EXPECT_EQ(textOf(fingerprint.get()), toolFingerprint(pki.file(c.file)));
        EXPECT_EQ(bytesOf(certificate->publicKeyData().get()), toolPublicKeyDER(pki.file(c.file)));

        // DER and PEM forms make the same certificate again.
        NRef<NSSLCertificate> fromDER = NSSLCertificate::certificateWithDERData(certificate->derData().get());
        NRef<NSSLCertificate> fromPEM = NSSLCertificate::certificateWithPEMData(certificate->pemData().get());
        ASSERT_TRUE(fromDER && fromPEM);
        EXPECT_TRUE(fromDER->isEqual(certificate.get()));
        EXPECT_TRUE(fromPEM->isEqual(certificate.get()));
        EXPECT_EQ(fromDER->hash(), certificate->hash());
    }
    NRef<NSSLCertificate> root = certificateFromFile(pki.file("ca.crt"));
    NRef<NSSLCertificate> leaf = certificateFromFile(pki.file("server.crt"));
    EXPECT_FALSE(root->isEqual(leaf.get()));
}

TEST(TLSCertificate, PEMTextWithSeveralCertificatesAndBrokenInput) {
    const peers::TestPKI& pki = testPKI();
    std::string chain = peers::readFile(pki.file("server-chain.crt"));
    NRef<NArray> certificates = NSSLCertificate::certificatesWithPEMData(ndata(chain).get());
    ASSERT_TRUE(certificates);
    ASSERT_EQ(certificates->count(), 2u);
    EXPECT_EQ(
        textOf(ncast<NSSLCertificate>(certificates->objectAtIndexNoRetain(0))->subjectCommonName().get()),
        "localhost");
    EXPECT_EQ(
        textOf(ncast<NSSLCertificate>(certificates->objectAtIndexNoRetain(1))->subjectCommonName().get()),
        "Test Intermediate CA");

    // A block cut short in the middle is refused as a whole; so is text without certificates.
    std::string cut = chain.substr(0, chain.size() - 200);
    EXPECT_FALSE(NSSLCertificate::certificatesWithPEMData(ndata(cut).get()));
    EXPECT_FALSE(NSSLCertificate::certificatesWithPEMData(ndata("no certificate here\n").get()));
    EXPECT_FALSE(NSSLCertificate::certificateWithPEMData(ndata("-----BEGIN CERTIFICATE-----\nAAAA\n").get()));
    EXPECT_FALSE(NSSLCertificate::certificatesWithPEMData(nullptr));
    // The private key is not a certificate.
    EXPECT_FALSE(NSSLCertificate::certificatesWithPEMData(fileData(pki.file("server.key")).get()));

    // DER: exactly one certificate, nothing before or after it.
    NRef<NData> der = certificateFromFile(pki.file("server.crt"))->derData();
    std::string bytes = bytesOf(der.get());
    EXPECT_TRUE(NSSLCertificate::certificateWithDERData(ndata(bytes).get()));
    EXPECT_FALSE(NSSLCertificate::certificateWithDERData(ndata(bytes + "x").get()));
    EXPECT_FALSE(NSSLCertificate::certificateWithDERData(ndata(bytes.substr(0, bytes.size() - 1)).get()));
    EXPECT_FALSE(NSSLCertificate::certificateWithDERData(ndata("").get()));
}

TEST(TLSCertificate, SelfSignedCertificatesAsTheToolSeesThem) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    for (int32_t kind : {kNSSLKeyRSA2048, kNSSLKeyECP256}) {
        SCOPED_TRACE(kind);
        NRef<NData> certificatePEM, keyPEM;
        NRef<NArray> names = NArray::arrayWithObjects(NSTR("localhost"), NSTR("127.0.0.1"), NSTR("::1"));
        ASSERT_EQ(NOpenSSLHelper::createSelfSignedCertificate(NSTR("Quendal test"), names.get(), 30, kind,
                                                              &certificatePEM, &keyPEM),
                  NResultOK);
        ASSERT_TRUE(certificatePEM && keyPEM);
        std::string certificatePath = folder.file("made.crt");
        std::string keyPath = folder.file("made.key");
        ASSERT_TRUE(peers::writeFile(certificatePath, bytesOf(certificatePEM.get())));
        ASSERT_TRUE(peers::writeFile(keyPath, bytesOf(keyPEM.get())));

        peers::CommandResult text =
            peers::runCommand({"openssl", "x509", "-in", certificatePath, "-noout", "-text"});
        ASSERT_TRUE(text.ok()) << text.errors;
        EXPECT_NE(text.output.find("Subject: CN = Quendal test"), std::string::npos) << text.output;
        EXPECT_NE(text.output.find("Issuer: CN = Quendal test"), std::string::npos);
        EXPECT_NE(text.output.find("Version: 3"), std::string::npos);
        EXPECT_NE(text.output.find("DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"),
                  std::string::npos);
        EXPECT_NE(text.output.find("TLS Web Server Authentication"), std::string::npos);
        EXPECT_NE(text.output.find("CA:FALSE"), std::string::npos);
        EXPECT_NE(text.output.find(kind == kNSSLKeyRSA2048 ? "(2048 bit)" : "prime256v1"), std::string::npos);

        // The tool verifies the certificate against itself for a TLS server named localhost.
        peers::CommandResult verified =
            peers::runCommand({"openssl", "verify", "-CAfile", certificatePath, "-purpose", "sslserver",
                               "-verify_hostname", "localhost", certificatePath});
        EXPECT_TRUE(verified.ok()) << verified.output << verified.errors;

        // The key belongs to the certificate.
        peers::CommandResult keyPublic = peers::runCommand({"openssl", "pkey", "-in", keyPath, "-pubout"});
        peers::CommandResult certificatePublic =
            peers::runCommand({"openssl", "x509", "-in", certificatePath, "-noout", "-pubkey"});
        EXPECT_TRUE(keyPublic.ok() && certificatePublic.ok());
        EXPECT_EQ(keyPublic.output, certificatePublic.output);
        EXPECT_NE(bytesOf(keyPEM.get()).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

        NRef<NSSLCertificate> certificate = NSSLCertificate::certificateWithPEMData(certificatePEM.get());
        ASSERT_TRUE(certificate);
        EXPECT_EQ(textOf(certificate->fingerprint().get()), toolFingerprint(certificatePath));
        EXPECT_TRUE(certificate->isSelfSigned());
    }
}

TEST(TLSCertificate, MakerWithoutNamesUsesTheCommonName) {
    peers::TempDir folder;
    struct Case {
        const char* commonName;
        const char* expected;
    } cases[] = {{"example.test", "DNS:example.test"}, {"127.0.0.1", "IP Address:127.0.0.1"}};
    for (const Case& c : cases) {
        NRef<NData> certificatePEM, keyPEM;
        ASSERT_EQ(NOpenSSLHelper::createSelfSignedCertificate(nstring(c.commonName).get(), nullptr, 1,
                                                              kNSSLKeyECP256, &certificatePEM, &keyPEM),
                  NResultOK);
        ASSERT_TRUE(peers::writeFile(folder.file("c.crt"), bytesOf(certificatePEM.get())));
        peers::CommandResult text = peers::runCommand(
            {"openssl", "x509", "-in", folder.file("c.crt"), "-noout", "-ext", "subjectAltName"});
        EXPECT_NE(text.output.find(c.expected), std::string::npos) << text.output;
    }
}

TEST(TLSCertificate, MakerRefusesBadArguments) {
    NRef<NArray> emptyName = NArray::arrayWithObject(NSTR(""));
    NRef<NArray> notAString = NArray::arrayWithObject(ndata("x").get());
    NRef<NString> zero = NString::stringWithBytes("a\0b", 3, NStringEncodingUTF8);
    NRef<NString> tooLong = nstring(std::string(65, 'x'));
    struct Case {
        const char* what;
        NString* commonName;
        NArray* names;
        int32_t days;
        int32_t kind;
    } cases[] = {
        {"no common name", nullptr, nullptr, 10, kNSSLKeyECP256},
        {"empty common name", NSTR(""), nullptr, 10, kNSSLKeyECP256},
        {"zero in the common name", zero.get(), nullptr, 10, kNSSLKeyECP256},
        {"common name too long", tooLong.get(), nullptr, 10, kNSSLKeyECP256},
        {"no days", NSTR("a"), nullptr, 0, kNSSLKeyECP256},
        {"too many days", NSTR("a"), nullptr, 36501, kNSSLKeyECP256},
        {"unknown key kind", NSTR("a"), nullptr, 10, 7},
        {"empty alternative name", NSTR("a"), emptyName.get(), 10, kNSSLKeyECP256},
        {"alternative name not a string", NSTR("a"), notAString.get(), 10, kNSSLKeyECP256},
    };
    for (const Case& c : cases) {
        NRef<NData> certificatePEM = ndata("old"), keyPEM = ndata("old");
        EXPECT_EQ(NOpenSSLHelper::createSelfSignedCertificate(c.commonName, c.names, c.days, c.kind,
                                                              &certificatePEM, &keyPEM),
                  NResultInvalidArguments)
            << c.what;
        EXPECT_FALSE(certificatePEM) << c.what;
        EXPECT_FALSE(keyPEM) << c.what;
    }
}

TEST(TLSCertificate, TheMakersKeyNeverReachesTheLog) {
    LogCapture log;
    NRef<NData> certificatePEM, keyPEM;
    ASSERT_EQ(NOpenSSLHelper::createSelfSignedCertificate(NSTR("localhost"), nullptr, 1, kNSSLKeyECP256,
                                                          &certificatePEM, &keyPEM),
              NResultOK);
    std::string key = bytesOf(keyPEM.get());
    // The second line of the PEM text is the start of the key's base64 body.
    std::string body = key.substr(key.find('\n') + 1, 40);
    EXPECT_TRUE(log.mentions("<REDACTED>"));
    EXPECT_FALSE(log.mentions(body));
    EXPECT_FALSE(log.mentions("PRIVATE KEY"));
}
