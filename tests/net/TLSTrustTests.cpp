// The trust rules: chains made by the openssl tool judged by NSSLSystemTrust.
#include <gtest/gtest.h>

#include "TLSTestSupport.h"
#include "foundation/containers/NArray.h"
#include "net/NSSLCertificate.h"
#include "net/NSSLSystemTrust.h"

namespace {

NRef<NArray> chainOf(const std::vector<std::string>& files) {
    NRef<NMutableArray> chain = NMutableArray::array();
    for (const std::string& f : files) {
        NRef<NArray> certificates =
            NSSLCertificate::certificatesWithPEMData(fileData(testPKI().file(f)).get());
        EXPECT_TRUE(certificates) << f;
        if (certificates) chain->addObjectsFromArray(certificates.get());
    }
    return NRef<NArray>(chain.get());
}

NRef<NSSLSystemTrust> trustWith(const std::vector<std::string>& files, bool systemStore) {
    NRef<NSSLSystemTrust> trust = NSSLSystemTrust::create();
    EXPECT_TRUE(trust);
    if (!trust) return nullptr;
    trust->setUsesSystemStore(systemStore);
    if (!files.empty()) {
        EXPECT_EQ(trust->addTrustedCertificates(chainOf(files).get()), NResultOK);
    }
    return trust;
}

}  // namespace

TEST(TLSTrust, ChainsAndHostsAreJudged) {
    struct Case {
        const char* what;
        std::vector<std::string> chain;
        std::vector<std::string> trusted;
        bool systemStore;
        const char* host;  // null: the chain alone
        NResult expected;
    } cases[] = {
        {"good chain, name", {"server.crt", "int.crt"}, {"ca.crt"}, false, "localhost", NResultOK},
        {"good chain, upper-case name", {"server.crt", "int.crt"}, {"ca.crt"}, false, "LOCALHOST", NResultOK},
        {"good chain, IPv4", {"server.crt", "int.crt"}, {"ca.crt"}, false, "127.0.0.1", NResultOK},
        {"good chain, IPv6", {"server.crt", "int.crt"}, {"ca.crt"}, false, "::1", NResultOK},
        {"good chain, IPv6 in brackets", {"server.crt", "int.crt"}, {"ca.crt"}, false, "[::1]", NResultOK},
        {"good chain, system store too", {"server.crt", "int.crt"}, {"ca.crt"}, true, "localhost", NResultOK},
        {"good chain, no host", {"server.crt", "int.crt"}, {"ca.crt"}, false, nullptr, NResultOK},
        {"wrong name",
         {"server.crt", "int.crt"},
         {"ca.crt"},
         false,
         "wrong.example",
         NResultSSLInvalidCommonName},
        {"name below a real one",
         {"server.crt", "int.crt"},
         {"ca.crt"},
         false,
         "a.localhost",
         NResultSSLInvalidCommonName},
        {"wrong address",
         {"server.crt", "int.crt"},
         {"ca.crt"},
         false,
         "127.0.0.2",
         NResultSSLInvalidCommonName},
        {"unknown authority",
         {"server.crt", "int.crt"},
         {},
         true,
         "localhost",
         NResultSSLInvalidCertificateChain},
        {"intermediate missing",
         {"server.crt"},
         {"ca.crt"},
         false,
         "localhost",
         NResultSSLInvalidCertificateChain},
        {"self-signed", {"self.crt"}, {"ca.crt"}, true, "localhost", NResultSSLSelfSignedCertificate},
        {"self-signed, trusted itself", {"self.crt"}, {"self.crt"}, false, "localhost", NResultOK},
        {"self-signed, trusted itself, wrong name",
         {"self.crt"},
         {"self.crt"},
         false,
         "other.example",
         NResultSSLInvalidCommonName},
        {"an authority is no server",
         {"int.crt"},
         {"ca.crt"},
         false,
         nullptr,
         NResultSSLInvalidCertificateChain},
    };
    for (const Case& c : cases) {
        NRef<NSSLSystemTrust> trust = trustWith(c.trusted, c.systemStore);
        ASSERT_TRUE(trust);
        NRef<NString> host = c.host ? nstring(c.host) : nullptr;
        EXPECT_EQ(trust->evaluateChain(chainOf(c.chain).get(), host.get()), c.expected) << c.what;
    }
}

TEST(TLSTrust, RefusesWhatIsNoChain) {
    NRef<NSSLSystemTrust> trust = trustWith({"ca.crt"}, false);
    EXPECT_EQ(trust->evaluateChain(nullptr, NSTR("localhost")), NResultInvalidArguments);
    EXPECT_EQ(trust->evaluateChain(NArray::array().get(), NSTR("localhost")), NResultInvalidArguments);
    EXPECT_EQ(trust->evaluateChain(NArray::arrayWithObject(NSTR("text")).get(), nullptr),
              NResultInvalidArguments);
    EXPECT_EQ(trust->addTrustedCertificates(NArray::array().get()), NResultInvalidArguments);
    EXPECT_EQ(trust->addTrustedCertificates(NArray::arrayWithObject(NSTR("text")).get()),
              NResultInvalidArguments);
}

TEST(TLSTrust, TrustedCertificatesFromFiles) {
    peers::TempDir folder;
    ASSERT_TRUE(peers::writeFile(folder.file("empty.pem"), "nothing to trust\n"));
    NRef<NSSLSystemTrust> trust = NSSLSystemTrust::create();
    trust->setUsesSystemStore(false);
    EXPECT_EQ(trust->addTrustedCertificatesFile(nstring(folder.file("missing.pem")).get()),
              NResultFileNotFound);
    EXPECT_EQ(trust->addTrustedCertificatesFile(nstring(folder.file("empty.pem")).get()),
              NResultInvalidArguments);
    NRef<NArray> chain = chainOf({"server.crt", "int.crt"});
    EXPECT_EQ(trust->evaluateChain(chain.get(), NSTR("localhost")), NResultSSLInvalidCertificateChain);
    EXPECT_EQ(trust->addTrustedCertificatesFile(nstring(testPKI().file("ca.crt")).get()), NResultOK);
    EXPECT_EQ(trust->evaluateChain(chain.get(), NSTR("localhost")), NResultOK);
}
