// The RFB client against a real, independent server side: the test server over Debian's libvncserver
// (tests/peers/rfbserver) serves the known picture over 127.0.0.1. The frame buffer must equal the
// picture pixel for pixel for every simple encoding, both through the client's SetEncodings and with
// the server forcing one; the versions and security types of the server's command line are met.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RFBClientFixtures.h"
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

using rfbfixtures::ClientRig;

namespace {

constexpr uint32_t kXKeyC = 'c';
// Updates to wait for a picture before giving up (each one is a whole server round trip).
constexpr int kMaxUpdates = 50;
// How long the server may stay silent before a full update is asked for (only a retry: the picture
// check does not depend on it).
constexpr double kQuietSeconds = 2.0;

bool near(uint32_t a, uint32_t b) {
    return a + 1 >= b && b + 1 >= a;
}

// One connection to the test server through the client's handshake.
struct LiveClient {
    ClientRig rig;
    NRef<NSocket> socket;
    NResult authResult = NResultOK;
    std::vector<int32_t> offered;

    bool connect(int port) {
        socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        NRef<NSocketEndpoint> endpoint =
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), port);
        if (!socket || socket->connect(endpoint.get(), 20.0).failed()) return false;
        rig.client->setStreams(NSocketInputStream::streamWithSocket(socket.get()).get(),
                               NSocketOutputStream::streamWithSocket(socket.get()).get());
        return true;
    }
    ~LiveClient() {
        if (socket) socket->close();
    }

    // Version, security type (VNC authentication when offered and a password is given, else None),
    // SecurityResult where the version sends one, ClientInit, ServerInit.
    NResult handshake(const char* password) {
        NRef<NString> version;
        NResult r = rig.client->protocolVersionMessage(&version);
        if (r.failed()) return r;
        int32_t minor = rig.client->protocolMinor() < 8 ? rig.client->protocolMinor() : 8;
        r = rig.client->destination()->sendProtocolVersionMessage(3, minor);
        if (r.failed()) return r;
        bool ultra, tls, veNCrypt;
        r = rig.client->securityMessage(&offered, &ultra, &tls, &veNCrypt);
        if (r.failed()) return r;
        bool vnc =
            password && std::find(offered.begin(), offered.end(), kRFBSecurityVNCPassword) != offered.end();
        int32_t type = vnc ? kRFBSecurityVNCPassword : kRFBSecurityNone;
        if (!rig.client->isProtocolVersion33()) {
            r = rig.client->destination()->sendSecurityMessage(uint8_t(type));
            if (r.failed()) return r;
        }
        if (vnc) {
            r = rig.client->performVncAuthentication(NString::stringWithUTF8String(password).get());
            if (r.failed()) return r;
        }
        if (vnc || minor >= 8) {
            r = rig.client->securityResultMessage(&authResult);
            if (r.failed() || authResult.failed()) return r;
        }
        r = rig.client->destination()->sendClientInitMessage(1);
        if (r.failed()) return r;
        bool select, refused;
        NRef<NString> user;
        return rig.client->serverInitMessage(&select, &user, &refused);
    }

    NResult startUpdates(int32_t bits, std::initializer_list<int32_t> encodings) {
        NResult r = rig.client->setFramebufferBpp(bits);
        if (!r.failed()) r = rig.client->setPixelFormatForBpp(bits);
        NRef<NMutableArray> list = NMutableArray::array();
        for (int32_t e : encodings) list->addObject(NNumber::numberWithInt(e).get());
        if (!r.failed()) r = rig.client->setEncodings(list.get(), false);
        if (!r.failed()) r = rig.client->requestFramebufferUpdate(false, NIntRect{{0, 0}, {0, 0}});
        return r;
    }

    // The frame buffer against a picture: the first differing pixel's text, or empty.
    template <typename Picture>
    std::string difference(int32_t bits, Picture picture) {
        RFBFramebuffer* fb = rig.frameBuffer();
        NIntSize size = fb->size();
        for (int64_t y = 0; y < size.height; ++y) {
            for (int64_t x = 0; x < size.width; ++x) {
                rfbtest::Rgb c = picture(int(x), int(y));
                const uint8_t* p = fb->pixelData() + y * fb->bytesPerRow() + x * (bits == 16 ? 2 : 4);
                uint32_t got, want;
                bool same;
                if (bits == 16) {
                    // RGB565; the server scales 8-bit channels with its own rounding, so one step of
                    // a channel either way is the same colour.
                    got = uint32_t(p[0] | p[1] << 8);
                    want = uint32_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
                    same = near(got >> 11, want >> 11) && near((got >> 5) & 63, (want >> 5) & 63) &&
                           near(got & 31, want & 31);
                } else {
                    got = uint32_t(p[0] | p[1] << 8 | p[2] << 16);  // blue, green, red
                    want = uint32_t(c.b | c.g << 8 | c.r << 16);
                    same = got == want;
                }
                if (!same) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                           std::to_string(got) + " != " + std::to_string(want);
                }
            }
        }
        return std::string();
    }

    // Peak signal-to-noise ratio in dB of the 32-bit frame buffer against the picture (large when equal).
    template <typename Picture>
    double psnr(Picture picture) {
        RFBFramebuffer* fb = rig.frameBuffer();
        NIntSize size = fb->size();
        double squares = 0;
        for (int64_t y = 0; y < size.height; ++y) {
            for (int64_t x = 0; x < size.width; ++x) {
                rfbtest::Rgb c = picture(int(x), int(y));
                const uint8_t* p = fb->pixelData() + y * fb->bytesPerRow() + x * 4;
                const int got[3] = {p[2], p[1], p[0]}, want[3] = {c.r, c.g, c.b};
                for (int i = 0; i < 3; ++i) squares += double(got[i] - want[i]) * (got[i] - want[i]);
            }
        }
        double mse = squares / (double(size.width * size.height) * 3);
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

    // Reads updates until the picture is there. After an update that leaves a difference the next
    // request is incremental, so changes still on their way come; when none comes within a while, a
    // full one follows (a server answers that at once).
    template <typename Picture>
    std::string waitForPicture(int32_t bits, Picture picture, double minimumPSNR = 0) {
        std::string diff = "no update";
        for (int i = 0; i < kMaxUpdates; ++i) {
            NResult r = rig.client->waitForServerData(kQuietSeconds);
            if (r == NResultSocketEmpty) {
                r = rig.client->requestFramebufferUpdate(false, NIntRect{{0, 0}, {0, 0}});
                if (r.failed()) return "request failed";
                continue;
            }
            bool update = false, displayInfo = false;
            r = rig.client->readServerMessage(&update, &displayInfo);
            if (r.failed()) return "read failed: " + std::to_string(r.code());
            if (!update) continue;
            if (minimumPSNR > 0) {
                double value = psnr(picture);
                diff = value >= minimumPSNR ? std::string() : "PSNR " + std::to_string(value) + " dB";
            } else {
                diff = difference(bits, picture);
            }
            if (diff.empty()) return diff;
            r = rig.client->requestFramebufferUpdate(true, NIntRect{{0, 0}, {0, 0}});
            if (r.failed()) return "request failed";
        }
        return diff;
    }
};

struct EncodingCase {
    const char* name;
    int32_t encoding;
    int32_t bits;
    bool serverForces;
    // The server's Tight sends JPEG pictures for 24-bit colour: compared by PSNR, not pixel by pixel.
    bool lossy = false;
};

// Lossy pictures must come this close to the picture.
constexpr double kMinimumPSNR = 30.0;

class RFBLibVNCServer : public testing::TestWithParam<EncodingCase> {};

std::string caseName(const testing::TestParamInfo<EncodingCase>& info) {
    return std::string(info.param.name) + std::to_string(info.param.bits) +
           (info.param.serverForces ? "Forced" : "");
}

}  // namespace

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
        ASSERT_EQ(live.startUpdates(c.bits, {c.encoding}), NResultOK);
    }
    EXPECT_EQ(live.waitForPicture(c.bits, rfbtest::picturePixel, c.lossy ? kMinimumPSNR : 0), "");
    EXPECT_TRUE(live.rig.delegate->progress.back().complete);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RFBLibVNCServer,
                         testing::Values(EncodingCase{"raw", 0, 32, false}, EncodingCase{"rre", 2, 32, false},
                                         EncodingCase{"corre", 4, 32, false},
                                         EncodingCase{"hextile", 5, 32, false},
                                         EncodingCase{"hextile", 5, 16, false},
                                         EncodingCase{"rre", 2, 16, false}, EncodingCase{"rre", 2, 32, true},
                                         EncodingCase{"corre", 4, 32, true},
                                         EncodingCase{"hextile", 5, 32, true}, EncodingCase{"zlib", 6, 32, false},
                                         EncodingCase{"zlib", 6, 16, false}, EncodingCase{"zrle", 16, 32, false},
                                         EncodingCase{"zrle", 16, 16, false}, EncodingCase{"tight", 7, 32, false, true},
                                         EncodingCase{"tight", 7, 16, false}, EncodingCase{"zlib", 6, 32, true},
                                         EncodingCase{"zrle", 16, 32, true}, EncodingCase{"tight", 7, 32, true, true}),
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
