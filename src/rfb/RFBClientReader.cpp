// RFBClient: the server-message reader: the dispatch by message type and FramebufferUpdate with its
// rectangles, the choice of decoder and the first-frame rule.
#include <cstring>

#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderAppleCursor.h"
#include "rfb/decoders/RFBDecoderCursor.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kRFBClientReaderTag[] = "RFBClient";
constexpr uint64_t kRectHeaderLength = 12;
// The first frame counts as whole when the dirty area misses at most this many pixels at the right
// and bottom edges.
constexpr int64_t kFirstFrameSlack = 2;

enum : uint8_t {
    kServerUltraResize = 4,
    kServerResizeFrameBuffer = 15,
};

// The log line of a decoder's failure.
const char* decoderFailureLine(int32_t encoding) {
    switch (encoding) {
        case kRFBEncodingZRLE:
            return "fbUpdate: zrle fail";
        case kRFBEncodingZlib:
            return "fbUpdate: zlib fail";
        case kRFBEncodingTight:
            return "fbUpdate: tight fail";
        case kRFBEncodingZlibHex:
            return "fbUpdate: zlibhex fail";
        default:
            return "fbUpdate: decoder fail";
    }
}

}  // namespace

NResult RFBClient::readServerMessage(bool* wasFramebufferUpdate, bool* displayInfoSeen) {
    *wasFramebufferUpdate = false;
    *displayInfoSeen = false;
    {
        NLockGuard guard(lock_);
        if (closedByRemoteUser_) return NResultRFBClosedByRemoteUser;
    }
    uint8_t type;
    const uint64_t bytesBefore = source_->bytesTaken();
    NResult r = source_->readExactly(&type, 1);
    if (r.failed()) return r;
    switch (type) {
        case kRFBServerFramebufferUpdate: {
            *wasFramebufferUpdate = true;
            const int64_t began = NClock::monotonicMicroseconds();
            r = fbUpdate(displayInfoSeen, bytesBefore, began);
            if (r.failed()) nlog(kRFBClientReaderTag, this, kNLogLevelDebug, "fb update failed");
            return r;
        }
        case kRFBServerSetColourMapEntries:
            nlog(kRFBClientReaderTag, this, kNLogLevelInfo, "unsupported SetColourMapEntries message");
            return NResultFail;
        case kRFBServerBell:
            nlog(kRFBClientReaderTag, this, kNLogLevelDebug, "Bell message.");
            if (MRFBClientDelegate* d = delegate()) d->rfbClientDidReceiveBell(this);
            return NResultOK;
        case kRFBServerCutText:
            return serverCutText();
        case kServerUltraResize:
            return ultraResize();
        case kRFBServerAppleMiscStatus:
            return readAppleMiscStatus();
        case kRFBServerAppleFileRequest:
            return readAppleServerFileRequest();
        case kRFBServerAppleClipboardResponse:
            return readAppleServerClipboardResponse();
        case kRFBServerAppleDragEvent:
            return readAppleServerDragEvent();
        case kRFBServerAppleFileCopy:
            return readAppleServerFileCopy();
        case kRFBServerRichClipboardAvailable:
        case kRFBServerRichClipboardRequest:
        case kRFBServerRichClipboardData:
            return readRichClipboard(type);
        case kServerResizeFrameBuffer:
            nlog(kRFBClientReaderTag, this, kNLogLevelInfo, "unsupported ResizeFrameBuffer message");
            return NResultFail;
        default:
            nlog(kRFBClientReaderTag, this, kNLogLevelInfo, "unknown server message of type %d, failing",
                 int(type));
            return NResultFail;
    }
}

NResult RFBClient::fbUpdate(bool* displayInfoSeen, uint64_t bytesBefore, int64_t began) {
    uint8_t header[3];
    NResult r = source_->readExactly(header, 3);
    if (r.failed()) return r;
    *displayInfoSeen = false;
    if (MRFBClientDelegate* d = delegate()) d->rfbClientDidBeginUpdate(this);
    uint32_t count = rfbReadU16(header + 1);
    bool drew = false, lastRect = false;
    uint32_t copyRects = 0;
    NResult last = NResultOK;
    for (uint32_t i = 0; i < count && !last.failed() && !lastRect; ++i) {
        uint8_t rectHeader[kRectHeaderLength];
        r = source_->readExactly(rectHeader, kRectHeaderLength);
        if (r.failed()) return r;
        last = readRectangle(rectHeader, &drew, &lastRect, displayInfoSeen);
        if (!last.failed() && int32_t(rfbReadU32(rectHeader + 8)) == kRFBEncodingCopyRect) ++copyRects;
    }
    if (last.failed()) return last;
    lastUpdateBytes_ = source_->bytesTaken() - bytesBefore;
    lastUpdateMicroseconds_ = NClock::monotonicMicroseconds() - began;
    if (drew) {
        finishUpdate();
        layer_->updateFinished();
    }
    const NIntRect dirty = drew ? frameBuffer_->dirtyRect() : NIntRect{{0, 0}, {0, 0}};
    if (MRFBClientDelegate* d = delegate()) d->rfbClientDidFinishUpdate(this, dirty, copyRects);
    return last;
}

NResult RFBClient::readRectangle(const uint8_t* header, bool* drew, bool* lastRect, bool* displayInfoSeen) {
    NIntRect rect{{rfbReadU16(header), rfbReadU16(header + 2)},
                  {rfbReadU16(header + 4), rfbReadU16(header + 6)}};
    int32_t encoding = int32_t(rfbReadU32(header + 8));
    NResult r;
    switch (encoding) {
        case kRFBEncodingCopyRect:
            r = copyRect(rect);
            break;
        case kRFBEncodingLastRect:
            *lastRect = true;
            return NResultOK;
        case kRFBEncodingDesktopSize:
            return resizeDesktop(rect.size.width, rect.size.height);
        case kRFBEncodingExtendedDesktopSize:
            return readExtendedDesktopSize(rect);
        case kRFBEncodingAppleDisplayInfo:
            *displayInfoSeen = true;
            return readAppleDisplayInfo(rect);
        case kRFBEncodingAppleDisplayInfo2:
            *displayInfoSeen = true;
            return readAppleDisplayInfo2(rect);
        case kRFBEncodingAppleUserInfo:
            return readAppleUserInfo(rect);
        case kRFBEncodingAppleEncryptionInfo:
            return readAppleEncryptionInfo();
        case kRFBEncodingAppleCursorPosition:
        case kRFBEncodingCursorPosition:
            if (MRFBClientDelegate* d = delegate())
                d->rfbClientDidReceiveCursorPosition(this, rect.origin, rect.size.height);
            return NResultOK;
        case kRFBEncodingRichCursor:
        case kRFBEncodingAppleCursor:
            return decodeCursor(encoding, rect);
        default:
            r = decodeWithDecoder(encoding, rect);
            break;
    }
    if (r.failed()) return r;
    // An Ultra header is no rectangle (x counts sub-rectangles, width and y give a size): its
    // sub-rectangles may lie anywhere in the frame buffer.
    if (encoding == kRFBEncodingUltraZip) rect = NIntRect{{0, 0}, frameBuffer_->size()};
    NIntRect dirty;
    {
        NLockGuard pixelsGuard(frameBuffer_->lock());  // the accumulated rectangle with this one in it
        frameBuffer_->addDirtyRect(rect);
        dirty = frameBuffer_->dirtyRect();
    }
    bool complete;
    {
        NLockGuard guard(lock_);
        complete = initialUpdateComplete_;
    }
    MRFBClientDelegate* d = delegate();
    if (!complete && d) d->rfbClientDidFinishConnecting(this, dirty, false);
    *drew = true;
    return NResultOK;
}

bool RFBClient::insideFrameBuffer(NIntRect rect) {
    NIntSize size = frameBuffer_ ? frameBuffer_->size() : NIntSize{0, 0};
    return rect.origin.x + rect.size.width <= size.width && rect.origin.y + rect.size.height <= size.height;
}

NResult RFBClient::decodeWithDecoder(int32_t encoding, NIntRect rect) {
    RFBDecoder* decoder = nullptr;
    for (DecoderSlot& slot : decoders_) {
        if (slot.encoding == encoding) decoder = slot.decoder.get();
    }
    if (!decoder) {
        NRef<RFBDecoder> made = rfbDecoderForEncoding(encoding);
        if (!made) {
            nlog(kRFBClientReaderTag, this, kNLogLevelInfo, "fbUpdate: error: unsupported encoding 0x%x.",
                 uint32_t(encoding));
            return NResultFail;
        }
        NResult r = made->setupWithSource(source_.get(), layer_.get());
        if (r.failed()) return r;
        decoder = made.get();
        decoders_.push_back(DecoderSlot{encoding, made});
    }
    // A rectangle the frame buffer does not hold ends the update at its header: nothing of its
    // payload is read (a server could announce gigabytes of it), and the connection ends as for any
    // malformed message. An Ultra header is no rectangle (see readRectangle).
    if (encoding != kRFBEncodingUltraZip && !insideFrameBuffer(rect)) {
        nlog(kRFBClientReaderTag, this, kNLogLevelInfo,
             "fbUpdate: rectangle %d:%d %d:%d outside the frame buffer", int(rect.origin.x),
             int(rect.origin.y), int(rect.size.width), int(rect.size.height));
        return NResultFBInvalidMessageFormat;
    }
    NResult r = decoder->decodeRect(rect, currentPixelFormat());
    if (r.failed()) nlog(kRFBClientReaderTag, this, kNLogLevelInfo, "%s", decoderFailureLine(encoding));
    return r;
}

NResult RFBClient::decodeCursor(int32_t encoding, NIntRect rect) {
    bool rich = encoding == kRFBEncodingRichCursor;
    NRef<RFBDecoder>& slot = rich ? cursorDecoder_ : appleCursorDecoder_;
    if (!slot) {
        NRef<RFBDecoder> made;
        if (rich) {
            made = nnew<RFBDecoderCursor>(format32_);
        } else {
            made = nnew<RFBDecoderAppleCursor>(format32_);
        }
        NResult r = made->setupWithSource(source_.get(), layer_.get());
        if (r.failed()) return r;
        slot = made;
    }
    NResult r = slot->decodeRect(rect, currentPixelFormat());
    if (r.failed()) {
        nlog(kRFBClientReaderTag, this, kNLogLevelInfo, "%s", decoderFailureLine(encoding));
        return r;
    }
    MRFBClientDelegate* d = delegate();
    if (!d) return NResultOK;
    if (rich) {
        auto* cursor = static_cast<RFBDecoderCursor*>(slot.get());
        if (rect.size.width > 0 && rect.size.height > 0) {
            d->rfbClientDidReceiveCursorImage(this, cursor->cursorBitmap().get(), cursor->hotspot(), true);
        }
    } else {
        auto* cursor = static_cast<RFBDecoderAppleCursor*>(slot.get());
        d->rfbClientDidReceiveCursorImage(this, cursor->cursorBitmap().get(), cursor->hotspot(), false);
    }
    return NResultOK;
}

NResult RFBClient::copyRect(NIntRect rect) {
    uint8_t bytes[4];
    NResult r = source_->readExactly(bytes, 4);
    if (r.failed()) return r;
    NIntRect from{{rfbReadU16(bytes), rfbReadU16(bytes + 2)}, rect.size};
    if (!insideFrameBuffer(rect) || !insideFrameBuffer(from)) return NResultFBInvalidMessageFormat;
    nlog(kRFBClientReaderTag, this, kNLogLevelDebug, "CopyRect %d:%d:%d:%d to %d:%d", int(from.origin.x),
         int(from.origin.y), int(rect.size.width), int(rect.size.height), int(rect.origin.x),
         int(rect.origin.y));
    frameBuffer_->copyArea(from, rect.origin);
    return NResultOK;
}

void RFBClient::finishUpdate() {
    NIntRect dirty;
    NIntSize size;
    {
        NLockGuard pixelsGuard(frameBuffer_->lock());
        dirty = frameBuffer_->dirtyRect();
        size = frameBuffer_->size();
    }
    bool completeBefore;
    {
        NLockGuard guard(lock_);
        completeBefore = initialUpdateComplete_;
    }
    if (!completeBefore) {
        bool partial = dirty.origin.x != 0 || dirty.origin.y != 0 ||
                       dirty.size.width < size.width - kFirstFrameSlack ||
                       dirty.size.height < size.height - kFirstFrameSlack;
        if (partial) {
            nlog(kRFBClientReaderTag, this, kNLogLevelDebug, "initial fbUpdates: partial, %d:%d.",
                 int(dirty.size.width), int(dirty.size.height));
            return;
        }
        nlog(kRFBClientReaderTag, this, kNLogLevelDebug, "initial fbUpdates: FB FULL.");
        {
            NLockGuard guard(lock_);
            initialUpdateComplete_ = true;
        }
        // One step: the renderer never sees the flag without the whole picture marked changed.
        NLockGuard pixelsGuard(frameBuffer_->lock());
        frameBuffer_->setUpdatePending(true);
        frameBuffer_->addDirtyRect(NIntRect{{0, 0}, size});
    }
    if (MRFBClientDelegate* d = delegate()) d->rfbClientDidFinishConnecting(this, dirty, true);
}
