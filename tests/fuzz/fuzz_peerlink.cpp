// The peer data path's readers of what the other side (or anyone reaching an entry point) sends: the
// hello of a direct stream, the candidate texts, and the peer messages with "peerinfo"; and the relay
// client's reader of what a computer's agent answers.
//
// Invariants: a hello is accepted only when its block holds the token and the peer's machine uid
// (checked again here from the plain block); the raw input, which no key encrypted, is never accepted
// unless it decrypts to that; every endpoint read from a candidate has a port of 1-65535, and a
// candidate gives at most one endpoint; a peer message read from a dictionary keeps its name and, written
// back, every key; reading it as "peerinfo" never fails; the relay client answers 0 or a negative code,
// and hands back both streams exactly when it answers 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NRunLoop.h"
#include "peerlink/PeerLinkStartup.h"
#include "peerlink/QDHyperConnection.h"
#include "peerlink/QDHyperMessage.h"
#include "peerlink/QDHyperP2P.h"
#include "peerlink/QDPClientImpl.h"

namespace {

constexpr char kFuzzToken[] = "fuzz-pairing-token";
constexpr char kFuzzOwnUid[] = "own-machine";
constexpr char kFuzzPeerUid[] = "peer-machine";
constexpr uint8_t kFuzzKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void offerPeerLinkFuzz(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPeerLink);
}

NRef<NString> text(const char* value) {
    return NString::stringWithUTF8String(value);
}

// A connection of the server role that has read the peer's information and made its cryptor.
NRef<QDHyperConnection> checkingConnection() {
    NRef<QDHyperSettings> settings = QDHyperSettings::settings();
    NRef<NData> key = NData::dataWithBytes(kFuzzKey, sizeof kFuzzKey);
    settings->cryptKey = key;
    NRef<QDHyperConnection> connection =
        QDHyperConnection::connectionWithToken(text(kFuzzToken).get(), NArray::array().get(),
                                               text(kFuzzOwnUid).get(), nullptr, settings.get(), key.get());
    NRef<NMutableDictionary> peer = NMutableDictionary::dictionary();
    peer->setObjectForKey(text(kFuzzPeerUid).get(), NSTR("machineuid"));
    peer->setObjectForKey(NSTR("1.1"), NSTR("hyperversion"));
    peer->setObjectForKey(NArray::arrayWithObject(NSTR("aes128_cbc")).get(), NSTR("crypt_methods"));
    connection->readPeerInfo(
        QDHyperMessage::responseWithName(
            NSTR("peerinfo"), NDictionary::dictionaryWithObjectForKey(peer.get(), NSTR("peerinfo")).get())
            .get());
    connection->makeCryptor();
    FUZZ_CHECK(connection->hasCryptor());
    return connection;
}

bool sameUTF8(NString* value, const char* expected) {
    return value && value->compareCString(expected, NStringEncodingUTF8) == 0;
}

// Whether the plain block carries the token and the peer's machine uid.
bool plainBlockIsGood(const uint8_t* block) {
    const uint64_t length =
        uint64_t(block[0]) | uint64_t(block[1]) << 8 | uint64_t(block[2]) << 16 | uint64_t(block[3]) << 24;
    if (length + kQDHyperHelloPrefixLength > kQDHyperHelloLength) return false;
    NRef<NObject> plist =
        NPropertyList::binaryPropertyListWithBytes(block + kQDHyperHelloPrefixLength, length);
    NDictionary* identity = ncast<NDictionary>(plist.get());
    if (!identity) return false;
    NRef<NString> token = identity->stringForKey(NSTR("token"));
    NRef<NString> machine = identity->stringForKey(NSTR("machine_uid"));
    return sameUTF8(token.get(), kFuzzToken) && sameUTF8(machine.get(), kFuzzPeerUid);
}

void checkHellos(QDHyperConnection* connection, const uint8_t* bytes, size_t size) {
    // The input as the plain block (zero-filled), sealed as the other side would.
    uint8_t plain[kQDHyperHelloLength] = {};
    std::memcpy(plain, bytes, size < sizeof plain ? size : sizeof plain);
    NRef<NAESGCM> sealer = NAESGCM::sealerWithKey(kFuzzKey, 128);
    FUZZ_CHECK(sealer);
    static const char kLabel[] = "QDHyperConn hello";
    NRef<NData> sealed = sealer->sealData(plain, sizeof plain, kLabel, sizeof kLabel - 1);
    FUZZ_CHECK(sealed);
    const bool accepted = connection->checkHello(sealed.get()) == NResultOK;
    FUZZ_CHECK(accepted == plainBlockIsGood(plain));
    // The input as it came, of any length: raw bytes never pass the tag.
    FUZZ_CHECK(connection->checkHello(NData::dataWithBytes(bytes, size).get()) != NResultOK ||
               size == kQDHyperHelloWireLength);
}

void checkCandidates(const uint8_t* bytes, size_t size) {
    NRef<NMutableArray> candidates = NMutableArray::array();
    const char* next = reinterpret_cast<const char*>(bytes);
    const char* end = next + size;
    while (next < end) {
        const char* line = static_cast<const char*>(std::memchr(next, '\n', size_t(end - next)));
        if (!line) line = end;
        std::string one(next, size_t(line - next));
        if (NRef<NString> candidate = NString::stringWithUTF8String(one.c_str()))
            candidates->addObject(candidate.get());
        next = line + 1;
    }
    for (const char* scheme : {"udp", "tcp"}) {
        NRef<NArray> endpoints = QDHyperConnection::endpointsForScheme(candidates.get(), scheme);
        FUZZ_CHECK(endpoints && endpoints->count() <= candidates->count());
        for (uint64_t i = 0; i < endpoints->count(); ++i) {
            NSocketEndpoint* endpoint = ncast<NSocketEndpoint>(endpoints->objectAtIndexNoRetain(i));
            FUZZ_CHECK(endpoint && endpoint->port() >= 1 && endpoint->port() <= 65535);
        }
    }
}

void checkMessage(QDHyperConnection* connection, const uint8_t* bytes, size_t size) {
    NRef<NObject> plist = NPropertyList::binaryPropertyListWithBytes(bytes, size);
    NDictionary* dictionary = ncast<NDictionary>(plist.get());
    if (!dictionary) return;
    NRef<QDHyperMessage> message = QDHyperMessage::messageWithDictionary(dictionary);
    if (!message) return;
    NRef<NString> name = message->name();
    FUZZ_CHECK(name && name->isEqual(dictionary->objectForKey(NSTR("message")).get()));
    (void)message->description();
    NRef<NMutableDictionary> written = message->dictionary();
    FUZZ_CHECK(written && written->count() == dictionary->count());
    connection->readPeerInfo(message.get());
    (void)connection->comparePeerVersion(1, 1);
    (void)connection->ownExternalEndpoint();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offerPeerLinkFuzz);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"NPropertyList", "QDHyperConn", "NAESCryptor"}) logger->muteModule(tag);
    return 0;
}

// The handshake's datagram reader: the input as a datagram off the wire, and as the plain text sealed
// under the key (a length prefix that runs past the text must not be followed).
void checkDatagrams(const uint8_t* bytes, size_t size) {
    static NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    static NRef<NAESGCM> sealer = NAESGCM::sealerWithKey(kFuzzKey, 128);
    static NRef<QDHyperP2P> sealed =
        QDHyperP2P::handshakeWithRunLoop(loop.get(), text(kFuzzToken).get(), nullptr, text(kFuzzOwnUid).get(),
                                         text(kFuzzPeerUid).get(), sealer.get(), 16);
    static NRef<QDHyperP2P> plain =
        QDHyperP2P::handshakeWithRunLoop(loop.get(), text(kFuzzToken).get(), nullptr, text(kFuzzOwnUid).get(),
                                         text(kFuzzPeerUid).get(), nullptr, 16);
    NRef<NData> raw = NData::dataWithBytes(bytes, size);
    (void)sealed->decodeDatagram(raw.get());
    (void)plain->decodeDatagram(raw.get());
    static const char kLabel[] = "QDHyperP2P datagram";
    NRef<NData> wrapped = sealer->sealData(bytes, size, kLabel, sizeof kLabel - 1);
    if (wrapped) (void)sealed->decodeDatagram(wrapped.get());
}

// The input as the agent's answers to a hello and a relay request in place on a direct connection.
void checkRelayAnswers(const uint8_t* bytes, size_t size) {
    NRef<NData> answers = NData::dataWithBytes(bytes, size);
    NRef<NInputStream> input(NDataInputStream::streamWithData(answers.get()).get());
    NRef<NOutputStream> output(NDataOutputStream::streamWithData(NMutableData::data().get()).get());
    NRef<QDPClientImpl> client(
        ncast<QDPClientImpl>(NClassFactory::shared()->createObject(QDPClient::kClass).get()));
    client->setStreams(input.get(), output.get(), nullptr);
    NResult status = client->sendClientHello(true);
    FUZZ_CHECK(status.code() <= 0);
    if (status.failed()) return;
    NRef<NInputStream> relayInput;
    NRef<NOutputStream> relayOutput;
    status = client->startRelay(5900, true, &relayInput, &relayOutput);
    FUZZ_CHECK(status.code() <= 0);
    FUZZ_CHECK(status.isOK() == (relayInput && relayOutput));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static NRef<QDHyperConnection> connection = checkingConnection();
    checkHellos(connection.get(), bytes, size);
    checkDatagrams(bytes, size);
    checkCandidates(bytes, size);
    checkRelayAnswers(bytes, size);
    // "peerinfo" replaces what the connection knows: a connection of its own for the messages.
    NRef<QDHyperConnection> reader = checkingConnection();
    checkMessage(reader.get(), bytes, size);
    return 0;
}
