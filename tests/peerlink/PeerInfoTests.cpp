// Peer information: the client information a side announces, the "peerinfo" message read into the
// peer's record and this side's external endpoint, the peer's version, the decision on TCP entry
// points, and the hello of the encryption check. The connections here are not started: what is
// tested are their readers and builders.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/containers/NGUID.h"
#include "foundation/io/NPropertyList.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDHyperPeerInfo.h"
#include "security/NAESGCM.h"

namespace peerinfotest {
namespace {

using peertest::describeObject;
using peertest::ns;
using peertest::strings;
using peertest::sv;

NRef<QDHyperConnection> makeConnection(const char* own, const char* target, bool allowUDP,
                                       NData* key = nullptr, const char* token = "pairing-token") {
    NRef<QDHyperSettings> settings = peertest::hyperSettings(allowUDP, true, key);
    NRef<NString> ownText = own ? ns(own) : nullptr;
    NRef<NString> targetText = target ? ns(target) : nullptr;
    NRef<QDHyperConnection> connection =
        QDHyperConnection::connectionWithToken(ns(token).get(), NArray::array().get(), ownText.get(),
                                               targetText.get(), settings.get(), settings->cryptKey.get());
    connection->setInterfaceList(
        nnew<peertest::FixedInterfaces>(std::vector<std::string>{"127.0.0.1", "10.9.8.7", "fd00::9"}).get());
    return connection;
}

// A "peerinfo" message: the inner dictionary, and this side's external address and port.
NRef<QDHyperMessage> peerInfoMessage(NDictionary* inner, const char* externalIP, int port) {
    NRef<NMutableDictionary> body = NMutableDictionary::dictionary();
    if (inner) body->setObjectForKey(inner, NSTR("peerinfo"));
    if (externalIP) body->setObjectForKey(ns(externalIP).get(), NSTR("external_ip"));
    if (port >= 0) body->setObjectForKey(NNumber::numberWithInt(port).get(), NSTR("external_port"));
    return QDHyperMessage::responseWithName(NSTR("peerinfo"), body.get());
}

NRef<NDictionary> peerDictionary(const char* machine, const char* version, const char* external, bool crypt) {
    NRef<NMutableDictionary> inner = NMutableDictionary::dictionary();
    if (machine) inner->setObjectForKey(ns(machine).get(), NSTR("machineuid"));
    if (version) inner->setObjectForKey(ns(version).get(), NSTR("hyperversion"));
    if (external) inner->setObjectForKey(ns(external).get(), NSTR("external_ip"));
    if (crypt)
        inner->setObjectForKey(NArray::arrayWithObject(NSTR("aes128_cbc")).get(), NSTR("crypt_methods"));
    inner->setObjectForKey(NArray::arrayWithObject(NSTR("nudp")).get(), NSTR("udp_protocols"));
    return inner;
}

TEST(ClientInfo, AnnouncesIdentityVersionsAndAddressesByRole) {
    struct Case {
        const char* target;
        bool allowUDP;
    };
    for (const Case& c :
         {Case{"server-uid", true}, Case{"server-uid", false}, Case{nullptr, true}, Case{nullptr, false}}) {
        SCOPED_TRACE(std::string(c.target ? "client" : "server") +
                     (c.allowUDP ? " with UDP" : " without UDP"));
        NRef<QDHyperConnection> connection = makeConnection("own-uid", c.target, c.allowUDP);
        NRef<NMutableDictionary> info = connection->makeClientInfo();
        EXPECT_EQ(sv(info->stringForKey(NSTR("machineuid"))), "own-uid");
        EXPECT_EQ(sv(info->stringForKey(NSTR("token"))), "pairing-token");
        EXPECT_EQ(sv(info->stringForKey(NSTR("hyperversion"))), "1.1");
        EXPECT_EQ(strings(info->arrayForKey(NSTR("crypt_methods")).get()),
                  std::vector<std::string>{"aes128_cbc"});
        EXPECT_EQ(strings(info->arrayForKey(NSTR("internal_addresses")).get()),
                  (std::vector<std::string>{"127.0.0.1", "10.9.8.7", "fd00::9"}));
        EXPECT_EQ(info->objectForKey(NSTR("targetmachineuid")) != nullptr, c.target != nullptr);
        if (c.target) {
            EXPECT_EQ(sv(info->stringForKey(NSTR("targetmachineuid"))), c.target);
        }
        EXPECT_EQ(info->objectForKey(NSTR("udp_protocols")) != nullptr, c.allowUDP);
        if (c.allowUDP) {
            EXPECT_EQ(strings(info->arrayForKey(NSTR("udp_protocols")).get()),
                      std::vector<std::string>{"nudp"});
        }
        EXPECT_EQ(connection->isClient(), c.target != nullptr);
    }
}

TEST(ClientInfo, MakesAMachineUidWhenNoneIsGiven) {
    LogCapture log;
    NRef<QDHyperConnection> first = makeConnection(nullptr, nullptr, false);
    NRef<QDHyperConnection> second = makeConnection(nullptr, nullptr, false);
    const std::string uid = sv(first->ownMachineUid());
    EXPECT_EQ(uid.size(), 36u);
    EXPECT_TRUE(NGUID::guidWithString(ns(uid).get())) << uid;
    EXPECT_NE(uid, sv(second->ownMachineUid()));
    EXPECT_EQ(sv(first->makeClientInfo()->stringForKey(NSTR("machineuid"))), uid);
    EXPECT_EQ(log.count("using generated machineid"), 2);
}

TEST(PeerInfo, ReadsTypedValuesAndTheVersion) {
    struct Case {
        const char* label;
        NRef<NObject> version;
        int32_t major, minor;
    };
    const Case cases[] = {
        {"1.1", ns("1.1"), 1, 1},       {"2.0", ns("2.0"), 2, 0},
        {"10.25", ns("10.25"), 10, 25}, {"three parts", ns("1.1.2"), 0, 0},
        {"one part", ns("2"), 0, 0},    {"no numbers", ns("a.b"), 0, 0},
        {"empty part", ns("1."), 0, 0}, {"a number instead of text", NNumber::numberWithDouble(1.1), 0, 0},
        {"absent", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<NMutableDictionary> inner = NMutableDictionary::dictionary();
        if (c.version) inner->setObjectForKey(c.version.get(), NSTR("hyperversion"));
        NRef<QDHyperPeerInfo> info = QDHyperPeerInfo::peerInfoWithDictionary(inner.get());
        EXPECT_EQ(info->hyperVersionMajor(), c.major);
        EXPECT_EQ(info->hyperVersionMinor(), c.minor);
    }

    NRef<NMutableDictionary> inner = NMutableDictionary::dictionary();
    inner->setObjectForKey(NSTR("203.0.113.9"), NSTR("external_ip"));
    inner->setObjectForKey(NSTR("peer.example"), NSTR("internal_ip"));            // no name is looked up
    inner->setObjectForKey(NNumber::numberWithInt(7).get(), NSTR("machineuid"));  // wrong class: absent
    inner->setObjectForKey(NArray::array().get(), NSTR("crypt_methods"));         // present, though empty
    inner->setObjectForKey(NSTR("ws"), NSTR("proto"));
    NRef<QDHyperPeerInfo> info = QDHyperPeerInfo::peerInfoWithDictionary(inner.get());
    EXPECT_EQ(describeObject(info->externalAddress().get()), "203.0.113.9");
    EXPECT_FALSE(info->internalAddress());
    EXPECT_FALSE(info->machineUid());
    EXPECT_TRUE(info->cryptMethods());
    EXPECT_FALSE(info->hasUDPProtocol("nudp"));
    EXPECT_EQ(sv(info->proto()), "ws");
}

TEST(PeerInfo, MessageSetsThePeerAndTheOwnExternalEndpoint) {
    NRef<QDHyperConnection> connection = makeConnection("client-uid", "server-uid", false);
    connection->readPeerInfo(
        peerInfoMessage(peerDictionary("server-uid", "1.1", "198.51.100.4", true).get(), "203.0.113.5", 40123)
            .get());
    ASSERT_TRUE(connection->peerInfo());
    EXPECT_EQ(sv(connection->peerInfo()->machineUid()), "server-uid");
    EXPECT_EQ(describeObject(connection->ownExternalEndpoint().get()), "203.0.113.5:40123");

    // Without a body, without the inner dictionary, or with a name as address: nothing changes.
    NRef<QDHyperPeerInfo> before = connection->peerInfo();
    connection->readPeerInfo(QDHyperMessage::responseWithName(NSTR("peerinfo"), nullptr).get());
    connection->readPeerInfo(peerInfoMessage(nullptr, "relay.example", 1).get());
    connection->readPeerInfo(peerInfoMessage(nullptr, "203.0.113.6", -1).get());
    EXPECT_EQ(connection->peerInfo(), before);
    EXPECT_EQ(describeObject(connection->ownExternalEndpoint().get()), "203.0.113.5:40123");
}

TEST(PeerInfo, VersionComparisonDecidesTheOldAgent) {
    const std::pair<const char*, int32_t> cases[] = {{"1.0", -1}, {"0.9", -1}, {nullptr, -1}, {"1.1.5", -1},
                                                     {"1.1", 0},  {"1.2", 1},  {"2.0", 1}};
    for (const auto& [version, expected] : cases) {
        SCOPED_TRACE(version ? version : "none");
        NRef<QDHyperConnection> connection = makeConnection("client-uid", "server-uid", false);
        connection->readPeerInfo(
            peerInfoMessage(peerDictionary("server-uid", version, nullptr, true).get(), nullptr, -1).get());
        EXPECT_EQ(connection->comparePeerVersion(1, 1), expected);
    }
}

TEST(TCPEntryPoints, DecisionFollowsExternalAddressesAndCryptMethods) {
    struct Case {
        const char* label;
        const char* peerExternal;
        const char* ownExternal;
        bool peerCrypt;
        const char* line;  // the line logged, or null
        bool different;    // the refusal line
    };
    const Case cases[] = {
        {"same public address", "198.51.100.4", "198.51.100.4", false,
         "same external IP addresses, allowing TCP entry points", false},
        {"both private", "10.0.0.4", "192.168.1.9", false,
         "external IPs are private network, maybe we're over VPN, allowing TCP entry points", false},
        {"private IPv6", "fd00::4", "fd12::9", false,
         "external IPs are private network, maybe we're over VPN, allowing TCP entry points", false},
        {"different, peer with crypt methods", "198.51.100.4", "203.0.113.5", true, nullptr, false},
        {"different, no crypt methods", "198.51.100.4", "203.0.113.5", false, nullptr, true},
        {"one private one public", "10.0.0.4", "203.0.113.5", false, nullptr, true},
        {"no addresses", nullptr, nullptr, false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        // The client role decides as the server does, but opens no entry point.
        NRef<QDHyperConnection> connection = makeConnection("client-uid", "server-uid", false);
        connection->readPeerInfo(
            peerInfoMessage(peerDictionary("server-uid", "1.1", c.peerExternal, c.peerCrypt).get(),
                            c.ownExternal, 5000)
                .get());
        NRef<NArray> given = NArray::arrayWithObject(NSTR("udp://192.0.2.1:4000"));
        NRef<NArray> result = connection->addTCPEntryPoints(given.get());
        EXPECT_EQ(strings(result.get()), std::vector<std::string>{"udp://192.0.2.1:4000"});
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1) << log.text();
        }
        EXPECT_EQ(log.count("different external addresses"), c.different ? 1 : 0) << log.text();
        EXPECT_EQ(log.count("allowing TCP entry points"), c.line ? 1 : 0);
    }
}

// The hello as the peer with that key, token and machine uid would send it.
NRef<NData> foreignHello(NData* key, const std::string& token, const std::string& machine,
                         uint32_t lengthOverride = 0, const char* label = "QDHyperConn hello") {
    NRef<NDictionary> identity = NDictionary::dictionaryWithObjectsAndKeys(
        ns(machine).get(), NSTR("machine_uid"), ns(token).get(), NSTR("token"));
    NRef<NData> plist = NPropertyList::dataWithPropertyListFlagged(identity.get(), kNPropertyListWriteUnique);
    std::vector<uint8_t> block(1024, 0x5a);
    const uint32_t length = lengthOverride ? lengthOverride : uint32_t(plist->length());
    for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(length >> (8 * i));
    std::copy(plist->bytes(), plist->bytes() + plist->length(), block.begin() + 4);
    NRef<NAESGCM> sealer = NAESGCM::sealerWithKey(key->bytes(), int32_t(key->length() * 8));
    return sealer->sealData(block.data(), block.size(), label, std::strlen(label));
}

TEST(EncryptionCheck, HelloCarriesTheTokenAndTheMachineUnderTheKey) {
    NRef<NData> key = peertest::testKey(1);
    // Two sides of one pairing: each knows the other's machine uid from its "peerinfo".
    NRef<QDHyperConnection> client = makeConnection("client-uid", "server-uid", false, key.get());
    NRef<QDHyperConnection> server = makeConnection("server-uid", nullptr, false, key.get());
    client->readPeerInfo(
        peerInfoMessage(peerDictionary("server-uid", "1.1", nullptr, true).get(), nullptr, -1).get());
    server->readPeerInfo(
        peerInfoMessage(peerDictionary("client-uid", "1.1", nullptr, true).get(), nullptr, -1).get());
    client->makeCryptor();
    server->makeCryptor();
    ASSERT_TRUE(client->hasCryptor() && server->hasCryptor());

    NRef<NData> hello = client->makeHello();
    ASSERT_TRUE(hello);
    ASSERT_EQ(hello->length(), 1052u);
    EXPECT_EQ(server->checkHello(hello.get()), NResultOK);
    EXPECT_EQ(client->checkHello(server->makeHello().get()), NResultOK);
    // Random padding: no two hellos are alike.
    EXPECT_FALSE(client->makeHello()->isEqual(hello.get()));
    // A side's own hello names itself, not the peer.
    EXPECT_EQ(client->checkHello(hello.get()), NResultFail);

    struct Case {
        const char* label;
        NRef<NData> received;
        const char* line;
    };
    std::vector<uint8_t> unaligned(1051, 0);
    // The client's hello with one byte changed on the way.
    NRef<NMutableData> altered = NMutableData::dataWithLength(hello->length());
    std::memcpy(altered->mutableBytes(), hello->bytes(), hello->length());
    static_cast<uint8_t*>(altered->mutableBytes())[500] ^= 1;
    const Case cases[] = {
        {"another key", foreignHello(peertest::testKey(2).get(), "pairing-token", "client-uid"),
         "Bad token or machine uid"},
        {"altered on the way", altered, "Bad token or machine uid"},
        {"sealed for another purpose",
         foreignHello(key.get(), "pairing-token", "client-uid", 0, "QDHyperP2P datagram"),
         "Bad token or machine uid"},
        {"another token", foreignHello(key.get(), "other-token", "client-uid"), "Bad token or machine uid"},
        {"another machine", foreignHello(key.get(), "pairing-token", "third-uid"),
         "Bad token or machine uid"},
        {"length beyond the block", foreignHello(key.get(), "pairing-token", "client-uid", 1021), nullptr},
        // 0xfffffffd + 4 wraps to 1 in 32 bits: the length is checked in 64.
        {"length that wraps in 32 bits", foreignHello(key.get(), "pairing-token", "client-uid", 0xfffffffdu),
         nullptr},
        {"length of garbage", foreignHello(key.get(), "pairing-token", "client-uid", 3),
         "Bad token or machine uid"},
        {"unaligned", NData::dataWithBytes(unaligned.data(), unaligned.size()), "Unaligned reply"},
        {"short", NData::dataWithBytes(unaligned.data(), 16), "Unaligned reply"},
        {"the plain block alone", NData::dataWithBytes(unaligned.data(), 1024), "Unaligned reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        EXPECT_EQ(server->checkHello(c.received.get()), NResultFail);
        if (c.line) {
            EXPECT_TRUE(log.mentions(c.line)) << log.text();
        }
    }
    EXPECT_EQ(server->checkHello(foreignHello(key.get(), "pairing-token", "client-uid").get()), NResultOK);
}

TEST(EncryptionCheck, NoCryptorWithoutCryptMethodsOrUsableKey) {
    struct Case {
        const char* label;
        bool peerCrypt;
        size_t keyLength;
        bool cryptor;
    };
    const Case cases[] = {{"AES-128", true, 16, true},
                          {"AES-256", true, 32, true},
                          {"no crypt methods", false, 16, false},
                          {"short key", true, 15, false},
                          {"no key", true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> keyBytes(c.keyLength, 0x42);
        NRef<NData> key = NData::dataWithBytes(keyBytes.data(), keyBytes.size());
        NRef<QDHyperConnection> connection = makeConnection("client-uid", "server-uid", false, key.get());
        connection->readPeerInfo(
            peerInfoMessage(peerDictionary("server-uid", "1.1", nullptr, c.peerCrypt).get(), nullptr, -1)
                .get());
        connection->makeCryptor();
        EXPECT_EQ(connection->hasCryptor(), c.cryptor);
        EXPECT_EQ(static_cast<bool>(connection->makeHello()), c.cryptor);
    }
}

TEST(EncryptionCheck, IdentityOfAtMost1019BytesFitsTheHello) {
    NRef<NData> key = peertest::testKey(1);
    // The token lengths whose identity list is 1019 and 1020 bytes long.
    auto listLength = [](size_t tokenLength) {
        NRef<NDictionary> identity =
            NDictionary::dictionaryWithObjectsAndKeys(ns("client-uid").get(), NSTR("machine_uid"),
                                                      ns(std::string(tokenLength, 't')).get(), NSTR("token"));
        return NPropertyList::dataWithPropertyListFlagged(identity.get(), kNPropertyListWriteUnique)
            ->length();
    };
    size_t fits = 0;
    for (size_t n = 900; n < 1100 && !fits; ++n)
        if (listLength(n) == 1019) fits = n;
    ASSERT_NE(fits, 0u);
    for (size_t tokenLength : {fits, fits + 1}) {
        SCOPED_TRACE(listLength(tokenLength));
        const std::string token(tokenLength, 't');
        NRef<QDHyperConnection> client =
            makeConnection("client-uid", "server-uid", false, key.get(), token.c_str());
        NRef<QDHyperConnection> server =
            makeConnection("server-uid", nullptr, false, key.get(), token.c_str());
        client->readPeerInfo(
            peerInfoMessage(peerDictionary("server-uid", "1.1", nullptr, true).get(), nullptr, -1).get());
        server->readPeerInfo(
            peerInfoMessage(peerDictionary("client-uid", "1.1", nullptr, true).get(), nullptr, -1).get());
        client->makeCryptor();
        server->makeCryptor();
        NRef<NData> hello = client->makeHello();
        EXPECT_EQ(static_cast<bool>(hello), tokenLength == fits);
        if (hello) {
            EXPECT_EQ(server->checkHello(hello.get()), NResultOK);
        }
    }
}

TEST(EncryptionCheck, TokenTooLongForTheBlockGivesNoHello) {
    NRef<NData> key = peertest::testKey(1);
    NRef<QDHyperConnection> connection =
        makeConnection("client-uid", "server-uid", false, key.get(), std::string(1100, 't').c_str());
    connection->readPeerInfo(
        peerInfoMessage(peerDictionary("server-uid", "1.1", nullptr, true).get(), nullptr, -1).get());
    connection->makeCryptor();
    ASSERT_TRUE(connection->hasCryptor());
    EXPECT_FALSE(connection->makeHello());
}

}  // namespace
}  // namespace peerinfotest
