// The RFB client's reading side over server bytes: the handshake (ProtocolVersion, security types,
// SecurityResult, ServerInit) when the first byte has its top bit set, then the server-message
// reader with the simple decoders, message after message until one fails. Nothing may crash, stall
// or touch memory outside the frame buffer and the buffers; the dirty rectangle stays inside the
// frame buffer.
//
// Input: one byte (bits per pixel of the client's format in its low bits: 8, 16, else 32; top bit:
// run the handshake first), U16 width and U16 height of the frame buffer (big-endian, at most 512
// each), then the server's bytes. The seeds are updates recorded from a real server
// (tests/fixtures/rfb, tools/record_rfb_stream.py).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "rfb/RFBClientFixtures.h"
#include "rfb/RFBStartup.h"

namespace {

constexpr int kMaxSide = 512;
constexpr int kMaxMessages = 64;
constexpr uint8_t kHandshakeFlag = 0x80;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
}

void handshake(RFBClient* client) {
    NRef<NString> version;
    if (client->protocolVersionMessage(&version).failed()) return;
    std::vector<int32_t> types;
    bool ultra, tls, veNCrypt;
    if (client->securityMessage(&types, &ultra, &tls, &veNCrypt).failed()) return;
    NResult result;
    if (client->securityResultMessage(&result).failed()) return;
    bool select, refused;
    NRef<NString> user;
    if (client->serverInitMessage(&select, &user, &refused).failed() || !select) return;
    int32_t status;
    (void)client->processSessionSelectAckMessage(&status);  // any outcome is fine here
}

void checkDirtyRect(RFBFramebuffer* frameBuffer) {
    NIntRect dirty = frameBuffer->dirtyRect();
    NIntSize size = frameBuffer->size();
    FUZZ_CHECK(dirty.origin.x >= 0 && dirty.origin.y >= 0);
    FUZZ_CHECK(dirty.origin.x + dirty.size.width <= size.width);
    FUZZ_CHECK(dirty.origin.y + dirty.size.height <= size.height);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"RFBClient", "RFBAuthResult", "RFBDecoderHextile", "RFBNetworkSource",
                            "RFBNetworkDest", "RFBFramebuffer"})
        logger->muteModule(tag);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int bits = (data[0] & 0x3f) == 8 ? 8 : (data[0] & 0x3f) == 16 ? 16 : 32;
    int width = 1 + ((data[1] << 8 | data[2]) % kMaxSide), height = 1 + ((data[3] << 8 | data[4]) % kMaxSide);
    rfbfixtures::ClientRig rig;
    NRef<NMutableData> written = NMutableData::data();
    NRef<NDataOutputStream> output = NDataOutputStream::streamWithData(written.get());
    rig.connect(std::vector<uint8_t>(data + 5, data + size), output.get());
    if (data[0] & kHandshakeFlag) {
        handshake(rig.client.get());
        // ServerInit may have sized the frame buffer: up to 65535 x 65535 is the protocol's right, but
        // more than this target's memory limit.
        NIntSize announced = rig.frameBuffer()->physicalSize();
        if (announced.width > kMaxSide || announced.height > kMaxSide) return 0;
        if (announced.width > 0 && announced.height > 0) {
            width = int(announced.width);
            height = int(announced.height);
        }
    }
    (void)rig.client->setPixelFormatForBpp(bits);  // the format the reader decodes in
    rig.prepareFrameBuffer(width, height, bits);
    for (int i = 0; i < kMaxMessages; ++i) {
        bool update = false, displayInfo = false;
        NResult r = rig.client->readServerMessage(&update, &displayInfo);
        checkDirtyRect(rig.frameBuffer());
        if (r.failed()) break;
    }
    return 0;
}
