// The code-signature verifier over detached CMS signatures made by the openssl tool (the feed fake's
// test CA): who may sign, revocation, tampering, and what each refusal logs.
#include <gtest/gtest.h>

#include <string>

#include "UpdateTestSupport.h"
#include "foundation/NClassFactory.h"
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
