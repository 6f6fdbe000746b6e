// Peer messages: reading a received dictionary, writing one back, and the description made for logs.
#include <gtest/gtest.h>

#include "foundation/containers/NData.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDHyperMessage.h"

namespace peermessagetest {
namespace {

using peertest::ns;
using peertest::sv;

struct ReadCase {
    const char* label;
    NRef<NDictionary> (*make)();
    bool gives;  // a message comes out
    bool request;
    const char* name;
};

const ReadCase kReadCases[] = {
    {"request",
     [] {
         return NDictionary::dictionaryWithObjectsAndKeys(NSTR("request"), NSTR("type"), NSTR("candidates"),
                                                          NSTR("message"));
     },
     true, true, "candidates"},
    {"response",
     [] {
         return NDictionary::dictionaryWithObjectsAndKeys(NSTR("response"), NSTR("type"), NSTR("p2p"),
                                                          NSTR("message"));
     },
     true, false, "p2p"},
    {"capital Request is a response",
     [] {
         return NDictionary::dictionaryWithObjectsAndKeys(NSTR("Request"), NSTR("type"), NSTR("x"),
                                                          NSTR("message"));
     },
     true, false, "x"},
    {"ack is a response",
     [] {
         return NDictionary::dictionaryWithObjectsAndKeys(NSTR("ack"), NSTR("type"), NSTR("x"),
                                                          NSTR("message"));
     },
     true, false, "x"},
    {"no message", [] { return NDictionary::dictionaryWithObjectForKey(NSTR("request"), NSTR("type")); },
     false, false, ""},
    {"no type", [] { return NDictionary::dictionaryWithObjectForKey(NSTR("peerinfo"), NSTR("message")); },
     false, false, ""},
    {"number as type",
     [] {
         return NDictionary::dictionaryWithObjectsAndKeys(NNumber::numberWithInt(1).get(), NSTR("type"),
                                                          NSTR("x"), NSTR("message"));
     },
     false, false, ""},
    {"number as name",
     [] {
         return NDictionary::dictionaryWithObjectsAndKeys(NSTR("request"), NSTR("type"),
                                                          NNumber::numberWithInt(5).get(), NSTR("message"));
     },
     false, false, ""},
    {"empty", [] { return NDictionary::dictionary(); }, false, false, ""},
};

TEST(PeerMessage, ReadsKindAndNameFromReceivedDictionaries) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.label);
        NRef<NDictionary> received = c.make();
        NRef<QDHyperMessage> message = QDHyperMessage::messageWithDictionary(received.get());
        ASSERT_EQ(static_cast<bool>(message), c.gives);
        if (!message) continue;
        EXPECT_EQ(message->isRequest(), c.request);
        EXPECT_EQ(sv(message->name()), c.name);
        // The body is the whole received dictionary, so writing it back gives it again.
        EXPECT_TRUE(message->body()->isEqual(received.get()));
        EXPECT_TRUE(message->dictionary()->isEqual(received.get()));
    }
    EXPECT_FALSE(QDHyperMessage::messageWithDictionary(nullptr));
}

TEST(PeerMessage, WritesKindNameAndBodyWithTheBodyWinning) {
    NRef<NDictionary> body = NDictionary::dictionaryWithObjectsAndKeys(
        NNumber::numberWithInt(6).get(), NSTR("nat"),
        NArray::arrayWithObject(NSTR("udp://192.0.2.1:5000")).get(), NSTR("candidates"));
    NRef<NMutableDictionary> request =
        QDHyperMessage::requestWithName(NSTR("candidates"), body.get())->dictionary();
    EXPECT_EQ(sv(request->stringForKey(NSTR("type"))), "request");
    EXPECT_EQ(sv(request->stringForKey(NSTR("message"))), "candidates");
    EXPECT_EQ(request->intForKey(NSTR("nat")), 6);
    EXPECT_EQ(request->count(), 4u);

    NRef<NMutableDictionary> bare =
        QDHyperMessage::responseWithName(NSTR("starttunnel"), nullptr)->dictionary();
    EXPECT_EQ(bare->count(), 2u);
    EXPECT_EQ(sv(bare->stringForKey(NSTR("type"))), "response");

    // A body holding "type" or "message" overrides the kind and the name.
    NRef<NDictionary> overriding = NDictionary::dictionaryWithObjectsAndKeys(NSTR("response"), NSTR("type"),
                                                                             NSTR("other"), NSTR("message"));
    NRef<NMutableDictionary> written =
        QDHyperMessage::requestWithName(NSTR("p2p"), overriding.get())->dictionary();
    EXPECT_EQ(sv(written->stringForKey(NSTR("type"))), "response");
    EXPECT_EQ(sv(written->stringForKey(NSTR("message"))), "other");
}

TEST(PeerMessage, DescriptionNamesTheMessageAndHidesSecretsAtEveryDepth) {
    uint8_t keyBytes[16] = {1, 2, 3};
    NRef<NDictionary> inner = NDictionary::dictionaryWithObjectsAndKeys(
        ns("inner-secret").get(), NSTR("token"), NSTR("visible"), NSTR("machineuid"));
    NRef<NDictionary> listed = NDictionary::dictionaryWithObjectForKey(
        NData::dataWithBytes(keyBytes, sizeof keyBytes).get(), NSTR("cryptkey"));
    NRef<NDictionary> body = NDictionary::dictionaryWithObjectsAndKeys(
        ns("top-secret-token").get(), NSTR("token"), inner.get(), NSTR("peer"),
        NArray::arrayWithObject(listed.get()).get(), NSTR("list"));
    const std::string text =
        sv(QDHyperMessage::requestWithName(NSTR("clientinfo"), body.get())->description());
    EXPECT_EQ(text.rfind("QDHyperMessage clientinfo ", 0), 0u) << text;
    EXPECT_EQ(text.find("top-secret-token"), std::string::npos) << text;
    EXPECT_EQ(text.find("inner-secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("010203"), std::string::npos) << text;
    EXPECT_NE(text.find("visible"), std::string::npos) << text;
    EXPECT_NE(text.find(kNLogRedacted), std::string::npos) << text;
    EXPECT_EQ(sv(QDHyperMessage::requestWithName(NSTR("starttunnel"), nullptr)->description()),
              "QDHyperMessage starttunnel");
}

}  // namespace
}  // namespace peermessagetest
