// The compressed decoders and the cursor shape against a real X server that speaks RFB: Xtigervnc
// (tigervnc-standalone-server) on a display and a loopback port of its own, the known picture set
// as its root window's background with ImageMagick's `display`, a cursor with a known hotspot set
// with `xsetroot`. Zlib, ZRLE and lossless Tight must give the picture pixel for pixel, Tight with
// JPEG within the PSNR bound, and the cursor must arrive with its hotspot and mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RFBLiveClient.h"
#include "peers/PeerProcess.h"
#include "peers/RFBTestPicture.h"
#include "peers/VNCPeers.h"

using rfbfixtures::LiveClient;

namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 96;
constexpr double kXtigervncMinimumPSNR = 30.0;

// Xtigervnc with the picture as its root background, stopped and its folder removed at the end.
class XtigervncServer {
public:
    bool start() {
        if (!folder_.valid()) return false;
        peers::TigerVNCOptions options;  // no security, 127.0.0.1 only
        options.width = kWidth;
        options.height = kHeight;
        return server_.start(folder_.path(), options);
    }
    // Sets the picture as the root background.
    bool showPicture() {
        std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                rfbtest::Rgb c = rfbtest::picturePixel(x, y);
                ppm += char(c.r);
                ppm += char(c.g);
                ppm += char(c.b);
            }
        }
        std::string path = folder_.file("picture.ppm");
        if (!peers::writeFile(path, ppm)) return false;
        // `display` answers 1 after setting a root background; what counts is the picture.
        peers::CommandResult r =
            peers::runCommand({"display", "-window", "root", path}, "", 30.0, environment());
        return !r.timedOut;
    }
    // A cursor of the X bitmap files' shape and hotspot on the root window.
    bool setCursor(const std::string& shape, const std::string& mask) {
        std::string shapePath = folder_.file("cursor.xbm"), maskPath = folder_.file("mask.xbm");
        if (!peers::writeFile(shapePath, shape) || !peers::writeFile(maskPath, mask)) return false;
        return peers::runCommand({"xsetroot", "-cursor", shapePath, maskPath}, "", 30.0, environment()).ok();
    }
    int port() const { return server_.port(); }
    std::string log() const { return server_.log(); }

private:
    std::vector<std::string> environment() const { return {"DISPLAY=" + server_.display()}; }

    peers::TempDir folder_;
    peers::TigerVNCServer server_;
};

// Lossy: through the client's own SetEncodings, which asks for JPEG pictures; otherwise exactly the
// encodings given.
struct XCase {
    const char* name;
    std::vector<int32_t> encodings;
    bool lossy;
};

class RFBXtigervnc : public testing::TestWithParam<XCase> {};

TEST_P(RFBXtigervnc, TheFrameBufferShowsThePicture) {
    const XCase& c = GetParam();
    XtigervncServer server;
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(server.showPicture()) << server.log();
    LiveClient live;
    ASSERT_TRUE(live.connect(server.port()));
    ASSERT_EQ(live.handshake(nullptr), NResultOK);
    ASSERT_EQ(live.startUpdates(32, c.encodings, !c.lossy), NResultOK);
    EXPECT_EQ(live.waitForPicture(32, rfbtest::picturePixel, c.lossy ? kXtigervncMinimumPSNR : 0), "");
}

INSTANTIATE_TEST_SUITE_P(Encodings, RFBXtigervnc,
                         testing::Values(XCase{"Zlib", {6}, false}, XCase{"ZRLE", {16}, false},
                                         XCase{"Tight", {7}, false}, XCase{"TightJPEG", {7}, true}),
                         [](const testing::TestParamInfo<XCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(RFBXtigervncCursor, TheRichCursorArrivesWithItsHotspot) {
    // An 8 x 6 cursor: a filled box whose mask leaves the right half of each row clear but for row 0.
    const std::string shape =
        "#define c_width 8\n#define c_height 6\n#define c_x_hot 3\n#define c_y_hot 5\n"
        "static unsigned char c_bits[] = {\n   0xff, 0xff, 0xff, 0xff, 0xff, 0xff};\n";
    const std::string mask =
        "#define m_width 8\n#define m_height 6\n"
        "static unsigned char m_bits[] = {\n   0xff, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f};\n";
    XtigervncServer server;
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(server.setCursor(shape, mask)) << server.log();
    LiveClient live;
    ASSERT_TRUE(live.connect(server.port()));
    ASSERT_EQ(live.handshake(nullptr), NResultOK);
    ASSERT_EQ(live.startUpdates(32, {16, -239}), NResultOK);
    // The server sends the cursor of the window under the pointer once the pointer is somewhere.
    ASSERT_EQ(live.rig.client->destination()->sendPointerEvent(0, 20, 20), NResultOK);
    auto& cursors = live.rig.delegate->cursors;
    auto arrived = [&] {
        return !cursors.empty() && cursors.back().size.width == 8 && cursors.back().size.height == 6;
    };
    for (int i = 0; i < rfbfixtures::kMaxUpdates && !arrived(); ++i) {
        NResult r = live.rig.client->waitForServerData(rfbfixtures::kQuietSeconds);
        if (r == NResultSocketEmpty) {
            ASSERT_EQ(live.rig.client->requestFramebufferUpdate(true, NIntRect{{0, 0}, {0, 0}}), NResultOK);
            continue;
        }
        bool update = false, displayInfo = false;
        ASSERT_EQ(live.rig.client->readServerMessage(&update, &displayInfo), NResultOK);
    }
    ASSERT_TRUE(arrived()) << cursors.size() << " cursors";
    const auto& cursor = cursors.back();
    EXPECT_TRUE(cursor.rich);
    EXPECT_EQ(cursor.hotspot.x, 3);
    EXPECT_EQ(cursor.hotspot.y, 5);
    // X bitmaps are least significant bit first: mask 0x0f keeps the left four pixels.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool opaque = y == 0 || x < 4;
            EXPECT_EQ(cursor.pixels[size_t(y * 8 + x)] >> 24, opaque ? 0xFFu : 0u) << x << "," << y;
        }
    }
}

}  // namespace
