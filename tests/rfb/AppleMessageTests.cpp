// The reader's Apple and rich-clipboard messages from a scripted server half: what reaches the
// delegate, that every message is consumed exactly (the byte after it is read next), and that
// announced sizes beyond the limit are refused before anything is allocated.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "RFBClientFixtures.h"
#include "RFBTestSupport.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"

using rfbfixtures::ClientRig;

namespace {

struct AppleRig : ClientRig {
    NRef<RecordingOutputStream> out = nnew<RecordingOutputStream>();
    explicit AppleRig(const Bytes& serverBytes) {
        connect(serverBytes, out.get());
        prepareFrameBuffer(4, 4, 32);
    }
    NResult read() {
        bool update = false, displayInfo = false;
        return client->readServerMessage(&update, &displayInfo);
    }
    uint8_t next() {
        uint8_t byte = 0;
        EXPECT_EQ(client->source()->readExactly(&byte, 1), NResultOK);
        return byte;
    }
};

Bytes be32(uint32_t v) {
    return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes be16(uint16_t v) {
    return Bytes{uint8_t(v >> 8), uint8_t(v)};
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes counted(const std::string& s) {
    return be32(uint32_t(s.size())) + text(s);
}
Bytes sync(const std::string& plain) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
    Bytes out(plain.size() + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    (void)deflateEnd(&z);
    return out;
}
Bytes misc(uint16_t code) {
    return Bytes{20, 0, 0, 0, 0, 0} + be16(code);
}

TEST(RFBAppleMessages, MiscStatusCodesReachTheDelegate) {
    AppleRig rig(misc(4) + misc(5) + misc(6) + misc(11) + misc(12) + misc(2) + misc(99) + misc(1) +
                 Bytes{0x5a});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->events, (std::vector<std::string>{"tickle", "sleep", "wake", "no cursor",
                                                              "cursor", "pasteboard changed", "closed"}));
    EXPECT_EQ(rig.read(), NResultRFBClosedByRemoteUser);  // every read after the local user closed
}

TEST(RFBAppleMessages, FileClipboardDragAndCopyMessages) {
    const Bytes scrap = sync("scrap!");
    AppleRig rig(Bytes{30, 1, 2, 3} + be32(7) + counted("/tmp/a") +  // file request
                 Bytes{31, 0, 0, 0} + be32(9) + be32(6) + be32(uint32_t(scrap.size())) + scrap +  // clipboard
                 Bytes{31, 0, 0, 0} + be32(1) + be32(0) + be32(2) + Bytes{1, 2} +                 // size 0
                 Bytes{32, 0, 0, 0} + be32(5) + be32(6) + be32(uint32_t(scrap.size())) + scrap +  // drag
                 Bytes{34, 0} + be32(8 + 3) + be16(0) + be16(7) + be32(42) + text("abc") +        // file copy
                 Bytes{0x5a});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->events, (std::vector<std::string>{"file /tmp/a", "response", "clipboard 9 scrap!",
                                                              "drag 5 scrap!", "copy 42 7 abc"}));
    EXPECT_EQ(rig.next(), 0x5a);
}

TEST(RFBAppleMessages, RichClipboardMessages) {
    AppleRig rig(Bytes{131, 0, 0, 0} + be32(0) +  // id 0: no more
                 Bytes{131, 0, 0, 0} + be32(3) + counted("general") + counted("public.png\tpublic.rtf") +  //
                 Bytes{132, 0, 0, 0} + be32(4) + counted("general") + counted("public.png") +              //
                 Bytes{133, 0, 0, 0} + be32(5) + counted("general") + be32(0) + counted("xyz") + Bytes{0x5a});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->events,
              (std::vector<std::string>{"available 0 - 0", "available 3 general 2",
                                        "request 4 general public.png", "data general - xyz"}));
    EXPECT_EQ(rig.next(), 0x5a);
}

// Sizes beyond the limit, and a file copy shorter than its header, fail before any allocation.
// (A file request's over-long path is read and dropped instead: the file-transfer tests cover it.)
TEST(RFBAppleMessages, OversizedAnnouncementsAreRefused) {
    const Bytes cases[] = {
        Bytes{31, 0, 0, 0} + be32(1) + be32(0xFFFFFFFF) + be32(4),
        Bytes{32, 0, 0, 0} + be32(1) + be32(4) + be32(0xFFFFFFFF),
        Bytes{34, 0} + be32(7) + be16(0) + be16(0) + be32(0),
        Bytes{34, 0} + be32(0xFFFFFFFF) + be16(0) + be16(0) + be32(0),
        Bytes{133, 0, 0, 0} + be32(1) + be32(0xFFFFFFFF),
    };
    for (const Bytes& c : cases) {
        AppleRig rig(c);
        EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
        EXPECT_TRUE(rig.delegate->events.empty());
    }
}

Bytes updateOf(const Bytes& rectangle) {
    return Bytes{0, 0} + be16(1) + rectangle;
}
Bytes rectHeader(uint16_t w, uint16_t h, int32_t encoding) {
    return be16(0) + be16(0) + be16(w) + be16(h) + be32(uint32_t(encoding));
}
Bytes display1(uint32_t id, uint16_t w, uint16_t h) {
    return be32(id) + be16(w) + be16(h) + be32(0) + Bytes(16, 0);
}
Bytes display2(uint32_t id, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Bytes scale = Bytes(16, 0);
    return scale + be32(id) + be16(uint16_t(top)) + be16(uint16_t(left)) + be16(uint16_t(bottom)) +
           be16(uint16_t(right)) + be16(uint16_t(top)) + be16(uint16_t(left)) + be16(uint16_t(bottom / 2)) +
           be16(uint16_t(right / 2)) + be32(0) + Bytes(16, 0);
}

// The lock bit is passed on at its first report and when it changes; a display info of width 0
// consumes its records and reports nothing; DisplayInfo2 reports the chosen display's sizes, or the
// header's when no record has its id.
TEST(RFBAppleMessages, DisplayInformationAndTheLockBit) {
    const Bytes info =
        be16(800) + be16(600) + be32(1) + be16(2) + display1(7, 1024, 768) + display1(9, 800, 600);
    const Bytes info2 = be16(22) + be16(1) + be16(640) + be16(480) + be16(320) + be16(240) + be32(9) +
                        be32(0) + be16(1) + display2(9, 0, 0, 1280, 960);
    const Bytes unmatched = be16(22) + be16(1) + be16(640) + be16(480) + be16(320) + be16(240) + be32(5) +
                            be32(0) + be16(1) + display2(9, 0, 0, 1280, 960);
    AppleRig rig(updateOf(rectHeader(0, 0, 1101) + info) + updateOf(rectHeader(1, 1, 1101) + info) +
                 updateOf(rectHeader(1, 1, 1101) + info) + updateOf(rectHeader(1, 1, 1105) + info2) +
                 updateOf(rectHeader(1, 1, 1105) + unmatched) + Bytes{0x5a});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->events,
              (std::vector<std::string>{"locked", "displays 800x600 3 1x1 1 9", "displays 800x600 3 1x1 1 9",
                                        "unlocked", "displays 1280x960 2 640x480 2 9",
                                        "displays 640x480 2 320x240 2 5"}));
    EXPECT_EQ(rig.next(), 0x5a);
}

// The user's name and picture: the picture is made in the client's pixel format (none in the 8-bit
// one, none for an unknown image encoding), and the announced image bytes are always read whole, also
// when they are more than the picture holds.
TEST(RFBAppleMessages, UserInfoNameAndPicture) {
    const Bytes pixels = Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const std::string plain(pixels.begin(), pixels.end());
    struct Case {
        const char* name;
        Bytes message;
        int32_t bits;
        std::string event;
    };
    const Case cases[] = {
        {"width 0: the name only", rectHeader(0, 1, 1102) + be16(3) + text("ann"), 32, "user ann -"},
        {"raw", rectHeader(2, 1, 1102) + be16(3) + text("bob") + be32(8) + be32(0) + pixels, 32,
         "user bob 2x1 1122"},
        {"zlib",
         rectHeader(2, 1, 1102) + be16(3) + text("cid") + be32(uint32_t(sync(plain).size())) + be32(6) +
             sync(plain),
         32, "user cid 2x1 1122"},
        {"16-bit format", rectHeader(2, 1, 1102) + be16(1) + text("d") + be32(8) + be32(0) + pixels, 16,
         "user d 2x1 1122"},
        {"8-bit format", rectHeader(2, 1, 1102) + be16(1) + text("e") + be32(8) + be32(0) + pixels, 8,
         "user e -"},
        {"unknown encoding", rectHeader(2, 1, 1102) + be16(1) + text("f") + be32(8) + be32(9) + pixels, 32,
         "user f -"},
        {"more bytes than the picture holds",
         rectHeader(1, 1, 1102) + be16(1) + text("g") + be32(8) + be32(0) + pixels, 32, "user g 1x1 1122"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppleRig rig(updateOf(c.message) + Bytes{0x5a});
        if (c.bits == 16) {
            ASSERT_EQ(rig.client->setPixelFormat16(), NResultOK);
        } else if (c.bits == 8) {
            ASSERT_EQ(rig.client->setPixelFormat8(), NResultOK);
        } else {
            ASSERT_EQ(rig.client->setPixelFormat32(), NResultOK);
        }
        EXPECT_EQ(rig.read(), NResultOK);
        EXPECT_EQ(rig.delegate->events, std::vector<std::string>{c.event});
        EXPECT_EQ(rig.next(), 0x5a);
    }
}

TEST(RFBAppleMessages, UserInfoLimitsAndDamage) {
    struct Case {
        const char* name;
        Bytes message;
        NResult result;
    };
    const Case cases[] = {
        {"picture too wide", rectHeader(1025, 1, 1102), NResultRFBBadServerInit},
        {"name too long", rectHeader(1, 1, 1102) + be16(1025), NResultRFBBadServerInit},
        {"image data too long", rectHeader(1, 1, 1102) + be16(0) + be32(0x200000) + be32(0),
         NResultRFBBadServerInit},
        {"damaged zlib", rectHeader(1, 1, 1102) + be16(0) + be32(4) + be32(6) + Bytes{1, 2, 3, 4},
         NResultZLibError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppleRig rig(updateOf(c.message));
        EXPECT_EQ(rig.read().code(), c.result.code());
        EXPECT_TRUE(rig.delegate->events.empty());
    }
}

// EncryptionInfo: the key and initial vector come encrypted with the authentication key; the client
// confirms in plain, and from then on reads and writes encrypted records under the new key.
TEST(RFBAppleMessages, EncryptionInfoSwitchesBothDirections) {
    const Bytes authKey = bytesOf("8899aabbccddeeff0011223344556677");
    ReferenceAES wrap(authKey, nullptr, true);
    const Bytes wrapped = wrap.run(kTestKey + kTestIV);
    // One record from the server holding a Bell message.
    ReferenceAES serverSide(kTestKey, &kTestIV, true);
    Bytes body = Bytes{0, 1, 2};
    body.resize(32 - 20, 0x5a);
    body = body + referenceSHA1(bigEndian32(0) + body);
    const Bytes record = be16(32) + serverSide.run(body);
    AppleRig rig(updateOf(rectHeader(0, 0, 1103) + be32(1) + wrapped) + record);
    ASSERT_EQ(rig.client->createCryptors(authKey.data()), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.delegate->bells, 1);

    NRef<RecordingOutputStream> plain = nnew<RecordingOutputStream>();
    ASSERT_EQ(RFBNetworkDest::destWithStream(plain.get())->sendAppleSetEncryption(2, 1), NResultOK);
    const Bytes confirm = plain->all();
    ASSERT_EQ(rig.client->destination()->sendKeyEvent(true, 0x61), NResultOK);
    const Bytes written = rig.out->all();
    ASSERT_GT(written.size(), confirm.size() + 2);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + confirm.size()), confirm);
    // The key event as one record under the new key: U16 length, then the encrypted body.
    const Bytes encrypted(written.begin() + confirm.size() + 2, written.end());
    ReferenceAES clientSide(kTestKey, &kTestIV, false);
    const Bytes opened = clientSide.run(encrypted);
    ASSERT_GE(opened.size(), 10u);
    EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 10), (Bytes{0, 8, 4, 1, 0, 0, 0, 0, 0, 0x61}));
}

}  // namespace
