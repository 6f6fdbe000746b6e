// Changed settings reaching the running session (given by `applyLiveSettings`, applied by the
// message loop): copied into the active settings, then whatever changed on the wire is sent again.
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

// Copies the keys from one settings object into another (a missing key is removed).
void copyKeys(RFBServerSettings* from, RFBServerSettings* to, std::initializer_list<NString*> keys) {
    for (NString* key : keys) (void)to->setObjectForKey(from->objectForKey(key).get(), key);  // always 0
}

bool sameValue(NObject* a, NObject* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

bool sameText(NString* a, NString* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

// What the active settings asked of the server before the change.
struct Remembered {
    NRef<NArray> encodings;
    int32_t serverBpp;
    int32_t framebufferBpp;
    NRef<NString> displayType;
    bool scaling;
    bool autoUpdate;
};

}  // namespace

NResult RFBConnection::applySettingsInternal() {
    NRef<RFBServerSettings> incoming = pendingSettings_;
    pendingSettings_ = nullptr;
    NRef<RFBSettings> fresh(ncast<RFBSettings>(incoming.get()));
    nlog(kRFBConnTag, this, kNLogLevelInfo, "applySettingsInternal(): active {0x%x}, new {0x%x}.",
         unsigned(uintptr_t(rfbSettings_.get())), unsigned(uintptr_t(incoming.get())));
    if (!fresh) return NResultOK;
    RFBSettings* active = rfbSettings_.get();
    copyKeys(fresh.get(), active,
             {NSTR("name"), NSTR("serverKeyboardLayout"), NSTR("droid.keyboardType"), NSTR("macAddress"),
              NSTR("categories")});
    active->setHostOS(fresh->hostOSName().get());
    const bool clipboard = isClipboardEnabled();
    Remembered before{encodingList(active, clipboard),
                      sessionServerBpp(),
                      sessionFramebufferBpp(),
                      active->appleDisplayType(),
                      active->appleServerScalingEnabled(),
                      active->appleAutoUpdateFramebuffer()};
    copyKeys(fresh.get(), active,
             {active->isAppleServer() ? kRFBKeyAppleQualityLevel : kRFBKeyPreferredEncodings});
    copyKeys(fresh.get(), active,
             {kRFBKeyPreferredBpp, kRFBKeyAppleDisplayType, kRFBKeyAppleServerScalingEnabled,
              kRFBKeyAppleAutoUpdateFramebuffer, NSTR("privacy.storeThumbnail"), NSTR("hideLocalCursor"),
              NSTR("alwaysShowCursor")});
    NResult r = applyChangedFormats(before.encodings.get(), before.serverBpp, before.framebufferBpp,
                                    before.autoUpdate);
    if (!r.failed()) r = applyChangedDisplay(before.displayType.get(), fresh.get());
    if (!r.failed() && before.scaling != active->appleServerScalingEnabled()) {
        const bool scaled =
            active->isAppleServer() && !active->appleAppleServer10_4() && active->appleServerScalingEnabled();
        r = applyServerScale(scaled ? serverScale_ : 1.0);
    }
    if (!r.failed() && !cancelled()) r = applyChangedClipboard(fresh.get());
    if (!r.failed() && !cancelled()) copyKeys(fresh.get(), active, {NSTR("generic.appSpecificSettings")});
    callbacks().settingsChanged.perform(connectionRef());
    return checkCancel(r);
}

// A changed automatic synchronisation or paste-typing choice renegotiates the clipboard mode; an
// Apple server forgets this client's promises when the synchronisation goes off.
NResult RFBConnection::applyChangedClipboard(RFBSettings* fresh) {
    RFBSettings* active = rfbSettings_.get();
    NRef<NObject> oldSync = active->objectForKey(kRFBKeyClipboardIsAutoSyncEnabled),
                  oldPaste = active->objectForKey(kRFBKeyAppleKeyboardModeSendClipboard);
    copyKeys(fresh, active, {kRFBKeyClipboardIsAutoSyncEnabled, kRFBKeyAppleKeyboardModeSendClipboard});
    if (sameValue(oldSync.get(), active->objectForKey(kRFBKeyClipboardIsAutoSyncEnabled).get()) &&
        sameValue(oldPaste.get(), active->objectForKey(kRFBKeyAppleKeyboardModeSendClipboard).get()))
        return NResultOK;
    if (!isClipboardEnabled()) return NResultOK;
    NResult r = applyClipboardMode(false);
    if (!r.failed() && !active->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled)) r = clearApplePromises();
    return checkCancel(r);
}

NResult RFBConnection::applyChangedFormats(NArray* encodings, int32_t oldServerBpp, int32_t oldFramebufferBpp,
                                           bool oldAutoUpdate) {
    RFBSettings* active = rfbSettings_.get();
    NResult r;
    NRef<NArray> now = encodingList(active, isClipboardEnabled());
    if (!sameValue(encodings, now.get())) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "applySettingsInternal(): encodings changed.");
        if ((r = applyEncodingsChange()).failed()) return r;
    }
    if (oldAutoUpdate != active->appleAutoUpdateFramebuffer() && autoUpdateOn_) {
        NIntRect whole = frameBufferRect();
        {
            RFBUnlocked unlocked(lock());
            r = dest_->sendAppleAutoFramebufferUpdate(false, 0, 0, uint16_t(whole.size.width),
                                                      uint16_t(whole.size.height));
        }
        if ((r = checkCancel(r)).failed()) return r;
        autoUpdateOn_ = false;
    }
    if (sessionServerBpp() != oldServerBpp && (r = applyServerBpp()).failed()) return r;
    const int32_t depth = sessionFramebufferBpp();
    if (!cancelled() && depth != oldFramebufferBpp) {
        fullUpdatePending_ = true;
        NRef<RFBClient> client = client_;
        RFBUnlocked unlocked(lock());
        r = client->setFramebufferBpp(depth);
    }
    return checkCancel(r);
}

NResult RFBConnection::applyChangedDisplay(NString* oldDisplayType, RFBSettings* fresh) {
    RFBSettings* active = rfbSettings_.get();
    NResult r;
    NRef<NString> type = active->appleDisplayType();
    if (active->isAppleServer() && !sameText(oldDisplayType, type.get())) {
        autoUpdateOn_ = false;
        const uint16_t command = type && type->isEqual(kRFBAppleHardwareDisplay) ? 1 : 0;
        {
            RFBUnlocked unlocked(lock());
            r = dest_->sendAppleChangeSessionVisibility2(command);
        }
        if ((r = checkCancel(r)).failed()) return r;
    }
    const uint32_t display = fresh->activeDisplayID();
    if (active->isAppleServer() && display != active->activeDisplayID()) {
        fullUpdatePending_ = true;
        waitingForDisplayInfo_ = true;
        active->setActiveDisplayID(display);
        r = selectDisplay(display);
    }
    return r;
}
