// The owner of an RFB client (the VNC session): every server message the client reads that the
// session must act on reaches it here. All calls come from the session thread, inside the client's
// server-message reader, with no frame-buffer lock held; the client passes itself first.
//
// Every operation has a default that does nothing (and answers 0 where an answer is asked), so an
// owner implements only what it uses.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NBitmap;
class NData;
class NString;
class RFBClient;
class RFBNetworkSource;

class MRFBClientDelegate : public virtual MObject {
    N_INTERFACE(MRFBClientDelegate)
public:
    // The dirty rectangle accumulated so far; `complete` is false while the first frame still fills
    // and true once it is whole (and for every later update).
    virtual void rfbClientDidFinishConnecting(RFBClient*, NIntRect /*dirty*/, bool /*complete*/) {}
    // A FramebufferUpdate's header was read: its rectangles follow. Made for every update.
    virtual void rfbClientDidBeginUpdate(RFBClient*) {}
    // A FramebufferUpdate was read whole (after the first-frame handling above): the dirty rectangle
    // accumulated so far (empty when nothing was drawn) and how many of its rectangles were CopyRect.
    // Made for every update, so it must stay cheap.
    virtual void rfbClientDidFinishUpdate(RFBClient*, NIntRect /*dirty*/, uint32_t /*copyRects*/) {}
    // The server's desktop has a new size; the answer becomes the reader's result.
    virtual NResult rfbClientDidResizeDesktop(RFBClient*, NIntSize /*size*/) { return NResultOK; }
    virtual void rfbClientDidReceiveCursorPosition(RFBClient*, NIntPoint /*position*/, int64_t /*height*/) {}
    virtual void rfbClientDidReceiveCursorImage(RFBClient*, NBitmap* /*cursor*/, NIntPoint /*hotSpot*/,
                                                bool /*isRFBCursor*/) {}
    // The logical desktop size, the display list, the frame buffer's (physical) size, whether it came
    // as DisplayInfo2, and the current display; the answer becomes the reader's result.
    virtual NResult rfbClientDidReceiveDisplayInfo(RFBClient*, NIntSize /*logical*/, NArray* /*displays*/,
                                                   NIntSize /*physical*/, bool /*extended*/,
                                                   uint32_t /*displayId*/) {
        return NResultOK;
    }
    virtual void rfbClientDidReceiveUserInfo(RFBClient*, NString* /*user*/, NBitmap* /*picture*/) {}
    virtual void rfbClientDidReceiveClipboardResponse(RFBClient*) {}
    virtual void rfbClientDidReceiveClipboard(RFBClient*, uint32_t /*requestId*/, NData* /*data*/) {}
    virtual void rfbClientDidReceiveDragEvent(RFBClient*, uint32_t /*sessionId*/, NData* /*data*/) {}
    virtual void rfbClientDidReceiveCutText(RFBClient*, NString* /*text*/) {}
    // The extended clipboard: `remaining` payload bytes follow in the source. The answer is the number
    // of them the delegate read (the reader drains the rest, so the stream stays in step), or a
    // failure, which ends the connection.
    virtual int64_t rfbClientDidReceiveUltraClipboard(RFBClient*, uint32_t /*flags*/, RFBNetworkSource*,
                                                      uint64_t /*remaining*/) {
        return 0;
    }
    virtual void rfbClientDidReceiveRichClipboardAvailable(RFBClient*, uint32_t /*id*/,
                                                           NString* /*pasteboard*/, NArray* /*types*/) {}
    virtual void rfbClientDidReceiveRichClipboardRequest(RFBClient*, uint32_t /*id*/, NString* /*pasteboard*/,
                                                         NString* /*type*/) {}
    virtual void rfbClientWillReceiveRichClipboardData(RFBClient*) {}
    virtual void rfbClientDidReceiveRichClipboardData(RFBClient*, NString* /*pasteboard*/, NString* /*type*/,
                                                      NData* /*data*/) {}
    virtual void rfbClientDidReceiveBell(RFBClient*) {}
    virtual void rfbClientLocalUserClosedConnection(RFBClient*) {}
    virtual void rfbClientDidReceiveTickle(RFBClient*) {}
    virtual void rfbClientDisplaySleepChanged(RFBClient*, bool /*asleep*/) {}
    virtual void rfbClientPasteboardChanged(RFBClient*) {}
    virtual void rfbClientPasteboardDataNeeded(RFBClient*) {}
    virtual void rfbClientCursorVisibilityChanged(RFBClient*, bool /*visible*/) {}
    virtual void rfbClientLockStateChanged(RFBClient*, bool /*locked*/) {}
    virtual void rfbClientDidReceiveFileRequest(RFBClient*, NString* /*path*/) {}
    virtual void rfbClientDidReceiveFileCopy(RFBClient*, uint32_t /*first*/, uint16_t /*second*/,
                                             NData* /*data*/) {}
};
