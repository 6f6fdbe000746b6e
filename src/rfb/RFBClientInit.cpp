// RFBClient: ServerInit (the plain form and the Apple extended form with its session information)
// and the reply to the Apple session selection.
#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClientText.h"
#include "rfb/RFBNetworkSource.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kRFBClientInitTag[] = "RFBClient";
constexpr uint64_t kServerInitLength = 24;
constexpr uint64_t kAppleNameHeader = 22;  // zero byte, pad, U32 flags, 16-byte command bitmap
constexpr uint64_t kSessionInfoLength = 76;
constexpr uint64_t kSessionSelectPayload = 80;
constexpr int32_t kCommandDisplayType = 20;
constexpr int32_t kCommandsOf10_5[] = {11, 12, 13};

enum : uint32_t {
    kAppleFlagObserveOnly = 1,
    kAppleFlagMayControl = 2,
    kAppleFlagSessionSelect = 4,
};

enum : uint32_t {
    kSessionConsoleOffered = 1,
    kSessionVirtualOffered = 2,
};

}  // namespace

NResult RFBClient::serverInitMessage(bool* sessionSelectNeeded, NRef<NString>* consoleUser,
                                     bool* virtualRefused) {
    *sessionSelectNeeded = false;
    *virtualRefused = false;
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) receiving ServerInit message");
    uint8_t init[kServerInitLength];
    NResult r = source_->readExactly(init, kServerInitLength);
    if (r.failed()) return r;
    uint16_t width = rfbReadU16(init), height = rfbReadU16(init + 2);
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) server FB size %d:%d", int(width), int(height));
    // Refused before anything is made for it: no memory is set aside for a size this client would
    // never show (the limit is the QDP video path's).
    if (!rfbFrameBufferSizeAllowed(width, height)) {
        nlog(kRFBClientInitTag, this, kNLogLevelInfo, "bad initial size %d:%d", int(width), int(height));
        return NResultRFBBadServerInit;
    }
    RFBPixelFormat format = RFBPixelFormat::decode(init + 4);
    nlog(kRFBClientInitTag, this, kNLogLevelDebug,
         "(INIT) server pixel format %d bpp, depth %d, bigEndian %d, trueColour %d", format.bitsPerPixel,
         format.depth, format.bigEndian, format.trueColour);
    if (format.trueColour) {
        nlog(kRFBClientInitTag, this, kNLogLevelDebug,
             "(INIT) server pixel format colors redMax %4.4X greenMax %4.4X blueMax %4.4X redShift %2.2X "
             "greenShift %2.2X blueShift %2.2X",
             format.redMax, format.greenMax, format.blueMax, format.redShift, format.greenShift,
             format.blueShift);
    }
    applyServerInitSize(width, height);
    {
        NLockGuard guard(lock_);
        pixelFormat_ = format;
    }
    uint64_t nameLength = rfbReadU32(init + 20);
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) server name length %ld", long(nameLength));
    r = readServerText(nameLength, nullptr);
    if (r == NResultFBInvalidMessageFormat) return NResultRFBBadServerInit;
    if (r.failed()) return r;
    uint64_t kept = nameLength < kMaxServerText ? nameLength : kMaxServerText;
    const uint8_t* block = source_->networkBuffer();
    if (kept == 0 || block[0] != 0) {
        NRef<NString> name = rfbTextOf(block, kept);
        nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) server name \"%s\"", name->UTF8String());
        NLockGuard guard(lock_);
        desktopName_ = name;
        return NResultOK;
    }
    r = readAppleServerInit(block, kept, sessionSelectNeeded);
    if (r.failed() || !*sessionSelectNeeded) return r;
    return readSessionInfo(consoleUser, virtualRefused);
}

void RFBClient::applyServerInitSize(uint16_t width, uint16_t height) {
    NIntRect rect{{0, 0}, {width, height}};
    {
        NLockGuard guard(lock_);
        serverInitSize_ = rect.size;
    }
    if (renderer_) renderer_->setFrameBufferRect(rect);
    if (!layer_) return;
    // The pixel memory is made and cleared with no lock held; under the frame buffer's lock it is only
    // swapped in. A frame buffer without a format yet only records the size. The layer's rectangles
    // follow, with the frame buffer's lock left (it is taken after the layer's).
    NRef<NBitmap> pixels = frameBuffer_ ? frameBuffer_->makePixels(rect.size, 0) : nullptr;
    if (pixels) {
        frameBuffer_->installPixels(pixels.get());
    } else if (frameBuffer_) {
        (void)frameBuffer_->setPhysicalSize(rect.size);  // a failure leaves no bitmap to draw
    }
    layer_->setSourceRect(rect);
    layer_->setDisplayRect(rect);
}

NResult RFBClient::readAppleServerInit(const uint8_t* block, uint64_t length, bool* sessionSelectNeeded) {
    if (length < kAppleNameHeader) return NResultRFBBadServerInit;
    uint32_t flags = rfbReadU32(block + 2);
    bool observe = flags & kAppleFlagObserveOnly, control = flags & kAppleFlagMayControl;
    *sessionSelectNeeded = flags & kAppleFlagSessionSelect;
    nlog(kRFBClientInitTag, this, kNLogLevelDebug,
         "(INIT) server flags %8.8X : observe %d, mayControl %d, sessionSelectNeeded %d.", flags,
         int(observe), int(control), int(*sessionSelectNeeded));
    const uint8_t* bitmap = block + 6;
    for (int32_t k = 0; k < 128; ++k) {
        if ((bitmap[k / 8] >> (7 - k % 8)) & 1) {
            nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) server supports command: %s (%d).",
                 rfbClientMessageName(k), int(k));
        }
    }
    NLockGuard guard(lock_);
    if (settings_) {
        observeOnly_ = observe;
        mayControl_ = control;
        std::memcpy(allowedCommands_, bitmap, sizeof allowedCommands_);
        RFBSettings* settings = ncast<RFBSettings>(settings_.get());
        if (settings && serverAllowsCommand(kCommandDisplayType))
            settings->setAppleDisplayTypeSupported(true);
        bool modern = false;
        for (int32_t k : kCommandsOf10_5) modern = modern || serverAllowsCommand(k);
        if (settings && !modern) settings->setAppleAppleServer10_4(true);
    }
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) server name \"%s\"",
         rfbTextOf(block + kAppleNameHeader, length - kAppleNameHeader)->UTF8String());
    return NResultOK;
}

NResult RFBClient::readSessionInfo(NRef<NString>* consoleUser, bool* virtualRefused) {
    uint8_t info[kSessionInfoLength];
    NResult r = source_->readExactly(info, kSessionInfoLength);
    if (r.failed()) return r;
    uint32_t sessionFlags = rfbReadU32(info + 4);
    NRef<NString> user = rfbTextOf(info + 12, kSessionInfoLength - 12);
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) SessionInfo: version %d.",
         int(rfbReadU16(info + 2)));
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) SessionInfo: allowedCommands %d.",
         int(sessionFlags));
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(INIT) SessionInfo: nameOfUserOnConsole: %s.",
         user->UTF8String());
    if (!(sessionFlags & (kSessionConsoleOffered | kSessionVirtualOffered))) return NResultRFBBadServerInit;
    if (consoleUser) *consoleUser = user;
    *virtualRefused = !(sessionFlags & kSessionVirtualOffered);
    return NResultOK;
}

NResult RFBClient::processSessionSelectAckMessage(int32_t* status) {
    uint8_t lengthBytes[2];
    NResult r = source_->readExactly(lengthBytes, 2);
    if (r.failed()) return r;
    uint64_t length = rfbReadU16(lengthBytes);
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(SS) payload len %d.", int(length));
    if (length != kSessionSelectPayload)
        nlog(kRFBClientInitTag, this, kNLogLevelDebug, "warning! message size mismatch.");
    uint8_t payload[kSessionSelectPayload] = {};
    uint64_t kept = length < kSessionSelectPayload ? length : kSessionSelectPayload;
    r = source_->readExactly(payload, kept);
    if (r.failed()) return r;
    r = drain(length - kept);
    if (r.failed()) return r;
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(SS) isSilent %d.", int(rfbReadU16(payload)));
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(SS) status %d.", int(payload[2]));
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(SS) SessionInfo: version %d.",
         int(rfbReadU16(payload + 6)));
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(SS) SessionInfo: allowedCommands %d.",
         int(rfbReadU32(payload + 8)));
    nlog(kRFBClientInitTag, this, kNLogLevelDebug, "(SS) SessionInfo: nameOfUserOnConsole: %s.",
         rfbTextOf(payload + 16, kSessionSelectPayload - 16)->UTF8String());
    *status = payload[2];
    return NResultOK;
}
