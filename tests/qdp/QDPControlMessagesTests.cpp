// The control message bodies against hand-written bytes: what each decoder accepts, what it calls
// missing and what malformed, and the encoders the test server shares with the client.
#include <gtest/gtest.h>

#include "QDPTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NPropertyList.h"
#include "qdp/QDPControlMessages.h"

namespace {

struct DecodeCase {
    const char* name;
    Bytes body;
    NResult expected;
};

template <class Message>
void checkDecoding(const DecodeCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        Message message;
        EXPECT_EQ(message.decode(cases[i].body.data(), cases[i].body.size()).code(),
                  cases[i].expected.code());
    }
}

TEST(QDPControlMessages, AuthResultFormsAndTruncations) {
    const DecodeCase cases[] = {
        {"code and no token: complete", hexBytes("00000000 00"), NResultOK},
        {"4 bytes", hexBytes("00000000"), NResultInsufficientData},
        {"token flag with 63 bytes", concat({hexBytes("00000000 01"), Bytes(63, 7)}),
         NResultInsufficientData},
        {"token and text", concat({hexBytes("00000000 01"), Bytes(64, 7), hexBytes("01 04 6f 6b")}),
         NResultOK},
        {"text length past the end", hexBytes("feffffff 00 01 08 6f 6b"), NResultInsufficientData},
    };
    checkDecoding<QDPControlMessageAuthResult>(cases, std::size(cases));
    QDPControlMessageAuthResult result;
    Bytes refused = hexBytes("feffffff 00 01 08 6e 6f 70 65");
    ASSERT_EQ(result.decode(refused.data(), refused.size()), NResultOK);
    EXPECT_EQ(result.code, -2);
    EXPECT_TRUE(result.hasText);
    EXPECT_EQ(result.text, "nope");
    Bytes encoded;
    result.encode(encoded);
    EXPECT_EQ(encoded, refused);
}

TEST(QDPControlMessages, ServerInfoListsAreOptional) {
    const DecodeCase cases[] = {
        {"strings only", hexBytes("0a 6d 61 63 4f 53 02 31"), NResultOK},
        {"with both lists", hexBytes("02 61 02 31 02 00 04 54 58"), NResultOK},
        {"string past the end", hexBytes("14 6d 61 63"), NResultInsufficientData},
        {"negative string length", hexBytes("01"), NResultQDPMalformed},
        {"list count past the end", hexBytes("02 61 02 31 0a 00"), NResultInsufficientData},
    };
    checkDecoding<QDPControlMessageServerInfo>(cases, std::size(cases));
    QDPControlMessageServerInfo info;
    Bytes full = hexBytes("02 61 02 31 02 00 04 54 58");
    ASSERT_EQ(info.decode(full.data(), full.size()), NResultOK);
    EXPECT_EQ(info.capabilities, std::vector<int64_t>{0});
    EXPECT_TRUE(info.handles(kQDPControlSessionsRequest));
    EXPECT_TRUE(info.handles(kQDPControlSessionSelect));
    Bytes encoded;
    info.encode(encoded);
    EXPECT_EQ(encoded, full);
}

TEST(QDPControlMessages, SessionsHoldADictionaryWithAnArray) {
    NRef<NData> notDictionary = NPropertyList::dataWithPropertyList(NSTR("x"));
    Bytes plain(notDictionary->bytes(), notDictionary->bytes() + notDictionary->length());
    Bytes wrapped = hexBytes("00");
    wrapped[0] = uint8_t(plain.size() * 2);
    wrapped.insert(wrapped.end(), plain.begin(), plain.end());
    const DecodeCase cases[] = {
        {"root that is no dictionary", wrapped, NResultQDPMalformed},
        {"bytes that are no property list", hexBytes("08 61 62 63 64"), NResultQDPMalformed},
        {"length past the end", hexBytes("20 61"), NResultInsufficientData},
    };
    checkDecoding<QDPControlMessageSessions>(cases, std::size(cases));
    QDPControlMessageSessions sessions;
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(NDictionary::dictionaryWithObjectForKey(NSTR("console"), NSTR("sessionID")).get());
    sessions.sessions = NRef<NArray>(list.get());
    Bytes encoded;
    sessions.encode(encoded);
    QDPControlMessageSessions decoded;
    ASSERT_EQ(decoded.decode(encoded.data(), encoded.size()), NResultOK);
    ASSERT_TRUE(decoded.sessions);
    EXPECT_EQ(decoded.sessions->count(), 1u);
}

TEST(QDPControlMessages, SmallMessagesInHandWrittenBytes) {
    Bytes out;
    QDPControlMessageDHParameters parameters;
    parameters.generator = 2;
    parameters.prime = hexBytes("17");
    parameters.publicValue = hexBytes("05");
    parameters.encode(out);
    EXPECT_EQ(out, hexBytes("0200 0100 17 05"));
    const DecodeCase dh[] = {
        {"header only", hexBytes("0200 0100"), NResultInsufficientData},
        {"prime without public value", hexBytes("0200 0200 1717 05"), NResultInsufficientData},
        {"complete", hexBytes("0200 0100 17 05"), NResultOK},
    };
    checkDecoding<QDPControlMessageDHParameters>(dh, std::size(dh));
    const DecodeCase report[] = {
        {"3 bytes", hexBytes("000000"), NResultInsufficientData},
        {"4 bytes and no value", hexBytes("00000000"), NResultInsufficientData},
        {"complete", hexBytes("00000000 f2 c0 01"), NResultOK},
    };
    checkDecoding<QDPControlMessageRoundTripReport>(report, std::size(report));
    out.clear();
    QDPControlMessageClientInfo info;
    info.platform = "windows";
    info.osVersion = "10.0.19045";
    info.capabilities = {0};
    info.encode(out);
    EXPECT_EQ(out, concat({hexBytes("0e"), textBytes("windows"), hexBytes("14"), textBytes("10.0.19045"),
                           hexBytes("02 00 00 02 7c")}));
    out.clear();
    QDPControlMessageDHResponse{Bytes(3, 9)}.encode(out);
    EXPECT_EQ(out, hexBytes("06 090909"));
}

}  // namespace
