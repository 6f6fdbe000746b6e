// The remote desktop's size and displays: a server's new desktop size (DesktopSize, ExtendedDesktopSize,
// the UltraVNC resize) and the Apple display information resize the frame buffer (its physical size)
// and the renderer's desktop (its logical size; the frame buffer's scale is their ratio), and the
// Apple display list and active display are kept in the computer's settings. A display the user chose
// that the server still has is asked for again when the server reports another one.
//
// A size beyond the frame-buffer limit (rfbFrameBufferSizeAllowed) ends the connection with
// NResultRFBBadServerInit before anything is made for it. The new picture is allocated and cleared
// on the session thread before the session lock is taken; under the locks it is only swapped in.
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "settings/RFBSettings.h"

namespace {

// A server with server-side scaling switched on may report this: a width above the limit and a height
// of the width plus 4. No such desktop exists.
constexpr int64_t kImplausibleWidth = 5000;
constexpr int64_t kImplausibleHeightExtra = 4;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

bool sameList(NArray* a, NArray* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

bool listHasDisplay(NArray* list, uint32_t displayId) {
    for (uint64_t i = 0; list && i < list->count(); ++i) {
        NDictionary* display = ncast<NDictionary>(list->objectAtIndexNoRetain(i));
        NRef<NNumber> id = display ? display->numberForKey(NSTR("displayId")) : nullptr;
        if (id && uint32_t(id->longLongValue()) == displayId) return true;
    }
    return false;
}

}  // namespace

NResult RFBConnection::rfbClientDidResizeDesktop(RFBClient* client, NIntSize size) {
    if (!desktopSizeAllowed(size, size, false)) return NResultRFBBadServerInit;
    // Made before the session lock is taken: owner calls never wait for a picture being allocated.
    NRef<NBitmap> pixels = resizedPixels(client, size);
    NLockGuard guard(lock());
    if (cancelled()) return NResultCancelled;
    return applyDesktopSize(size, size, false, nullptr, 0, pixels.get());
}

NResult RFBConnection::rfbClientDidReceiveDisplayInfo(RFBClient* client, NIntSize logical, NArray* displays,
                                                      NIntSize physical, bool, uint32_t displayId) {
    if (!desktopSizeAllowed(logical, physical, true)) return NResultRFBBadServerInit;
    NRef<NBitmap> pixels = resizedPixels(client, physical);
    NLockGuard guard(lock());
    if (cancelled()) return NResultCancelled;
    nlog(kRFBConnTag, this, kNLogLevelDebug, "received display info.");
    applyDisplayInfo(displays, displayId);
    autoUpdateOn_ = false;
    NResult r = applyDesktopSize(logical, physical, true, displays, displayId, pixels.get());
    waitingForDisplayInfo_ = false;
    return r;
}

// Sizes this client will set up: both within the frame-buffer limit, and not the size a server with
// scaling switched on reports in its display information (a width above the limit and a height of
// the width plus 4: no such desktop exists).
bool RFBConnection::desktopSizeAllowed(NIntSize logical, NIntSize physical, bool fromDisplayInfo) {
    if (fromDisplayInfo && logical.width > kImplausibleWidth &&
        logical.height == logical.width + kImplausibleHeightExtra) {
        nlog(kRFBConnTag, this, kNLogLevelWarn, "implausible desktop size %d:%d, failing", int(logical.width),
             int(logical.height));
        return false;
    }
    if (!rfbFrameBufferSizeAllowed(logical.width, logical.height) ||
        !rfbFrameBufferSizeAllowed(physical.width, physical.height)) {
        nlog(kRFBConnTag, this, kNLogLevelWarn, "desktop size %lld:%lld (physical %lld:%lld) refused",
             (long long)logical.width, (long long)logical.height, (long long)physical.width,
             (long long)physical.height);
        return false;
    }
    return true;
}

// The picture for a new physical size, cleared to black, made on the session thread with no lock
// held; null when the size is the frame buffer's already or it has no pixels yet.
NRef<NBitmap> RFBConnection::resizedPixels(RFBClient* client, NIntSize physical) {
    NRef<RFBFramebuffer> fb = client ? client->frameBuffer() : nullptr;
    if (!fb || !fb->pixelData()) return nullptr;
    const NIntSize before = fb->physicalSize();
    if (before.width == physical.width && before.height == physical.height) return nullptr;
    return fb->makePixels(physical, kOpaqueBlack);
}

void RFBConnection::applyDisplayInfo(NArray* displays, uint32_t displayId) {
    if (!displays) return;
    NRef<NArray> before = rfbSettings_->displayList();
    const bool changed = !sameList(before.get(), displays);
    const uint32_t stored = rfbSettings_->activeDisplayID();
    rfbSettings_->setDisplayList(displays);
    const bool differs = displayId != stored;
    if (differs) {
        if (stored == kRFBCombinedDisplayID || listHasDisplay(displays, stored)) {
            nlog(kRFBConnTag, this, kNLogLevelDebug,
                 "apple tells us display id %x, but we have stored another display id %x, setting on remote "
                 "side",
                 displayId, stored);
            (void)selectDisplay(stored);  // a failed send shows on the next read
        } else {
            nlog(kRFBConnTag, this, kNLogLevelDebug,
                 "we don't have current stored display id, overriding in settings");
            rfbSettings_->setActiveDisplayID(displayId);
        }
    }
    if (threadState_ != kRFBThreadIdle && (changed || differs))
        callbacks().settingsChanged.perform(connectionRef());
}

NResult RFBConnection::applyDesktopSize(NIntSize logical, NIntSize physical, bool fromDisplayInfo,
                                        NArray* displays, uint32_t displayId, NBitmap* pixels) {
    if (!desktopSizeAllowed(logical, physical, fromDisplayInfo)) return NResultRFBBadServerInit;
    autoUpdateOn_ = false;
    bool changed = false;
    NResult r = resizeFrameBuffer(logical, physical, pixels, &changed);
    if (r.failed()) return r;
    NRef<NArray> stored = displayList_;
    const bool listChanged = stored ? !sameList(stored.get(), displays) : displays != nullptr;
    if (listChanged) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "display list changed");
        if (stored)
            nlog(kRFBConnTag, this, kNLogLevelDebug, "displaylists NOT EQUAL %N %N", stored.get(), displays);
        displayList_ = NRef<NArray>(displays);
        displayListId_ = displayId;
    }
    applyX11vncLogicalSize();
    NRef<MQDPRenderer> shown = renderer();
    if ((changed || listChanged) && threadState_ != kRFBThreadIdle && firstUpdateDone_ && shown) {
        const NIntSize desktop = shown->frameBufferRect().size;
        callbacks().sizeChanged.perform(connectionRef(), int32_t(desktop.width), int32_t(desktop.height));
    }
    return NResultOK;
}

// The frame buffer takes the physical size (the black picture made beforehand is swapped in, a whole
// update asked for) and the renderer the logical one; nothing happens before the frame buffer has its
// pixels. No pixel memory is made here: this runs under the session lock. The new picture, its lowered
// flag and its scale change in one step under the frame buffer's lock; the layer's rectangles follow
// with that lock left (it is taken after the layer's).
NResult RFBConnection::resizeFrameBuffer(NIntSize logical, NIntSize physical, NBitmap* pixels,
                                         bool* changed) {
    *changed = false;
    NRef<MQDPRenderer> shown = renderer();
    const NIntSize desktop = shown ? shown->frameBufferRect().size : NIntSize{0, 0};
    NRef<RFBFramebuffer> fb = layer_->frameBuffer();
    bool physicalChanged = false, logicalChanged = false;
    {
        NLockGuard pixelsGuard(fb->lock());
        if (!fb->pixelData()) return NResultOK;
        const NIntSize before = fb->physicalSize();
        physicalChanged = physical.width != before.width || physical.height != before.height;
        logicalChanged = shown ? logical.width != desktop.width || logical.height != desktop.height
                               : logical.width != before.width || logical.height != before.height;
        if (physicalChanged) {
            nlog(kRFBConnTag, this, kNLogLevelDebug, "physical changed %d:%d (was %d:%d)",
                 int(physical.width), int(physical.height), int(before.width), int(before.height));
            const NIntSize made = pixels ? pixels->size() : NIntSize{0, 0};
            if (made.width != physical.width || made.height != physical.height) {
                nlog(kRFBConnTag, this, kNLogLevelWarn, "failed to set physical size");
                return NResultFail;
            }
            fb->installPixels(pixels);
            fb->setUpdatePending(false);
            fullUpdatePending_ = true;
        }
        if (physicalChanged || logicalChanged) {
            const double scale = logical.width > 0 ? double(physical.width) / double(logical.width) : 1.0;
            nlog(kRFBConnTag, this, kNLogLevelDebug, "Applying scale %f", scale);
            fb->setScale(scale);
        }
    }
    if (physicalChanged) layer_->setSourceRect(NIntRect{{0, 0}, physical});
    if (logicalChanged) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "logical changed %d:%d", int(logical.width),
             int(logical.height));
        layer_->setDisplayRect(NIntRect{{0, 0}, logical});
    }
    if (logicalChanged && shown) shown->setFrameBufferRect(NIntRect{{0, 0}, logical});
    *changed = physicalChanged || logicalChanged;
    return NResultOK;
}
