// What the multi-viewer tests share: a window fake that records what the controller shows and can
// answer the authentication dialog, a host fake, and a scripted session that the tests make raise the
// events of a real session (through its own callback lists, so the events take the real road: posted
// to the main run loop and delivered to the observed connection).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MultiViewerFakeHost.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "multiviewer/QDMultiViewerController.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/QtTestSupport.h"

namespace mvtest {

inline std::string text(NString* s) {
    return s && s->UTF8String() ? s->UTF8String() : "(null)";
}

inline NRef<NString> ns(const std::string& s) {
    return NString::stringWithUTF8String(s.c_str());
}

// One item as the window shows it.
struct ShownItem {
    std::string title;
    std::string status = "(none)";
    bool progress = false;
    bool error = false;
    int frameReloads = 0;
};

class FakeWindow : public NObject, public MQDMultiViewerWindow {
    N_OBJECT(FakeWindow)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeWindow)
        N_CAST_AS(MQDMultiViewerWindow)
        return NObject::cast(token);
    }
    void setController(QDMultiViewerController* c) override { controller = c; }
    bool activate(NDictionary* settings) override {
        activated = NRef<NDictionary>(settings);
        return activates;
    }
    void close() override {
        ++closes;
        // A window that was activated reports its closing.
        if (activates && controller && reportsClose) controller->viewerWantsToClose();
    }
    void setItemsCount(int32_t count, bool animated) override {
        itemsCount = count;
        if (animated) animatedCounts.push_back(count);
    }
    void setItemTitle(int32_t index, NString* title) override { items[index].title = text(title); }
    void setItemStatus(int32_t index, NString* t, bool) override { items[index].status = text(t); }
    void setItemProgressVisible(int32_t index, bool visible) override { items[index].progress = visible; }
    void setItemErrorVisible(int32_t index, bool visible) override { items[index].error = visible; }
    void setItemUserIcon(int32_t index, NObject* picture) override { icons[index] = NRef<NObject>(picture); }
    void itemFrameReloadStarted(int32_t index) override { ++items[index].frameReloads; }
    NRef<MQDPRenderer> rendererForItem(int32_t index) override {
        auto found = renderers.find(index);
        return found == renderers.end() ? nullptr : found->second;
    }
    void setEmptyMessage(NString* message) override { emptyMessage = message ? text(message) : ""; }
    void updateItemActions(bool observe, bool control, bool curtain, int32_t index) override {
        actions = {observe, control, curtain};
        actionsIndex = index;
    }
    void setRemoveEnabled(bool enabled) override { removeEnabled = enabled; }
    void toggleItemZoom() override { ++zoomToggles; }
    void requestSecurityType(NDictionary* r) override { shown.push_back(NRef<NDictionary>(r)); }
    void requestSessionSelect(NDictionary* r) override { shown.push_back(NRef<NDictionary>(r)); }
    void requestSSHKeyPassphrase(NDictionary* r) override { shown.push_back(NRef<NDictionary>(r)); }
    void requestSSHPassword(NDictionary* r) override { shown.push_back(NRef<NDictionary>(r)); }
    void requestQDPAuthType(NDictionary* r) override { shown.push_back(NRef<NDictionary>(r)); }
    void requestQDPSessionSelect(NDictionary* r) override { shown.push_back(NRef<NDictionary>(r)); }
    void updateRequestRecipients(NArray* recipients) override { lastRecipients = NRef<NArray>(recipients); }
    void hideRequest() override { ++hides; }
    void setAuthQueueButtonsVisible(bool visible) override { queueButtons = visible; }

    // The names of the computers in the shown request's "recipients".
    std::vector<std::string> recipientNames(NArray* recipients = nullptr) {
        NRef<NArray> list(recipients);
        if (!list && !shown.empty()) list = shown.back()->arrayForKey(kQDMVRequestRecipients);
        std::vector<std::string> names;
        for (uint64_t i = 0; list && i < list->count(); ++i)
            names.push_back(text(
                ncast<NDictionary>(list->objectAtIndexNoRetain(i))->stringForKey(kQDMVRequestName).get()));
        return names;
    }
    NRef<NDictionary> lastShown() { return shown.empty() ? nullptr : shown.back(); }
    int shownIndex() { return shown.empty() ? -1 : shown.back()->intForKey(kQDMVRequestIndex); }

    QDMultiViewerController* controller = nullptr;  // not retained
    bool activates = true;
    bool reportsClose = true;
    NRef<NDictionary> activated;
    int closes = 0;
    int itemsCount = -1;
    std::vector<int> animatedCounts;
    std::map<int, ShownItem> items;
    std::map<int, NRef<NObject>> icons;
    std::map<int, NRef<MQDPRenderer>> renderers;
    std::string emptyMessage = "(unset)";
    std::vector<bool> actions;
    int actionsIndex = -2;
    bool removeEnabled = false;
    int zoomToggles = 0;
    std::vector<NRef<NDictionary>> shown;
    NRef<NArray> lastRecipients;
    int hides = 0;
    bool queueButtons = false;
};

// A session whose events the test raises; it records what the observed connection sends it.
class ScriptedSession : public QDRemoteConnection, public MQDScreenLocking {
    N_OBJECT(ScriptedSession)
public:
    static NObject* create() { return new ScriptedSession(); }
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedSession)
        N_CAST_AS(MQDScreenLocking)
        return QDRemoteConnection::cast(token);
    }
    // Every session made, in order (the tests clear it).
    static std::vector<NRef<ScriptedSession>>& made() {
        static std::vector<NRef<ScriptedSession>> sessions;
        return sessions;
    }
    static inline bool denyControl = false;
    static inline bool canLock = true;

    bool acceptsSettings(RFBServerSettings*) override { return true; }
    NResult start() override {
        made().push_back(NRef<ScriptedSession>(this));
        ++starts;
        rendererAtStart = renderer();  // a session's thread makes its layer from it as it connects
        return NResultOK;
    }
    void cancel() override { cancelled = true; }
    bool isCancelled() override { return cancelled; }
    void continueWithInit() override { ++initContinues; }
    void pause() override {}
    NResult resume() override { return NResultOK; }
    NResult sendKeyCode(uint32_t, bool, uint16_t, uint16_t) override { return NResultOK; }
    NResult sendXKeysym(uint32_t, int32_t, QDKeysymAction) override { return NResultOK; }
    NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) override {
        pointer.push_back(std::to_string(buttons) + "@" + std::to_string(x) + "," + std::to_string(y) +
                          (flag ? "m" : ""));
        return NResultOK;
    }
    NResult sendScrollEvent(int32_t, int32_t, float, float, bool) override { return NResultOK; }
    NResult sendString(NString*, NString*, uint32_t) override { return NResultOK; }
    NResult applyLiveSettings(RFBServerSettings* s) override {
        applied.push_back(NRef<RFBServerSettings>(s));
        return NResultOK;
    }
    NRef<RFBServerSettings> serverSettings() override { return settings(); }
    NRef<NString> remoteDesktopName() override { return failure; }
    bool isInputBlocked() override { return false; }
    bool sendsKeysEncrypted() override { return false; }
    bool supportsGestures() override { return false; }
    bool isInputReady() override { return true; }
    bool controlNotAllowed() override { return denyControl; }
    NResult setServerScale(double scale, int32_t display) override {
        scales.push_back(std::to_string(scale).substr(0, 4) + "/" + std::to_string(display));
        return NResultOK;
    }
    // MQDScreenLocking
    bool lockScreenSupported() override { return canLock; }
    bool isLockStateKnown() override { return false; }
    NResult setScreenLocked(bool, NObject*) override { return NResultOK; }
    bool isScreenLocked() override { return false; }

    // ---- raising events, as the session's thread would ----
    void raiseError(int32_t code) { callbacks().error.perform(Ref(this), code); }
    void raiseAuthResult(int32_t code) { callbacks().initFinished.perform(Ref(this), code); }
    void raiseProgress(int32_t percent) { callbacks().fetchProgress.perform(Ref(this), percent); }
    void raiseValidated() { callbacks().validated.perform(Ref(this)); }
    void raiseReconnectStarted() { callbacks().reconnectStarted.perform(Ref(this), nullptr); }
    void raiseReconnectFinished() { callbacks().reconnectFinished.perform(Ref(this)); }
    void raiseSizeChanged() { callbacks().sizeChanged.perform(Ref(this), 800, 600); }
    // How many records of this connection the lists hold (0 after a drop).
    uint64_t records() {
        Callbacks& c = callbacks();
        return c.error.count() + c.initFinished.count() + c.fetchProgress.count() + c.validated.count() +
               c.reconnectStarted.count() + c.reconnectFinished.count() + c.sizeChanged.count();
    }

    NRef<NString> failure;
    bool cancelled = false;
    int starts = 0;
    int initContinues = 0;
    NRef<MQDPRenderer> rendererAtStart;
    std::vector<std::string> pointer;
    std::vector<std::string> scales;
    std::vector<NRef<RFBServerSettings>> applied;

private:
    ScriptedSession() = default;
};

inline NRef<NClassFactory> scriptedFactory() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(ScriptedSession::kClass, QDRemoteConnection::kClass,
                                    &ScriptedSession::create, 1);
    return factory;
}

inline NRef<RFBServerSettings> computer(NString* type, const std::string& name,
                                        const std::string& address = "127.0.0.1") {
    return RFBServerSettings::settingsWithConnectionType(type, ns(name).get(), ns(address).get(), nullptr);
}

inline NRef<NNumber> num(int32_t v) {
    return NNumber::numberWithInt(v);
}

}  // namespace mvtest
