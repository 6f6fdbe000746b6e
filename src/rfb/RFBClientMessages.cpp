// RFBClient: the server messages that change the desktop's size or carry cut text, and the client
// messages that shape what the server sends (pixel format, encodings, update requests).
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClipboard.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderFactory.h"

namespace {

constexpr char kRFBClientMessagesTag[] = "RFBClient";
constexpr uint64_t kScreenLength = 16;  // one screen of ExtendedDesktopSize
constexpr uint32_t kCutTextExtended = 0x80000000;
constexpr uint32_t kUltraFlagsNone = 0xFFFFFFFF;
constexpr uint64_t kUltraFlagsLength = 4;
constexpr int32_t kRGB555Code = 1;
constexpr int32_t kRGBA32Code = 0;

RFBPixelFormat trueColour(uint8_t bits, uint8_t depth, uint16_t rMax, uint16_t gMax, uint16_t bMax,
                          uint8_t rShift, uint8_t gShift, uint8_t bShift) {
    RFBPixelFormat f;
    f.bitsPerPixel = bits;
    f.depth = depth;
    f.bigEndian = 0;
    f.trueColour = 1;
    f.redMax = rMax;
    f.greenMax = gMax;
    f.blueMax = bMax;
    f.redShift = rShift;
    f.greenShift = gShift;
    f.blueShift = bShift;
    return f;
}

bool containsNumber(NArray* list, int32_t value) {
    for (uint64_t i = 0; i < list->count(); ++i) {
        NNumber* n = ncast<NNumber>(list->objectAtIndexNoRetain(i));
        if (n && n->intValue() == value) return true;
    }
    return false;
}

}  // namespace

// ---- size changes ----

NResult RFBClient::resizeDesktop(int64_t width, int64_t height) {
    nlog(kRFBClientMessagesTag, this, kNLogLevelDebug, "DesktopResize message, %d:%d.", int(width),
         int(height));
    if (!rfbFrameBufferSizeAllowed(width, height)) {
        nlog(kRFBClientMessagesTag, this, kNLogLevelInfo, "desktop size %d:%d refused", int(width),
             int(height));
        return NResultRFBBadServerInit;
    }
    NIntSize current = renderer_ ? renderer_->frameBufferRect().size : frameBuffer_->physicalSize();
    if (current.width == width && current.height == height) return NResultOK;
    nlog(kRFBClientMessagesTag, this, kNLogLevelDebug, "display size changed, notifying");
    MRFBClientDelegate* d = delegate();
    return d ? d->rfbClientDidResizeDesktop(this, NIntSize{width, height}) : NResultOK;
}

NResult RFBClient::readExtendedDesktopSize(NIntRect rect) {
    uint8_t header[4];
    NResult r = source_->readExactly(header, 4);
    if (r.failed()) return r;
    r = drain(uint64_t(header[0]) * kScreenLength);
    if (r.failed()) return r;
    // The y field is the status: a refused request of ours changes nothing.
    if (rect.origin.y != 0) return NResultOK;
    return resizeDesktop(rect.size.width, rect.size.height);
}

NResult RFBClient::ultraResize() {
    nlog(kRFBClientMessagesTag, this, kNLogLevelInfo, "Ultra ResizeFrameBuffer Message");
    uint8_t bytes[5];
    NResult r = source_->readExactly(bytes, 5);
    if (r.failed()) return r;
    return resizeDesktop(rfbReadU16(bytes + 1), rfbReadU16(bytes + 3));
}

// ---- cut text ----

NResult RFBClient::serverCutText() {
    nlog(kRFBClientMessagesTag, this, kNLogLevelInfo, "receiving ServerCutText message.");
    uint8_t header[7];
    NResult r = source_->readExactly(header, 7);
    if (r.failed()) return r;
    uint32_t length = rfbReadU32(header + 3);
    nlog(kRFBClientMessagesTag, this, kNLogLevelDebug, "ServerCutText length 0x%x.", length);
    if (length & kCutTextExtended) return ultraClipboard(length);
    if (length > kMaxDrainedCutText) {
        nlog(kRFBClientMessagesTag, this, kNLogLevelInfo, "cut text of %u bytes refused.", length);
        return NResultFBInvalidMessageFormat;
    }
    if (length > kMaxCutText) {
        nlog(kRFBClientMessagesTag, this, kNLogLevelWarn, "cut text of %u bytes is too long, dropped.",
             length);
        return drain(length);
    }
    r = source_->ensureNetworkBuffer(length);
    if (r.failed()) return r;
    r = source_->readExactly(source_->networkBuffer(), length);
    if (r.failed()) return r;
    NRef<NString> text = RFBClipboard::textOfCutText(source_->networkBuffer(), length);
    MRFBClientDelegate* d = delegate();
    if (d) d->rfbClientDidReceiveCutText(this, text.get());
    return NResultOK;
}

NResult RFBClient::ultraClipboard(uint32_t length) {
    // The length as S32 is negative; its absolute value counts the bytes that follow.
    uint64_t total = uint64_t(-int64_t(int32_t(length)));
    if (total > kMaxDrainedCutText) {
        nlog(kRFBClientMessagesTag, this, kNLogLevelInfo, "extended cut text of %llu bytes refused.",
             (unsigned long long)total);
        return NResultFBInvalidMessageFormat;
    }
    if (total < kUltraFlagsLength) return drain(total);
    uint8_t flagBytes[4];
    NResult r = source_->readExactly(flagBytes, 4);
    if (r.failed()) return r;
    uint32_t flags = rfbReadU32(flagBytes);
    uint64_t remaining = total - kUltraFlagsLength;
    MRFBClientDelegate* d = delegate();
    if (flags == kUltraFlagsNone || !d) return drain(remaining);
    int64_t consumed = d->rfbClientDidReceiveUltraClipboard(this, flags, source_.get(), remaining);
    if (consumed < 0) return NResult(int32_t(consumed));
    if (uint64_t(consumed) > remaining) return NResultFBInvalidMessageFormat;
    return drain(remaining - uint64_t(consumed));
}

// ---- pixel formats ----

NResult RFBClient::sendPixelFormat(const RFBPixelFormat& format, int32_t code, const char* text) {
    NLockGuard guard(lock_);
    nlog(kRFBClientMessagesTag, this, kNLogLevelDebug, "%s", text);
    formatCode_ = code;
    if (!destination_) return NResultFail;
    NResult r = destination_->sendSetPixelFormat(format);
    if (!r.failed()) pixelFormat_ = format;
    return r;
}

NResult RFBClient::setPixelFormat8() {
    return sendPixelFormat(trueColour(8, 8, 7, 7, 3, 0, 3, 6), kInitialFormatCode,
                           "setting 8bpp pixel format.");
}

NResult RFBClient::setPixelFormat16() {
    if (format16_ == kRGB555Code) {
        return sendPixelFormat(trueColour(16, 16, 31, 31, 31, 10, 5, 0), format16_,
                               "setting 555 pixel format.");
    }
    return sendPixelFormat(trueColour(16, 16, 31, 63, 31, 11, 5, 0), format16_, "setting 565 pixel format.");
}

NResult RFBClient::setPixelFormat32() {
    if (format32_ == kRGBA32Code) {
        return sendPixelFormat(trueColour(32, 24, 255, 255, 255, 0, 8, 16), format32_,
                               "setting 32bpp RGBA pixel format.");
    }
    return sendPixelFormat(trueColour(32, 24, 255, 255, 255, 16, 8, 0), format32_,
                           "setting 32bpp BGRA pixel format.");
}

NResult RFBClient::setPixelFormatForBpp(int32_t bitsPerPixel) {
    NLockGuard guard(lock_);
    switch (bitsPerPixel) {
        case 8:
            return setPixelFormat8();
        case 16:
            return setPixelFormat16();
        case 32:
            return setPixelFormat32();
        default:
            return NResultFail;
    }
}

NResult RFBClient::setFramebufferBpp(int32_t bitsPerPixel) {
    int32_t format = bitsPerPixel == 16 ? format16_ : format32_;
    if (frameBuffer_->internalFormat() == format) return NResultOK;
    // The picture in the new format is made before any lock is taken (this thread is the only one
    // that draws into it); under the locks it is only swapped in.
    NRef<NBitmap> pixels = frameBuffer_->makeConvertedPixels(format);
    NLockGuard guard(lock_);
    NLockGuard pixelsGuard(frameBuffer_->lock());
    if (frameBuffer_->internalFormat() != format) {
        if (pixels) {
            frameBuffer_->installPixels(pixels.get());
        } else {
            frameBuffer_->setInternalFormat(format);
        }
    }
    return NResultOK;
}

// ---- encodings and update requests ----

NResult RFBClient::setEncodings(NArray* encodings, bool apple) {
    NLockGuard guard(lock_);
    NRef<NMutableArray> list = encodings ? NMutableArray::arrayWithArray(encodings) : NMutableArray::array();
    if (apple) {
        for (int32_t extra : {int32_t(kRFBEncodingAppleDisplayInfo), int32_t(kRFBEncodingAppleUserInfo)}) {
            if (!containsNumber(list.get(), extra)) list->addObject(NNumber::numberWithInt(extra).get());
        }
    }
    if (!containsNumber(list.get(), kRFBEncodingDesktopSize)) {
        list->addObject(NNumber::numberWithInt(kRFBEncodingDesktopSize).get());
    }
    // The highest JPEG quality unless the list names a quality of its own.
    bool namesQuality = false;
    for (uint64_t i = 0; i < list->count() && !namesQuality; ++i) {
        NNumber* number = ncast<NNumber>(list->objectAtIndexNoRetain(i));
        namesQuality = number && number->intValue() >= kRFBEncodingJPEGQualityLowest &&
                       number->intValue() <= kRFBEncodingJPEGQualityHighest;
    }
    if (!namesQuality) list->addObject(NNumber::numberWithInt(kRFBEncodingJPEGQualityHighest).get());
    return destination_ ? destination_->sendSetEncodingsMessage(list.get()) : NResultFail;
}

NResult RFBClient::requestFramebufferUpdate(bool incremental, NIntRect rect) {
    if (rect.size.width == 0 && rect.size.height == 0) {
        rect = renderer_ ? renderer_->frameBufferRect() : NIntRect{{0, 0}, frameBuffer_->physicalSize()};
    }
    NRef<RFBNetworkDest> destination = this->destination();
    if (!destination) return NResultFail;
    return destination->sendFramebufferUpdateRequest(incremental, uint16_t(rect.origin.x),
                                                     uint16_t(rect.origin.y), uint16_t(rect.size.width),
                                                     uint16_t(rect.size.height));
}

void RFBClient::resetUpdateState(bool complete) {
    {
        NLockGuard guard(lock_);
        initialUpdateComplete_ = complete;
    }
    // Lowered and cleared in one step, as the renderer reads the two together.
    NLockGuard pixelsGuard(frameBuffer_->lock());
    frameBuffer_->setUpdatePending(false);
    frameBuffer_->clearDirtyRect();
}
