// The session's INPUT and CLIPBOARD channels: starting and stopping their clients, forwarding the
// viewer's pointer, keyboard, text, shortcut and pen input, and passing clipboard operations and
// events between the user interface and the clipboard client.
//
// The clients call their listeners with their own lock left, from the transport's reading thread,
// the writer or the caller's thread; each event goes to the session thread, which handles it with
// the session lock held and drops it once the session was cancelled or the client replaced.
#include <algorithm>

#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeymap.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/QDRemoteDisplay.h"
#include "qdp/channels/QDPClipboardClient.h"
#include "qdp/channels/QDPInputClient.h"
#include "renderer_api/MQDPRenderer.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDRemoteConnectionQDPInputTag[] = "RemoteConnQDP";

bool sameInputText(NString* text, NString* other) {
    return text && text->isEqual(other);
}

}  // namespace

// The session's listener records; each hands the event to the session thread.
struct QDRemoteConnectionQDP::InputEvents {
    static void started(QDRemoteConnectionQDP* self, QDPInputClient* input);
    static void failed(QDRemoteConnectionQDP* self, QDPClientModule* module, int32_t code,
                       NRef<NString> text);
};

struct QDRemoteConnectionQDP::ClipboardEvents {
    using Self = QDRemoteConnectionQDP;
    using Client = QDPClipboardClient;
    static void opened(Self* self, Client* client);
    static void failed(Self* self, QDPClientModule* module, int32_t code, NRef<NString> text);
    static void serverCaps(Self* self, Client* client, NRef<NDictionary> caps);
    static void dataRequested(Self* self, Client* client, NRef<QDClipboard> clipboard);
    static void dataSent(Self* self, Client* client, int32_t status);
    static void promises(Self* self, Client* client, NRef<QDClipboard> clipboard);
    static void waiting(Self* self, Client* client);
    static void dataReceived(Self* self, Client* client, NRef<QDClipboard> clipboard, int32_t status);
};

namespace {

// The text of one code point; null for none or an invalid one.
NRef<NString> textOfCodePoint(int32_t character) {
    if (character <= 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return nullptr;
    char16_t units[2];
    uint64_t count = 1;
    if (character < 0x10000) {
        units[0] = char16_t(character);
    } else {
        int32_t v = character - 0x10000;
        units[0] = char16_t(0xD800 + (v >> 10));
        units[1] = char16_t(0xDC00 + (v & 0x3FF));
        count = 2;
    }
    return NString::stringWithCharacters(units, count);
}

}  // namespace

// ---- start and stop ----

// The session's own clients; a channel factory that a test gave makes them only when it registers
// them by class name (so a test chooses the channels its server serves).
template <class Client>
NRef<Client> QDRemoteConnectionQDP::makeChannelClient() {
    if (factory_.get() == NClassFactory::shared().get()) return nnew<Client>();
    return factory_->createObjectAs<Client>(Client::kClass);
}

void QDRemoteConnectionQDP::resetInputAndClipboardState() {
    inputStartFinished_ = false;
    clipboardStartFinished_ = false;
    clipboardStarted_ = false;
}

void QDRemoteConnectionQDP::startInputAndClipboard() {
    startMainVideoIfOffered(-1);
    inputClient_ = makeChannelClient<QDPInputClient>();
    if (inputClient_) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "Starting input");
        inputClient_->startedCallbacks.addFunction(this, &QDRemoteConnectionQDP::InputEvents::started);
        inputClient_->errorCallbacks.addFunction(this, &QDRemoteConnectionQDP::InputEvents::failed);
        (void)inputClient_->start(source_.get(), destination_.get());  // always OK; failures come back
    } else {
        inputStartFinished_ = true;  // the test's channel factory left it out
    }
    if ((options() & kQDConnectionOptionClipboard) == 0) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "not starting cb, it's disabled");
        clipboardStartFinished_ = true;
        return;
    }
    clipboardClient_ = makeChannelClient<QDPClipboardClient>();
    if (!clipboardClient_) {
        clipboardStartFinished_ = true;
        return;
    }
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "Starting clipboard");
    registerClipboardCallbacks(clipboardClient_.get());
    attachClipboardToRenderer();                                       // when the renderer exists already
    (void)clipboardClient_->start(source_.get(), destination_.get());  // as for input
}

void QDRemoteConnectionQDP::stopInputAndClipboard() {
    NRef<QDPInputClient> input = inputClient_;
    NRef<QDPClipboardClient> clipboard = clipboardClient_;
    inputClient_ = nullptr;
    clipboardClient_ = nullptr;
    if (input) {
        input->stop();
        input->startedCallbacks.removeAll();
        input->errorCallbacks.removeAll();
    }
    if (clipboard) {
        clipboard->stop();
        clipboard->errorCallbacks.removeAll();
        clipboard->openedCallbacks.removeAll();
        clipboard->serverCapsCallbacks.removeAll();
        clipboard->dataRequestedCallbacks.removeAll();
        clipboard->dataSentCallbacks.removeAll();
        clipboard->promisesCallbacks.removeAll();
        clipboard->waitingForDataCallbacks.removeAll();
        clipboard->dataReceivedCallbacks.removeAll();
    }
    clipboardStarted_ = false;
}

void QDRemoteConnectionQDP::attachClipboardToRenderer() {
    if (!clipboardClient_) return;
    NRef<MQDPRenderer> view = renderer();
    clipboardClient_->setClipboardDelegate(ncast<MQDClipboardAlertHolder>(view.get()));
}

void QDRemoteConnectionQDP::recordPointerPosition(double x, double y) {
    if (mainDisplay_ && mainDisplay_->videoClient)
        mainDisplay_->videoClient->recordPointerPosition(NPoint{x, y});
}

NRef<QDPInputClient> QDRemoteConnectionQDP::inputClient() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return inputClient_;
}

NRef<QDPClipboardClient> QDRemoteConnectionQDP::clipboardClient() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return clipboardClient_;
}

// ---- the clients' events ----

void QDRemoteConnectionQDP::InputEvents::started(QDRemoteConnectionQDP* self, QDPInputClient* input) {
    NRef<QDRemoteConnectionQDP> keep(self);
    NRef<QDPInputClient> client(input);
    self->post([keep, client] { keep->handleInputStarted(client.get()); });
}

void QDRemoteConnectionQDP::InputEvents::failed(QDRemoteConnectionQDP* self, QDPClientModule* module,
                                                int32_t code, NRef<NString> text) {
    (void)text;  // the session continues without input: the text is not shown
    NRef<QDRemoteConnectionQDP> keep(self);
    NRef<QDPClientModule> client(module);
    nlog(kQDRemoteConnectionQDPInputTag, self, kNLogLevelDebug, "input channel error %d", code);
    self->post([keep, client] { keep->handleInputFailed(ncast<QDPInputClient>(client.get())); });
}

void QDRemoteConnectionQDP::handleInputStarted(QDPInputClient* input) {
    if (input != inputClient_.get()) return;  // a client of an earlier connection
    inputStartFinished_ = true;
    checkReady();
}

void QDRemoteConnectionQDP::handleInputFailed(QDPInputClient* input) {
    if (!input || input != inputClient_.get()) return;
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "input failed, continuing");
    NRef<QDPInputClient> dropped = inputClient_;
    inputClient_ = nullptr;
    dropped->stop();
    dropped->startedCallbacks.removeAll();
    dropped->errorCallbacks.removeAll();
    inputStartFinished_ = true;
    checkReady();
}

// ---- clipboard events ----

void QDRemoteConnectionQDP::registerClipboardCallbacks(QDPClipboardClient* clipboard) {
    clipboard->openedCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::opened);
    clipboard->errorCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::failed);
    clipboard->serverCapsCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::serverCaps);
    clipboard->dataRequestedCallbacks.addFunction(this,
                                                  &QDRemoteConnectionQDP::ClipboardEvents::dataRequested);
    clipboard->dataSentCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::dataSent);
    clipboard->promisesCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::promises);
    clipboard->waitingForDataCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::waiting);
    clipboard->dataReceivedCallbacks.addFunction(this, &QDRemoteConnectionQDP::ClipboardEvents::dataReceived);
}

void QDRemoteConnectionQDP::ClipboardEvents::opened(Self* self, Client* client) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held] { keep->handleClipboardStarted(held.get()); });
}

void QDRemoteConnectionQDP::ClipboardEvents::failed(Self* self, QDPClientModule* module, int32_t code,
                                                    NRef<NString> text) {
    (void)text;
    nlog(kQDRemoteConnectionQDPInputTag, self, kNLogLevelDebug, "clipboard channel error %d", code);
    NRef<Self> keep(self);
    NRef<QDPClientModule> held(module);
    self->post([keep, held] { keep->handleClipboardFailed(ncast<QDPClipboardClient>(held.get())); });
}

void QDRemoteConnectionQDP::ClipboardEvents::serverCaps(Self* self, Client* client, NRef<NDictionary> caps) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held, caps] { keep->handleClipboardServerCaps(held.get(), caps.get()); });
}

// The five events the user interface hears of: only from the current client of a live session.
void QDRemoteConnectionQDP::ClipboardEvents::dataRequested(Self* self, Client* client,
                                                           NRef<QDClipboard> clipboard) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held, clipboard] {
        if (held.get() != keep->clipboardClient_.get()) return;
        nlog(kQDRemoteConnectionQDPInputTag, keep.get(), kNLogLevelDebug, "clipboard: received data request");
        keep->clipboardCallbacks().dataRequested.perform(QDRemoteConnection::Ref(keep.get()), clipboard);
    });
}

void QDRemoteConnectionQDP::ClipboardEvents::dataSent(Self* self, Client* client, int32_t status) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held, status] {
        if (held.get() != keep->clipboardClient_.get()) return;
        nlog(kQDRemoteConnectionQDPInputTag, keep.get(), kNLogLevelDebug, "clipboard: data sent: [%s].",
             nresultName(NResult(status)));
        keep->clipboardCallbacks().dataSent.perform(QDRemoteConnection::Ref(keep.get()), status);
    });
}

void QDRemoteConnectionQDP::ClipboardEvents::promises(Self* self, Client* client,
                                                      NRef<QDClipboard> clipboard) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held, clipboard] {
        if (held.get() != keep->clipboardClient_.get()) return;
        nlog(kQDRemoteConnectionQDPInputTag, keep.get(), kNLogLevelDebug, "clipboard: received promises: %N",
             clipboard.get());
        keep->clipboardCallbacks().promisesReceived.perform(QDRemoteConnection::Ref(keep.get()), clipboard);
    });
}

void QDRemoteConnectionQDP::ClipboardEvents::waiting(Self* self, Client* client) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held] {
        if (held.get() != keep->clipboardClient_.get()) return;
        nlog(kQDRemoteConnectionQDPInputTag, keep.get(), kNLogLevelDebug, "clipboard: waiting for data.");
        keep->clipboardCallbacks().dataReceiving.perform(QDRemoteConnection::Ref(keep.get()));
    });
}

void QDRemoteConnectionQDP::ClipboardEvents::dataReceived(Self* self, Client* client,
                                                          NRef<QDClipboard> clipboard, int32_t status) {
    NRef<Self> keep(self);
    NRef<Client> held(client);
    self->post([keep, held, clipboard, status] {
        if (held.get() != keep->clipboardClient_.get()) return;
        nlog(kQDRemoteConnectionQDPInputTag, keep.get(), kNLogLevelDebug, "clipboard: received data: [%s].",
             nresultName(NResult(status)));
        keep->clipboardCallbacks().dataReceived.perform(QDRemoteConnection::Ref(keep.get()), clipboard,
                                                        status);
    });
}

void QDRemoteConnectionQDP::handleClipboardStarted(QDPClipboardClient* clipboard) {
    if (clipboard != clipboardClient_.get()) return;
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "clipboard started");
    clipboardStartFinished_ = true;
    clipboardStarted_ = true;
    checkReady();
}

// The session goes on without the clipboard; the settings tell the user interface it is gone.
void QDRemoteConnectionQDP::handleClipboardFailed(QDPClipboardClient* clipboard) {
    if (!clipboard || clipboard != clipboardClient_.get()) return;
    clipboardStartFinished_ = true;
    clipboardStarted_ = false;
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "clipboard failed, disabling it.");
    qdpSettings_->setClipboardIsAutoSyncAvailable(false);
    qdpSettings_->setClipboardCanUserSend(false);
    qdpSettings_->setClipboardCanUserRequest(false);
    if (state_ > kStateWaitAuth) callbacks().settingsChanged.perform(Ref(this));
    checkReady();
}

void QDRemoteConnectionQDP::handleClipboardServerCaps(QDPClipboardClient* clipboard, NDictionary* caps) {
    if (clipboard != clipboardClient_.get() || !caps) return;
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "got new server caps.");
    bool autoSync = caps->boolForKey(NString::stringWithUTF8String(kQDPClipboardCapAutoSyncAvailable).get());
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "autoSyncAvailable: %d.", autoSync ? 1 : 0);
    qdpSettings_->setClipboardIsAutoSyncAvailable(autoSync);
    bool enabled = qdpSettings_->clipboardIsAutoSyncEnabled();
    clipboard->setAutoSyncAvailable(autoSync && enabled);
    bool getSet = caps->boolForKey(NString::stringWithUTF8String(kQDPClipboardCapGetSetAvailable).get());
    lastGetSetAvailable_ = getSet;
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "getSetAvailable: %d.", getSet ? 1 : 0);
    if (autoSync && enabled) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug,
             "have autoSync and sync is enabled, forcing getSetAvailable to false.");
        getSet = false;
    }
    qdpSettings_->setClipboardCanUserSend(getSet);
    qdpSettings_->setClipboardCanUserRequest(getSet);
    bool promises = caps->boolForKey(NString::stringWithUTF8String(kQDPClipboardCapSupportsPromises).get());
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "canSendPromises: %d.", promises ? 1 : 0);
    qdpSettings_->setClipboardCanSendPromises(promises);
    callbacks().settingsChanged.perform(Ref(this));
}

// ---- clipboard operations ----

bool QDRemoteConnectionQDP::clipboardUsable() const {
    return clipboardStarted_ && clipboardClient_ && !reconnecting_ && !pendingError_;
}

NRef<QDClipboard> QDRemoteConnectionQDP::newClipboard() {
    return nnew<QDClipboard>();
}

NResult QDRemoteConnectionQDP::sendClipboardPromises(QDClipboard* clipboard) {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "clipboard: sending promises: %N", clipboard);
    if (!qdpSettings_ || !qdpSettings_->clipboardIsAutoSyncEnabled()) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "not sending, cb auto sync is disabled");
        return NResultOK;
    }
    return clipboardUsable() ? clipboardClient_->sendPromises(clipboard) : NResultFail;
}

NResult QDRemoteConnectionQDP::sendClipboardData(QDClipboard* clipboard) {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "clipboard: sending data.");
    return clipboardUsable() ? clipboardClient_->sendData(clipboard) : NResultFail;
}

NResult QDRemoteConnectionQDP::sendClipboardDataRequest(QDClipboard* clipboard) {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "clipboard: sending data request.");
    if (!clipboardUsable()) return NResultFail;
    NRef<QDClipboard> wanted(clipboard);
    if (!wanted) {  // the text, when the caller names no types
        wanted = nnew<QDClipboard>();
        NRef<NArray> types =
            NArray::arrayWithObject(NString::stringWithUTF8String(kQDClipboardTypeUTF8Text).get());
        wanted->setPromisedTypes(types.get());
    }
    return clipboardClient_->sendDataRequest(wanted.get());
}

// ---- input ----

bool QDRemoteConnectionQDP::inputUsable() const {
    return inputClient_ && state_ > kStateWaitFirstFrame;
}

// Input messages carry the time as seconds since 1 January 2001.
double QDRemoteConnectionQDP::inputTime() {
    return NClock::unixTime() - kNTimeIntervalSince1970To2001;
}

void QDRemoteConnectionQDP::stampActivity() {
    lastActivity_ = clock_->now();
    lastInputTime_ = NClock::monotonicMicroseconds();
}

NResult QDRemoteConnectionQDP::sendKeyCode(uint32_t keyCode, bool down, uint16_t, uint16_t) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultOK;
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "sending key event %s is down %d",
         kNLogRedacted, down ? 1 : 0);
    return inputClient_->sendKeyboard(inputTime(), keyCode, down);
}

// The position is clamped to the remote desktop; the deltas are those from the last position.
NResult QDRemoteConnectionQDP::sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultOK;
    double px = x;
    double py = y;
    NRef<MQDPRenderer> view = renderer();
    if (view) {
        NRect desktop = view->desktopRect();
        double right = desktop.origin.x + std::max(0.0, desktop.size.width - 1);
        double bottom = desktop.origin.y + std::max(0.0, desktop.size.height - 1);
        px = std::min(std::max(px, desktop.origin.x), right);
        py = std::min(std::max(py, desktop.origin.y), bottom);
    }
    double deltaX = px - pointer_.x;
    double deltaY = py - pointer_.y;
    pointer_ = NPoint{px, py};
    recordPointerPosition(px, py);
    return inputClient_->sendMouse(inputTime(), px, py, uint8_t(buttons), flag, deltaX, deltaY);
}

NResult QDRemoteConnectionQDP::sendScrollEvent(int32_t x, int32_t y, float deltaX, float deltaY, bool flag) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultOK;
    pointer_ = NPoint{double(x), double(y)};
    recordPointerPosition(x, y);
    return inputClient_->sendWheel(inputTime(), x, y, double(deltaX), double(deltaY), flag);
}

NResult QDRemoteConnectionQDP::sendString(NString* text, NString* layout, uint32_t flags) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable() || !text) return NResultOK;
    NRef<NString> platform = client_ ? client_->serverPlatform() : nullptr;
    bool macRemote = sameInputText(platform.get(), NSTR("macOS"));
    NRef<NObject> mode = qdpSettings_->objectForKey(kQDPKeyKeyboardMode);
    bool unicode = sameInputText(ncast<NString>(mode.get()), kQDPKeyboardModeUnicode);
    NLockGuard base(lock());  // the modifier state and the key strokes are the base's
    if ((macRemote && hasShortcutModifier() && flags != 0) || !unicode) {
        NRef<QDKeymap> keys = keymap();
        NRef<NMutableArray> strokes =
            keys ? keys->keystrokesForString(text, layout, isNonMacRemote() ? 1 : 0) : nullptr;
        return strokes ? sendKeystrokes(strokes.get()) : NResultFail;
    }
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "sending unicode (len %d).",
         int32_t(text->length()));
    return inputClient_->sendUnicode(inputTime(), text);
}

NResult QDRemoteConnectionQDP::sendKeysym(uint32_t keysym, bool down) {
    return inputClient_->sendKeyboard(inputTime(), keysym, down);
}

// `character` is the text the key types, as a code point (0: none).
NResult QDRemoteConnectionQDP::sendXKeysym(uint32_t keysym, int32_t character, QDKeysymAction action) {
    const bool down = action.down;
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultOK;
    NRef<NObject> mode = qdpSettings_->objectForKey(kQDPKeyKeyboardMode);
    bool unicode = sameInputText(ncast<NString>(mode.get()), kQDPKeyboardModeUnicode);
    if (unicode) {
        NLockGuard base(lock());  // the modifier state is the base's
        unicode = !hasShortcutModifier();
    }
    if (unicode && action.deadKey) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "sendXKeysym: %s, skipping dead key.",
             kNLogRedacted);
        return NResultOK;
    }
    uint16_t key16 = uint16_t(keysym);
    bool seen = std::find(pressedKeysyms_.begin(), pressedKeysyms_.end(), key16) != pressedKeysyms_.end();
    if (down && !seen) pressedKeysyms_.push_back(key16);
    NRef<NString> text = unicode ? textOfCodePoint(character) : nullptr;
    if (text && !isSpecialKeysym(key16)) {
        if (!down) return NResultOK;
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "sendXKeysym: %s, as unicode.",
             kNLogRedacted);
        return inputClient_->sendUnicode(inputTime(), text.get());
    }
    if (down) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "sendXKeysym: %s down, as keysym.",
             kNLogRedacted);
        return sendKeysym(keysym, true);
    }
    if (!seen) {
        nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug,
             "sendXKeysym: %s - ignoring, not pressed.", kNLogRedacted);
        return NResultOK;
    }
    nlog(kQDRemoteConnectionQDPInputTag, this, kNLogLevelDebug, "sendXKeysym: %s up, as keysym.",
         kNLogRedacted);
    return sendKeysym(keysym, false);
}

// The base's key mapping takes the base's lock and comes back through sendKeyCode: the session lock
// is held throughout, so the order stays session → base.
NResult QDRemoteConnectionQDP::sendShortcut(NString* shortcut, NString* layout) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultOK;
    NRef<NArray> names = inputClient_->serverShortcuts();
    if (names && shortcut && names->containsObject(shortcut)) return inputClient_->sendShortcut(shortcut);
    return QDRemoteConnection::sendShortcut(shortcut, layout);
}

bool QDRemoteConnectionQDP::isInputBlocked() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (serverBlocksInput_ || observeOnly_) return true;
    return inputClient_ && inputClient_->hasStarted() && !inputClient_->isReady();
}

bool QDRemoteConnectionQDP::supportsGestures() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return state_ >= kStateValidating && inputClient_ && inputClient_->supportsCaps14();
}

bool QDRemoteConnectionQDP::isInputReady() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return !inputClient_ || !inputClient_->hasStarted() || inputClient_->isReady();
}

// ---- tablet ----

NResult QDRemoteConnectionQDP::sendTabletPoint(const QDPTabletPoint& point) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultFail;
    return inputClient_->sendTabletPoint(point).failed() ? NResultFail : NResultOK;
}

NResult QDRemoteConnectionQDP::sendTabletProximity(const QDPTabletProximity& proximity) {
    NLockGuard guard(sessionLock_->recursiveLock());
    stampActivity();
    if (!inputUsable()) return NResultFail;
    return inputClient_->sendTabletProximity(proximity).failed() ? NResultFail : NResultOK;
}

bool QDRemoteConnectionQDP::supportsTablet() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return inputClient_ && inputClient_->supportsTablet();
}
