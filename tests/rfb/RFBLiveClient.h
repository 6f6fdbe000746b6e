// A client connected to a real server over 127.0.0.1, driven the way the session drives it: the
// handshake (None or VNC authentication), SetPixelFormat and SetEncodings, update requests, and the
// server-message reader until the frame buffer shows a picture (exactly, or by PSNR for lossy
// encodings). Shared by the tests against the libvncserver test server and against Xtigervnc.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBNetworkDest.h"

namespace rfbfixtures {

// Updates to wait for a picture before giving up (each one is a whole server round trip).
constexpr int kMaxUpdates = 50;
// How long the server may stay silent before a full update is asked for (only a retry: the picture
// check does not depend on it).
constexpr double kQuietSeconds = 2.0;

inline bool near(uint32_t a, uint32_t b) {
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

    NResult startUpdates(int32_t bits, const std::vector<int32_t>& encodings, bool exactList = false) {
        NResult r = rig.client->setFramebufferBpp(bits);
        if (!r.failed()) r = rig.client->setPixelFormatForBpp(bits);
        NRef<NMutableArray> list = NMutableArray::array();
        for (int32_t e : encodings) list->addObject(NNumber::numberWithInt(e).get());
        // The client's own SetEncodings always asks for JPEG pictures; the exact list does not.
        if (!r.failed()) {
            r = exactList ? rig.client->destination()->sendSetEncodingsMessage(list.get())
                          : rig.client->setEncodings(list.get(), false);
        }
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

}  // namespace rfbfixtures
