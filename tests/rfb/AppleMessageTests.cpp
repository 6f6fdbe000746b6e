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

}  // namespace
