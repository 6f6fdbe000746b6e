// The code-signature verifier over detached CMS signatures made by the openssl tool and signatures
// embedded in PE images by osslsigncode (the feed fake's test CA): who may sign, a pinned signer key,
// revocation, tampering, and what each refusal logs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "UpdateTestSupport.h"
#include "foundation/NClassFactory.h"
#include "peers/PeerProcess.h"
#include "support/LogCapture.h"
#include "update/NCSVerifier.h"

namespace {

using updatetest::feed;
using updatetest::ns;

NRef<NObject> verifierObjectForTest() {
    return NClassFactory::shared()->createObject(NCSVerifier::kClass);
}

TEST(CSVerifier, WhoMaySign) {
    const std::string ca = feed().file("ca.crt");
    const std::string crl = feed().file("crl.pem");
    struct Case {
        const char* file;
        bool passes;
        const char* reason;  // the line that explains a refusal
    } cases[] = {
        {"Setup.exe", true, "Verification successful."},
        {"LookAlike.exe", false, "Authority name does not match the required one."},  // "Corvend Tools Ltd"
        {"LowerCase.exe", false, "Authority name does not match the required one."},  // "corvend"
        {"Wrong.exe", false, "Authority name does not match the required one."},
        {"Unsigned.exe", false, "Verification failed: File is not signed."},
        {"UnknownCA.exe", false, "Verification failed: The signature is present, but not trusted."},
        {"Revoked.exe", false, "Verification failed: The signature is present, but specifically disallowed."},
        {"Tampered.exe", false, "Untrusted or malformed signature."},
        {"no-such-file.exe", false, "Verification failed: File is not signed."},
        // Signatures embedded in PE images.
        {"PESetup.exe", true, "Verification successful."},
        {"PE64Setup.exe", true, "Verification successful."},   // PE32+
        {"PEChecksum.exe", true, "Verification successful."},  // the checksum is outside the digest
        {"PELookAlike.exe", false, "Authority name does not match the required one."},
        {"PEWrong.exe", false, "Authority name does not match the required one."},
        {"PEUnsigned.exe", false, "Verification failed: File is not signed."},
        {"PEUnknownCA.exe", false, "Verification failed: The signature is present, but not trusted."},
        {"PERevoked.exe", false,
         "Verification failed: The signature is present, but specifically disallowed."},
        {"PETampered.exe", false, "Verification failed: Unknown status (-2146869232)."},
        {"PETrailing.exe", false, "Verification failed: Unknown status (-2146869232)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        NRef<NObject> object = verifierObjectForTest();
        NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
        ASSERT_NE(verifier, nullptr);
        verifier->setTrustAnchors(ns(ca).get(), ns(crl).get());
        NRef<NString> path = ns(feed().file("files/" + std::string(c.file)));
        NRef<NString> answer = verifier->verifyFile(path.get(), false, NSTR("Corvend"));
        EXPECT_EQ(answer.get() != nullptr, c.passes);
        if (c.passes) {
            EXPECT_EQ(answer.get(), path.get());
        }
        EXPECT_TRUE(log.mentions(c.reason)) << log.text();
        if (!c.passes && !log.mentions("Authority name")) {
            EXPECT_TRUE(log.mentions("Untrusted or malformed signature.")) << log.text();
        }
    }
}

TEST(CSVerifier, RevocationOnlyWithACRLAndAnUnreadableCRLFails) {
    NRef<NObject> object = verifierObjectForTest();
    NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
    ASSERT_NE(verifier, nullptr);
    NRef<NString> revoked = ns(feed().file("files/Revoked.exe"));
    verifier->setTrustAnchors(ns(feed().file("ca.crt")).get(), nullptr);
    EXPECT_TRUE(verifier->verifyFile(revoked.get(), false, NSTR("Corvend")));
    verifier->setTrustAnchors(ns(feed().file("ca.crt")).get(), ns(feed().file("files/Setup.exe")).get());
    EXPECT_FALSE(verifier->verifyFile(ns(feed().file("files/Setup.exe")).get(), false, NSTR("Corvend")));
    // Without an anchor nothing is trusted.
    verifier->setTrustAnchors(nullptr, nullptr);
    EXPECT_FALSE(verifier->verifyFile(ns(feed().file("files/Setup.exe")).get(), false, NSTR("Corvend")));
}

TEST(CSVerifier, PinnedSignerKey) {
    const std::string good = peers::readFile(feed().file("good.pin"));
    ASSERT_EQ(good.size(), 64u);
    std::string upperWithColons;
    for (size_t i = 0; i < good.size(); i += 2) {
        if (i > 0) upperWithColons += ':';
        upperWithColons += char(std::toupper(good[i]));
        upperWithColons += char(std::toupper(good[i + 1]));
    }
    std::string oneDigitOff = good;
    oneDigitOff[10] = oneDigitOff[10] == '0' ? '1' : '0';
    struct Case {
        std::string pin;
        const char* file;
        bool passes;
    } cases[] = {
        {good, "Setup.exe", true},
        {good, "PESetup.exe", true},
        {upperWithColons, "Setup.exe", true},
        {"", "Revoked.exe", true},     // no pin: any key of the required name (no CRL here)
        {good, "Revoked.exe", false},  // "Corvend" too, but another key
        {good, "PERevoked.exe", false},
        {peers::readFile(feed().file("revoked.pin")), "Revoked.exe", true},
        {oneDigitOff, "Setup.exe", false},
        {good.substr(0, 62), "Setup.exe", false},  // no SHA-256: nothing passes
        {good + "00", "Setup.exe", false},
        {"not a digest", "Setup.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin + " " + c.file);
        LogCapture log;
        NRef<NObject> object = verifierObjectForTest();
        NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
        ASSERT_NE(verifier, nullptr);
        verifier->setTrustAnchors(ns(feed().file("ca.crt")).get(), nullptr);
        verifier->setPinnedSignerKey(ns(c.pin).get());
        NRef<NString> answer = verifier->verifyFile(ns(feed().file("files/" + std::string(c.file))).get(),
                                                    false, NSTR("Corvend"));
        EXPECT_EQ(answer.get() != nullptr, c.passes);
        if (!c.passes) {
            EXPECT_TRUE(log.mentions("Authority name does not match the required one.")) << log.text();
        }
    }
}

TEST(CSVerifier, RefusedBeforeLookingAtTheFile) {
    NRef<NObject> object = verifierObjectForTest();
    NCSVerifier* verifier = ncast<NCSVerifier>(object.get());
    ASSERT_NE(verifier, nullptr);
    verifier->setTrustAnchors(ns(feed().file("ca.crt")).get(), nullptr);
    NRef<NString> good = ns(feed().file("files/Setup.exe"));
    struct Case {
        NString* path;
        bool archive;
        NString* signer;
        const char* line;
    } cases[] = {
        {nullptr, false, NSTR("Corvend"), "No data for verification specified."},
        {good.get(), false, nullptr, "No data for verification specified."},
        {good.get(), true, NSTR("Corvend"), "Unzipping is not supported."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(verifier->verifyFile(c.path, c.archive, c.signer));
        EXPECT_TRUE(log.mentions(c.line)) << log.text();
        EXPECT_FALSE(log.mentions("Verification")) << log.text();
    }
}

}  // namespace
