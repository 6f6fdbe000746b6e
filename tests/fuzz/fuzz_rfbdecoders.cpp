// The RFB client's compressed decoders through the server-message reader: FramebufferUpdates with
// Zlib (and its Apple and Ultra modes), ZlibHex, ZRLE, Tight, MVS and the cursor shapes, message after
// message until one fails. Nothing may crash, stall or touch memory outside the frame buffer and the
// buffers; the dirty rectangle stays inside the frame buffer, and every cursor handed over has the
// size of its bitmap and stays within the cursor limit.
//
// Input: one byte (bits per pixel of the client's format in its low bits: 8, 16, else 32), U16 width
// and U16 height of the frame buffer (big-endian, at most 512 each), then the server's messages. The
// seeds are updates recorded from a real server (tests/fixtures/rfb, tools/record_rfb_stream.py) and
// updates written by make_seeds.py for the encodings that server does not send.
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
#include "rfb/decoders/RFBDecoderCursor.h"

namespace {

constexpr int kMaxSide = 512;
constexpr int kMaxMessages = 64;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferRFB);
}

// Checks every cursor as it arrives.
class CursorChecker : public NObject, public MRFBClientDelegate {
    N_OBJECT(CursorChecker)
public:
    void* cast(const char* token) override {
        N_CAST_AS(CursorChecker)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRFBClientDelegate)
        return nullptr;
    }
    void rfbClientDidReceiveCursorImage(RFBClient*, NBitmap* cursor, NIntPoint, bool) override {
        NIntSize size = cursor->size();
        FUZZ_CHECK(size.width >= 0 && size.width <= kRFBMaxCursorSide);
        FUZZ_CHECK(size.height >= 0 && size.height <= kRFBMaxCursorSide);
        FUZZ_CHECK(size.width == 0 || cursor->pixelData() != nullptr);
    }
};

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
    for (const char* tag : {"RFBClient", "RFBDecoderHextile", "RFBDecoderZlib", "RFBDecoderZlibHex",
                            "RFBDecoderTight", "RFBDecoderAppleCursor", "RFBDecoderMVS", "QDDecoderMVS",
                            "NZLibHelper", "RFBNetworkSource", "RFBFramebuffer"})
        logger->muteModule(tag);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int bits = (data[0] & 0x3f) == 8 ? 8 : (data[0] & 0x3f) == 16 ? 16 : 32;
    int width = 1 + ((data[1] << 8 | data[2]) % kMaxSide), height = 1 + ((data[3] << 8 | data[4]) % kMaxSide);
    rfbfixtures::ClientRig rig;
    NRef<CursorChecker> checker = nnew<CursorChecker>();
    rig.client->setDelegate(checker.get());
    NRef<NMutableData> written = NMutableData::data();
    NRef<NDataOutputStream> output = NDataOutputStream::streamWithData(written.get());
    rig.connect(std::vector<uint8_t>(data + 5, data + size), output.get());
    (void)rig.client->setPixelFormatForBpp(bits);
    rig.prepareFrameBuffer(width, height, bits);
    for (int i = 0; i < kMaxMessages; ++i) {
        bool update = false, displayInfo = false;
        NResult r = rig.client->readServerMessage(&update, &displayInfo);
        checkDirtyRect(rig.frameBuffer());
        if (r.failed()) break;
    }
    rig.client->setDelegate(nullptr);
    return 0;
}
