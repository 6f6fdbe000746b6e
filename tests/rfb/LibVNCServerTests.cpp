// The RFB client against a real, independent server side: the test server over Debian's libvncserver
// (tests/peers/rfbserver) serves the known picture over 127.0.0.1. The frame buffer must equal the
// picture pixel for pixel for every simple encoding, both through the client's SetEncodings and with
// the server forcing one; the versions and security types of the server's command line are met.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RFBLiveClient.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketStream.h"
#include "peers/RFBTestPicture.h"
#include "peers/RFBTestServer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "support/LogCapture.h"

using rfbfixtures::LiveClient;

namespace {

constexpr uint32_t kXKeyC = 'c';
struct EncodingCase {
    const char* name;
    int32_t encoding;
    int32_t bits;
    bool serverForces;
    // The client asks for JPEG pictures (the server's Tight then sends them for 24-bit colour), which
    // are compared by PSNR, not pixel by pixel; otherwise the client offers exactly the one encoding.
    bool lossy = false;
};

// Lossy pictures must come this close to the picture.
constexpr double kMinimumPSNR = 30.0;

class RFBLibVNCServer : public testing::TestWithParam<EncodingCase> {};

std::string caseName(const testing::TestParamInfo<EncodingCase>& info) {
    return std::string(info.param.name) + std::to_string(info.param.bits) +
           (info.param.serverForces ? "Forced" : "") + (info.param.lossy ? "JPEG" : "");
}

TEST_P(RFBLibVNCServer, TheFrameBufferEqualsThePicture) {
    const EncodingCase& c = GetParam();
    peers::RFBTestServer server;
    peers::RFBTestServerOptions options;
    if (c.serverForces) options.encoding = c.name;
    ASSERT_TRUE(server.start(options)) << server.log();
    LiveClient live;
    ASSERT_TRUE(live.connect(server.port()));
    ASSERT_EQ(live.handshake(nullptr), NResultOK);
    EXPECT_EQ(live.offered, (std::vector<int32_t>{kRFBSecurityNone}));
    // Forced by the server, the client offers all four; else it offers only the one.
    if (c.serverForces) {
        ASSERT_EQ(live.startUpdates(c.bits, {0, 2, 4, 5}), NResultOK);
    } else {
        ASSERT_EQ(live.startUpdates(c.bits, {c.encoding}, !c.lossy), NResultOK);
    }
    EXPECT_EQ(live.waitForPicture(c.bits, rfbtest::picturePixel, c.lossy ? kMinimumPSNR : 0), "");
    EXPECT_TRUE(live.rig.delegate->progress.back().complete);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RFBLibVNCServer,
    testing::Values(EncodingCase{"raw", 0, 32, false}, EncodingCase{"rre", 2, 32, false},
                    EncodingCase{"corre", 4, 32, false}, EncodingCase{"hextile", 5, 32, false},
                    EncodingCase{"hextile", 5, 16, false}, EncodingCase{"rre", 2, 16, false},
                    EncodingCase{"rre", 2, 32, true}, EncodingCase{"corre", 4, 32, true},
                    EncodingCase{"hextile", 5, 32, true}, EncodingCase{"zlib", 6, 32, false},
                    EncodingCase{"zlib", 6, 16, false}, EncodingCase{"zrle", 16, 32, false},
                    EncodingCase{"zrle", 16, 16, false}, EncodingCase{"tight", 7, 32, false},
                    EncodingCase{"tight", 7, 32, false, true}, EncodingCase{"tight", 7, 16, false},
                    EncodingCase{"zlib", 6, 32, true}, EncodingCase{"zrle", 16, 32, true},
                    EncodingCase{"tight", 7, 32, true, true}),
    caseName);

TEST(RFBLibVNCServerCopyRect, AMovedAreaArrivesAsCopyRect) {
    peers::RFBTestServer server;
    ASSERT_TRUE(server.start(peers::RFBTestServerOptions{})) << server.log();
    LiveClient live;
    ASSERT_TRUE(live.connect(server.port()));
    ASSERT_EQ(live.handshake(nullptr), NResultOK);
    // Raw besides CopyRect, so anything the server does not copy comes whole.
    ASSERT_EQ(live.startUpdates(32, {1, 0}), NResultOK);
    ASSERT_EQ(live.waitForPicture(32, rfbtest::picturePixel), "");
    NRef<RFBNetworkDest> destination = live.rig.client->destination();
    ASSERT_EQ(destination->sendKeyEvent(true, kXKeyC), NResultOK);
    ASSERT_EQ(destination->sendKeyEvent(false, kXKeyC), NResultOK);
    LogCapture log;
    ASSERT_EQ(live.rig.client->requestFramebufferUpdate(true, NIntRect{{0, 0}, {0, 0}}), NResultOK);
    EXPECT_EQ(live.waitForPicture(32, rfbtest::movedPicturePixel), "");
    const rfbtest::CopyMove& m = rfbtest::kCopyMove;
    EXPECT_TRUE(log.mentions("CopyRect " + std::to_string(m.x) + ":" + std::to_string(m.y) + ":" +
                             std::to_string(m.width) + ":" + std::to_string(m.height) + " to " +
                             std::to_string(m.x + m.dx) + ":" + std::to_string(m.y + m.dy)))
        << log.text();
}

TEST(RFBLibVNCServerSecurity, VersionsAndSecurityTypes) {
    struct Case {
        const char* version;
        const char* serverPassword;
        const char* clientPassword;
        int32_t handshake;
        int32_t auth;
        bool reason;
    };
    const std::vector<Case> cases{
        {"3.3", "", nullptr, 0, 0, false},
        {"3.7", "", nullptr, 0, 0, false},
        {"3.8", "", nullptr, 0, 0, false},
        {"3.3", "pass1234", "pass1234", 0, 0, false},
        {"3.8", "pass1234", "pass1234", 0, 0, false},
        {"3.3", "pass1234", "wrong", 0, NResultRFBAuthFailed, false},
        {"3.8", "pass1234", "wrong", 0, NResultRFBAuthFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.serverPassword + " " +
                     (c.clientPassword ? c.clientPassword : ""));
        peers::RFBTestServer server;
        peers::RFBTestServerOptions options;
        options.version = c.version;
        options.password = c.serverPassword;
        options.width = 32;
        options.height = 24;
        ASSERT_TRUE(server.start(options)) << server.log();
        LiveClient live;
        ASSERT_TRUE(live.connect(server.port()));
        EXPECT_EQ(live.handshake(c.clientPassword).code(), c.handshake);
        EXPECT_EQ(live.authResult.code(), c.auth);
        EXPECT_EQ(bool(live.rig.client->failureReason()), c.reason);
        if (c.auth == 0 && c.handshake == 0) {
            EXPECT_EQ(live.rig.frameBuffer()->physicalSize().width, 32);
            ASSERT_EQ(live.startUpdates(32, {5}), NResultOK);
            EXPECT_EQ(live.waitForPicture(32, rfbtest::picturePixel), "");
        }
    }
}

}  // namespace
