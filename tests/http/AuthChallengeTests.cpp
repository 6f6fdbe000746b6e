// Authentication challenges: Digest per RFC 2617 (its published example), the nonce count, MD5-sess,
// refused algorithms and qualities of protection, the challenge parser, and Basic per RFC 7617.
// Expected digests beside the RFC's own were computed with python3's hashlib.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foundation/containers/NDictionary.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPAuthChallenge.h"
#include "http/NHTTPCredential.h"
#include "support/LogCapture.h"

namespace {

// RFC 2617, section 3.5.
const char* const kRFCChallenge =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
const char* const kRFCNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

NRef<NHTTPCredential> mufasa() {
    return NHTTPCredential::credentialWithUser(NSTR("Mufasa"), NSTR("Circle Of Life"));
}

NRef<NHTTPProtectionSpace> space() {
    return nnew<NHTTPProtectionSpace>(NSTR("host.com"), 80, NSTR("http"), NSTR("/dir/index.html"),
                                      NSTR("httpdigest"));
}

NRef<NHTTPDigestAuthChallenge> digest(const char* qop, const char* algorithm, const char* opaque = nullptr) {
    NRef<NHTTPDigestAuthChallenge> challenge = nnew<NHTTPDigestAuthChallenge>(
        space().get(), NSTR("testrealm@host.com"), qop ? str(qop).get() : nullptr, str(kRFCNonce).get(),
        algorithm ? str(algorithm).get() : nullptr, opaque ? str(opaque).get() : nullptr);
    challenge->setCnonceSource([] { return NString::constantString("0a4f113b"); });
    return challenge;
}

std::string answer(NHTTPDigestAuthChallenge* challenge, NResult* result = nullptr) {
    NRef<NString> value;
    NResult r = challenge->authorizationValue(NSTR("GET"), NSTR("/dir/index.html"), mufasa().get(), &value);
    if (result) *result = r;
    return value ? text(value.get()) : "(none)";
}

std::string parameter(const std::string& value, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(value, match, std::regex("[ ,]" + name + "=(\"[^\"]*\"|[^,]*)")))
        return "(absent)";
    return match[1];
}

}  // namespace

TEST(DigestChallenge, RFC2617ExampleGivesItsPublishedResponse) {
    NRef<NHTTPDigestAuthChallenge> challenge =
        NHTTPDigestAuthChallenge::challengeWithHeaderValue(space().get(), str(kRFCChallenge).get());
    ASSERT_TRUE(challenge);
    challenge->setCnonceSource([] { return NString::constantString("0a4f113b"); });
    EXPECT_EQ(answer(challenge.get()),
              "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "uri=\"/dir/index.html\", cnonce=\"0a4f113b\", nc=00000001, qop=auth, "
              "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    EXPECT_EQ(challenge->nonceCount(), 2);
}

TEST(DigestChallenge, NonceCountIsEightHexDigits) {
    NRef<NHTTPDigestAuthChallenge> challenge = digest("auth", nullptr);
    std::string value;
    for (int i = 1; i <= 10; ++i) value = answer(challenge.get());
    EXPECT_EQ(parameter(value, "nc"), "0000000a");
    EXPECT_EQ(parameter(value, "response"), "\"4e64aba7c53ac2e14113fb3d5f78d774\"");
}

TEST(DigestChallenge, EveryValueHasAFreshRandomCnonce) {
    NRef<NHTTPDigestAuthChallenge> challenge =
        nnew<NHTTPDigestAuthChallenge>(space().get(), NSTR("r"), NSTR("auth"), NSTR("n"), nullptr);
    const std::string first = parameter(answer(challenge.get()), "cnonce");
    const std::string second = parameter(answer(challenge.get()), "cnonce");
    const std::regex guid("\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\"");
    EXPECT_TRUE(std::regex_match(first, guid)) << first;
    EXPECT_TRUE(std::regex_match(second, guid)) << second;
    EXPECT_NE(first, second);
}

TEST(DigestChallenge, AlgorithmsAndQualitiesOfProtection) {
    struct Case {
        const char* qop;
        const char* algorithm;
        const char* response;  // null: refused
        const char* logLine;
    } cases[] = {
        {"auth", "MD5", "6629fae49393a05397450978507c4ef1", nullptr},
        {"auth", "md5", "6629fae49393a05397450978507c4ef1", nullptr},
        {"auth", "MD5-SESS", "8e3825c57e897f5a0dec6c2d4e5059d0", nullptr},
        {nullptr, nullptr, "670fd8c2df070c60b045671b8b24ff02", nullptr},
        {"auth-int, auth", nullptr, "6629fae49393a05397450978507c4ef1", nullptr},
        {"auth", "SHA-256", nullptr, "not implemented hash algorithm \"SHA-256\"."},
        {"auth-int", nullptr, nullptr, "ha2 for qop \"auth-int\" is not implemented."},
    };
    for (const Case& c : cases) {
        NRef<NHTTPDigestAuthChallenge> challenge = digest(c.qop, c.algorithm);
        LogCapture log;
        NResult result = NResultOK;
        const std::string value = answer(challenge.get(), &result);
        if (!c.response) {
            EXPECT_EQ(result, NResultFail) << c.logLine;
            EXPECT_EQ(value, "(none)");
            EXPECT_EQ(challenge->nonceCount(), 1);
            EXPECT_TRUE(log.mentions(std::string("] ") + c.logLine)) << log.text();
            continue;
        }
        ASSERT_EQ(result, NResultOK) << value;
        EXPECT_EQ(parameter(value, "response"), std::string("\"") + c.response + "\"") << value;
        EXPECT_EQ(parameter(value, "algorithm"), c.algorithm ? c.algorithm : "(absent)");
        if (!c.qop) {
            for (const char* absent : {"cnonce", "nc", "qop"})
                EXPECT_EQ(parameter(value, absent), "(absent)") << value;
        }
        // Nothing secret reaches the log.
        EXPECT_EQ(log.text().find("Circle"), std::string::npos);
        EXPECT_EQ(log.text().find(c.response), std::string::npos);
    }
}

TEST(DigestChallenge, MissingPartsAreRefused) {
    NRef<NHTTPDigestAuthChallenge> noNonce =
        nnew<NHTTPDigestAuthChallenge>(space().get(), NSTR("r"), NSTR("auth"), nullptr, nullptr);
    EXPECT_EQ(answer(noNonce.get()), "(none)");
    NRef<NHTTPDigestAuthChallenge> challenge = digest("auth", nullptr);
    NRef<NString> value;
    const NRef<NHTTPCredential> credentials[] = {NHTTPCredential::credentialWithUser(NSTR("u"), nullptr),
                                                 NHTTPCredential::credentialWithUser(nullptr, NSTR("p")),
                                                 nullptr};
    for (const NRef<NHTTPCredential>& credential : credentials)
        EXPECT_EQ(challenge->authorizationValue(NSTR("GET"), NSTR("/"), credential.get(), &value),
                  NResultFail);
    EXPECT_FALSE(value);
    EXPECT_EQ(challenge->nonceCount(), 1);
    EXPECT_FALSE(
        NHTTPDigestAuthChallenge::challengeWithHeaderValue(space().get(), NSTR("Basic realm=\"x\"")));
}

TEST(DigestChallenge, QuotesInTheUserNameAreEscaped) {
    NRef<NHTTPDigestAuthChallenge> challenge = digest("auth", nullptr);
    NRef<NString> value;
    ASSERT_EQ(challenge->authorizationValue(
                  NSTR("GET"), NSTR("/"),
                  NHTTPCredential::credentialWithUser(NSTR("a\"b\\c"), NSTR("p")).get(), &value),
              NResultOK);
    EXPECT_EQ(text(value.get()).rfind("Digest username=\"a\\\"b\\\\c\", ", 0), 0u) << text(value.get());
}

TEST(DigestChallenge, ParameterParsingTable) {
    struct Case {
        const char* value;
        std::vector<std::pair<const char*, const char*>> parameters;
    } cases[] = {
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", {{"realm", "r"}, {"nonce", "n"}, {"qop", "auth"}}},
        {"Digest realm=r nonce=n qop=auth", {{"realm", "r"}, {"nonce", "n"}, {"qop", "auth"}}},
        {"Digest realm=\"\", nonce=\"n\"", {{"realm", ""}, {"nonce", "n"}}},
        {"Digest realm=\"r\", nonce=\"n\",", {{"realm", "r"}, {"nonce", "n"}}},
        {"Digest nonce=\"YWJjZA==\", realm=\"a, b = c\"", {{"nonce", "YWJjZA=="}, {"realm", "a, b = c"}}},
        {"digest REALM=\"r\", Nonce=n", {{"realm", "r"}, {"nonce", "n"}}},
        {"Digest realm=\"first\", realm=\"second\"", {{"realm", "second"}}},
        {"Digest realm=\"say \\\"hi\\\"\"", {{"realm", "say \"hi\""}}},
    };
    for (const Case& c : cases) {
        NRef<NMutableDictionary> parsed =
            NHTTPDigestAuthChallenge::parseChallengeParameters(str(c.value).get());
        EXPECT_EQ(parsed->count(), c.parameters.size()) << c.value;
        for (const auto& [name, expected] : c.parameters)
            EXPECT_EQ(text(parsed->stringForKey(str(name).get()).get()), expected) << c.value << " " << name;
    }
}

TEST(BasicChallenge, ValuePerRFC7617) {
    NRef<NHTTPBasicAuthChallenge> challenge = nnew<NHTTPBasicAuthChallenge>(space().get());
    NRef<NString> value;
    ASSERT_EQ(challenge->authorizationValue(
                  NHTTPCredential::credentialWithUser(NSTR("Aladdin"), NSTR("open sesame")).get(), &value),
              NResultOK);
    EXPECT_EQ(text(value.get()), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    ASSERT_EQ(challenge->authorizationValue(NHTTPCredential::credentialWithUser(NSTR("user"), NSTR("")).get(),
                                            &value),
              NResultOK);
    EXPECT_EQ(text(value.get()), "Basic dXNlcjo=");
    NRef<NString> none;
    EXPECT_EQ(challenge->authorizationValue(NHTTPCredential::credentialWithUser(NSTR("user"), nullptr).get(),
                                            &none),
              NResultFail);
    EXPECT_FALSE(none);
}

TEST(Challenges, BothAnswerToTheCommonInterface) {
    NRef<NHTTPBasicAuthChallenge> basic = nnew<NHTTPBasicAuthChallenge>(space().get());
    NRef<NHTTPDigestAuthChallenge> digestChallenge = digest("auth", nullptr);
    for (NObject* challenge :
         {static_cast<NObject*>(basic.get()), static_cast<NObject*>(digestChallenge.get())}) {
        NHTTPAuthChallenge* common = ncast<NHTTPAuthChallenge>(challenge);
        ASSERT_TRUE(common) << challenge->className();
        EXPECT_TRUE(common->protectionSpace()->isEqual(space().get()));
    }
    EXPECT_FALSE(ncast<NHTTPDigestAuthChallenge>(basic.get()));
}
