#include "platform/rdpcontrol/NRdpSession.h"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/disp.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/crypto/crypto.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/graphics.h>
#include <freerdp/primitives.h>
#include <freerdp/session.h>
#include <winpr/synch.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpControlApi.h"
#include "platform/rdpcontrol/NRdpLibraries.h"

namespace {

constexpr char kNRdpSessionTag[] = "RDPControl";
constexpr char kNRdpSessionThreadName[] = "RDPControl";
// The negotiated security protocol of network-level authentication (CredSSP) in SelectedProtocol.
constexpr uint32_t kNRdpProtocolHybrid = 0x00000002;
// Pause before each attempt to reconnect, in milliseconds.
constexpr DWORD kReconnectPauseMs = 2000;

// FreeRDP's context with the session it belongs to.
struct SessionContext {
    rdpContext context;
    NRdpSession* session;
};

// FreeRDP's pointer with the shape made of it (BGRA pixels, from malloc).
struct SessionPointer {
    rdpPointer pointer;
    uint8_t* pixels;
};

NRdpEvent eventOf(NRdpEvent::Kind kind, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
    NRdpEvent event;
    event.kind = kind;
    event.values[0] = a;
    event.values[1] = b;
    event.values[2] = c;
    return event;
}

// ---- FreeRDP's callbacks, handed on to the session ----

BOOL sessionPreConnect(freerdp* instance) {
    return NRdpSession::of(instance)->preConnect(instance);
}
BOOL sessionPostConnect(freerdp* instance) {
    return NRdpSession::of(instance)->postConnect(instance);
}
void sessionPostDisconnect(freerdp* instance) {
    NRdpSession::of(instance)->postDisconnect(instance);
}
BOOL sessionAuthenticate(freerdp* instance, char** user, char** password, char** domain) {
    return NRdpSession::of(instance)->authenticate(user, password, domain, false);
}
BOOL sessionGatewayAuthenticate(freerdp* instance, char** user, char** password, char** domain) {
    return NRdpSession::of(instance)->authenticate(user, password, domain, true);
}
int sessionVerifyCertificate(freerdp* instance, const BYTE* data, size_t length, const char* host,
                             UINT16 port, DWORD flags) {
    return NRdpSession::of(instance)->verifyCertificate(data, length, host, port, flags);
}
int sessionLogonError(freerdp* instance, UINT32 data, UINT32 type) {
    NRdpSession::of(instance)->logonError(data, type);
    return 1;
}
BOOL sessionGatewayMessage(freerdp* instance, UINT32 type, BOOL displayMandatory, BOOL consentMandatory,
                           size_t length, const WCHAR*) {
    // The gateway's message cannot be shown here; a consent it demands is not given.
    nlog(kNRdpSessionTag, NRdpSession::of(instance), kNLogLevelInfo,
         "gateway message [type %u, %u characters, display %d, consent %d].", type, unsigned(length),
         displayMandatory ? 1 : 0, consentMandatory ? 1 : 0);
    return consentMandatory ? FALSE : TRUE;
}
BOOL sessionBeginPaint(rdpContext* context) {
    rdpGdi* gdi = context->gdi;
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd) return TRUE;
    HGDI_WND window = gdi->primary->hdc->hwnd;
    window->invalid->null = TRUE;
    window->ninvalid = 0;
    return TRUE;
}
BOOL sessionEndPaint(rdpContext* context) {
    return NRdpSession::of(context)->endPaint(context);
}
BOOL sessionDesktopResize(rdpContext* context) {
    return NRdpSession::of(context)->desktopResize(context);
}
BOOL sessionSaveSessionInfo(rdpContext* context, UINT32 type, void*) {
    NRdpSession::of(context)->sessionInfo(type);
    return TRUE;
}
void sessionChannelConnected(void* context, ChannelConnectedEventArgs* e) {
    auto* rdp = static_cast<rdpContext*>(context);
    NRdpSession::of(rdp)->channelConnected(rdp, e->name, e->pInterface);
}
void sessionChannelDisconnected(void* context, ChannelDisconnectedEventArgs* e) {
    auto* rdp = static_cast<rdpContext*>(context);
    NRdpSession::of(rdp)->channelDisconnected(rdp, e->name, e->pInterface);
}
// Guards the display channel's `custom` field: written when the channel connects, read on the dynamic
// channels' thread.
std::mutex gNRdpDisplayCustomLock;

UINT sessionDisplayCaps(DispClientContext* display, UINT32, UINT32, UINT32) {
    NRdpSession* session = nullptr;
    {
        std::lock_guard<std::mutex> hold(gNRdpDisplayCustomLock);
        session = static_cast<NRdpSession*>(display->custom);
    }
    if (session) session->displayChannelReady();
    return CHANNEL_RC_OK;
}

// ---- the pointer ----

BOOL pointerNew(rdpContext* context, rdpPointer* pointer) {
    auto* shape = reinterpret_cast<SessionPointer*>(pointer);
    shape->pixels = nullptr;
    if (pointer->width == 0 || pointer->height == 0 || pointer->width > 384 || pointer->height > 384)
        return TRUE;
    size_t size = size_t(pointer->width) * pointer->height * 4;
    shape->pixels = static_cast<uint8_t*>(std::calloc(1, size));
    if (!shape->pixels) return FALSE;
    if (!NRDP(freerdp_image_copy_from_pointer_data)(
            shape->pixels, PIXEL_FORMAT_BGRA32, pointer->width * 4, 0, 0, pointer->width, pointer->height,
            pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask,
            pointer->xorBpp, context->gdi ? &context->gdi->palette : nullptr)) {
        std::free(shape->pixels);
        shape->pixels = nullptr;
        return FALSE;
    }
    return TRUE;
}
void pointerFree(rdpContext*, rdpPointer* pointer) {
    auto* shape = reinterpret_cast<SessionPointer*>(pointer);
    std::free(shape->pixels);
    shape->pixels = nullptr;
}
BOOL pointerSet(rdpContext* context, const rdpPointer* pointer) {
    auto* shape = reinterpret_cast<const SessionPointer*>(pointer);
    NRdpPointer set;
    if (shape->pixels) {
        set.kind = NRdpPointer::kImage;
        set.width = int32_t(pointer->width);
        set.height = int32_t(pointer->height);
        set.hotX = int32_t(pointer->xPos);
        set.hotY = int32_t(pointer->yPos);
        set.pixels.assign(shape->pixels, shape->pixels + size_t(pointer->width) * pointer->height * 4);
    } else {
        set.kind = NRdpPointer::kHidden;
    }
    NRdpSession::of(context)->link()->setPointer(std::move(set));
    return TRUE;
}
BOOL pointerSetNull(rdpContext* context) {
    NRdpPointer hidden;
    hidden.kind = NRdpPointer::kHidden;
    NRdpSession::of(context)->link()->setPointer(std::move(hidden));
    return TRUE;
}
BOOL pointerSetDefault(rdpContext* context) {
    NRdpSession::of(context)->link()->setPointer(NRdpPointer{});
    return TRUE;
}
BOOL pointerSetPosition(rdpContext*, UINT32, UINT32) {
    return TRUE;  // the local pointer stays where the user put it
}

std::string base64Of(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    char* text = NRDP(crypto_base64_encode)(reinterpret_cast<const BYTE*>(bytes.data()), int(bytes.size()));
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

}  // namespace

NRdpSession::NRdpSession(std::shared_ptr<NRdpLink> link, NRdpControlProperties properties,
                         std::string trustStorePath)
    : link_(std::move(link)),
      properties_(std::move(properties)),
      trustStorePath_(std::move(trustStorePath)),
      clipboard_(*link_, [this] { loggedOn("the session's clipboard agent"); }) {
    nlog(kNRdpSessionTag, this, kNLogLevelDebug, "ctor.");
}

NRdpSession::~NRdpSession() {
    nlog(kNRdpSessionTag, this, kNLogLevelDebug, "dtor.");
}

void* NRdpSession::cast(const char* token) {
    N_CAST_AS(NRdpSession)
    return NObject::cast(token);
}

NRdpSession* NRdpSession::of(freerdp* instance) {
    return reinterpret_cast<SessionContext*>(instance->context)->session;
}

NRdpSession* NRdpSession::of(rdpContext* context) {
    return reinterpret_cast<SessionContext*>(context)->session;
}

bool NRdpSession::start() {
    NRef<NVoidSelector> body = NSelectorBase::selectorWithMethod(this, &NRdpSession::run);
    NRef<NThread> thread =
        body ? NThread::threadWithSelector(body.get(), kNRdpSessionThreadName, true) : nullptr;
    if (!thread) return false;
    thread->start();
    return true;
}

// ---- the thread ----

void NRdpSession::run() {
    started_ = PhaseClock::now();
    // FreeRDP is loaded by the first connection; without it no connection can be made.
    std::string missing;
    if (!nrdpLoadLibraries(&missing)) {
        nlog(kNRdpSessionTag, this, kNLogLevelWarn, "FreeRDP cannot be loaded: %s.", missing.c_str());
        link_->post(eventOf(NRdpEvent::kFatalError, kNRdpFatalUnknown));
        link_->post(eventOf(NRdpEvent::kDisconnected, kNRdpDisconnectInternalError));
        return;
    }
    // The channels are built into FreeRDP's client library: it finds them once told where to look.
    // Pixel work stays on the processor's own optimised routines: left to choose, FreeRDP times them
    // against its generic ones before the first connection may begin its TCP connection (a tenth to a
    // third of a second of the first connection's start on a busy machine).
    static std::once_flag addinsOnce;
    std::call_once(addinsOnce, [] {
        NRDP(freerdp_register_addin_provider)(NRDP(freerdp_channels_load_static_addin_entry), 0);
        NRDP(primitives_set_hints)(PRIMITIVES_ONLY_CPU);
    });
    link_->post(eventOf(NRdpEvent::kConnecting));
    freerdp* instance = NRDP(freerdp_new)();
    if (!instance) {
        link_->post(eventOf(NRdpEvent::kFatalError, kNRdpFatalOutOfMemory));
        NRdpEvent ended = eventOf(NRdpEvent::kDisconnected, kNRdpDisconnectInternalError);
        link_->post(std::move(ended));
        return;
    }
    instance->ContextSize = sizeof(SessionContext);
    if (!NRDP(freerdp_context_new)(instance)) {
        NRDP(freerdp_free)(instance);
        link_->post(eventOf(NRdpEvent::kFatalError, kNRdpFatalOutOfMemory));
        link_->post(eventOf(NRdpEvent::kDisconnected, kNRdpDisconnectInternalError));
        return;
    }
    reinterpret_cast<SessionContext*>(instance->context)->session = this;
    instance->PreConnect = sessionPreConnect;
    instance->PostConnect = sessionPostConnect;
    instance->PostDisconnect = sessionPostDisconnect;
    instance->Authenticate = sessionAuthenticate;
    instance->GatewayAuthenticate = sessionGatewayAuthenticate;
    instance->VerifyX509Certificate = sessionVerifyCertificate;
    instance->LogonErrorInfo = sessionLogonError;
    instance->PresentGatewayMessage = sessionGatewayMessage;

    NRdpDisconnect result;
    // FreeRDP keeps a folder of its own (certificate stores this control does not use): beside the
    // trusted certificates file, not in the user's home.
    const size_t slash = trustStorePath_.rfind('/');
    if (slash != std::string::npos && slash > 0)
        (void)NRDP(freerdp_settings_set_string)(
            instance->settings, FreeRDP_ConfigPath,
            (trustStorePath_.substr(0, slash) + "/freerdp").c_str());  // else its default
    if (!nrdpApplyProperties(properties_, instance->settings)) {
        result.reason = kNRdpDisconnectInternalError;
        result.description =
            "The connection's settings could not be used (the RD gateway's address is not valid).";
    } else {
        link_->setConnectingInstance(instance);
        nlog(kNRdpSessionTag, this, kNLogLevelInfo, "connecting to [%s:%d].",
             nrdpUTF8(properties_.server).c_str(), properties_.rdpPort);
        bool connected = NRDP(freerdp_connect)(instance) == TRUE;
        link_->setConnectingInstance(nullptr);
        if (connected && !fatal_) {
            ending_.connected = true;
            link_->post(eventOf(NRdpEvent::kConnected));
            ending_.localStop = loop(instance);
        }
        ending_.lastError = NRDP(freerdp_get_last_error)(instance->context);
        ending_.errorInfo = NRDP(freerdp_error_info)(instance);
        ending_.nlaSelected =
            (NRDP(freerdp_settings_get_uint32)(instance->settings, FreeRDP_SelectedProtocol) &
             kNRdpProtocolHybrid) != 0;
        if (link_->stopRequested()) ending_.localStop = true;
        if (connected) NRDP(freerdp_disconnect)(instance);
        result = nrdpDisconnectFor(ending_);
        if (fatal_ && !ending_.localStop) result.reason = kNRdpDisconnectInternalError;
    }
    if (instance->context->gdi) NRDP(gdi_free)(instance);
    NRDP(freerdp_context_free)(instance);
    NRDP(freerdp_free)(instance);
    nlog(kNRdpSessionTag, this, kNLogLevelInfo, "disconnected [0x%x, extended %d].", unsigned(result.reason),
         result.extendedReason);
    NRdpEvent ended = eventOf(NRdpEvent::kDisconnected, result.reason, result.extendedReason);
    ended.text = nrdpUTF16(result.description);
    link_->post(std::move(ended));
}

bool NRdpSession::loop(freerdp* instance) {
    rdpContext* context = instance->context;
    while (true) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = NRDP(freerdp_get_event_handles)(context, handles, MAXIMUM_WAIT_OBJECTS - 1);
        if (count == 0) {
            nlog(kNRdpSessionTag, this, kNLogLevelWarn, "no event handles.");
            return false;
        }
        handles[count++] = link_->wakeEvent();
        DWORD status = NRDP(WaitForMultipleObjects)(count, handles, FALSE, INFINITE);
        if (status == WAIT_FAILED) return false;
        if (link_->stopRequested()) return true;
        link_->resetWake();
        sendQueued(instance);
        if (!NRDP(freerdp_check_event_handles)(context)) {
            if (link_->stopRequested()) return true;
            if (reconnect(instance)) continue;
            return link_->stopRequested();
        }
        if (NRDP(freerdp_shall_disconnect)(instance)) return link_->stopRequested();
    }
}

void NRdpSession::sendQueued(freerdp* instance) {
    rdpInput* input = instance->context->input;
    for (const NRdpInput& item : link_->takeInput()) {
        switch (item.kind) {
            case NRdpInput::kKey:
                (void)NRDP(freerdp_input_send_keyboard_event_ex)(input, item.flags != 0,
                                                                 item.code);  // lost with the link
                break;
            case NRdpInput::kUnicode:
                (void)NRDP(freerdp_input_send_unicode_keyboard_event)(input, item.flags, item.code);
                break;
            case NRdpInput::kMouse:
                (void)NRDP(freerdp_input_send_mouse_event)(input, item.flags, item.code, item.y);
                break;
            case NRdpInput::kExtendedMouse:
                (void)NRDP(freerdp_input_send_extended_mouse_event)(input, item.flags, item.code, item.y);
                break;
            case NRdpInput::kSynchronize:
                (void)NRDP(freerdp_input_send_synchronize_event)(input, item.flags);
                break;
        }
    }
    std::u16string text;
    if (link_->takeLocalClipboardChange(&text)) clipboard_.localTextChanged();
    NRdpDisplayLayout layout;
    if (link_->takeDisplayLayout(&layout)) {
        DispClientContext* display = nullptr;
        {
            std::lock_guard<std::mutex> hold(displayLock_);
            display = display_;
        }
        if (display) {
            DISPLAY_CONTROL_MONITOR_LAYOUT monitor{};
            monitor.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
            monitor.Width = layout.width;
            monitor.Height = layout.height;
            bool physical = layout.physicalWidth >= DISPLAY_CONTROL_MIN_PHYSICAL_MONITOR_WIDTH &&
                            layout.physicalWidth <= DISPLAY_CONTROL_MAX_PHYSICAL_MONITOR_WIDTH &&
                            layout.physicalHeight >= DISPLAY_CONTROL_MIN_PHYSICAL_MONITOR_HEIGHT &&
                            layout.physicalHeight <= DISPLAY_CONTROL_MAX_PHYSICAL_MONITOR_HEIGHT;
            monitor.PhysicalWidth = physical ? layout.physicalWidth : 0;
            monitor.PhysicalHeight = physical ? layout.physicalHeight : 0;
            monitor.Orientation = layout.orientation;
            monitor.DesktopScaleFactor = layout.desktopScaleFactor;
            monitor.DeviceScaleFactor = layout.deviceScaleFactor;
            UINT status = display->SendMonitorLayout(display, 1, &monitor);
            nlog(kNRdpSessionTag, this, kNLogLevelInfo, "display layout %ux%u sent [%u].", layout.width,
                 layout.height, status);
        }
    }
}

bool NRdpSession::reconnect(freerdp* instance) {
    if (!properties_.enableAutoReconnect) return false;
    // Only a lost connection comes back: the server's own ending (its error info) does not.
    uint32_t info = NRDP(freerdp_error_info)(instance);
    if (info != ERRINFO_SUCCESS && info != ERRINFO_NONE) return false;
    const int32_t maximum =
        int32_t(NRDP(freerdp_settings_get_uint32)(instance->settings, FreeRDP_AutoReconnectMaxRetries));
    for (int32_t attempt = 1; attempt <= maximum; ++attempt) {
        link_->post(eventOf(NRdpEvent::kAutoReconnecting, kNRdpDisconnectSocketClosed, attempt, maximum));
        if (NRDP(WaitForSingleObject)(link_->wakeEvent(), kReconnectPauseMs) == WAIT_OBJECT_0 &&
            link_->stopRequested())
            return false;
        if (link_->stopRequested()) return false;
        nlog(kNRdpSessionTag, this, kNLogLevelInfo, "reconnecting, attempt %d.", attempt);
        if (NRDP(freerdp_reconnect)(instance)) {
            link_->post(eventOf(NRdpEvent::kAutoReconnected));
            copyWholePicture(instance->context);
            return true;
        }
    }
    return false;
}

// ---- callbacks ----

bool NRdpSession::preConnect(freerdp* instance) {
    connecting_ = PhaseClock::now();
    rdpContext* context = instance->context;
    NRDP(PubSub_Subscribe)
    (context->pubSub, "ChannelConnected", reinterpret_cast<pEventHandler>(sessionChannelConnected));
    NRDP(PubSub_Subscribe)
    (context->pubSub, "ChannelDisconnected", reinterpret_cast<pEventHandler>(sessionChannelDisconnected));
    if (!NRDP(freerdp_client_load_addins)(context->channels, instance->settings)) {
        nlog(kNRdpSessionTag, this, kNLogLevelWarn, "channels not loaded.");
        return false;
    }
    return true;
}

bool NRdpSession::postConnect(freerdp* instance) {
    active_ = PhaseClock::now();
    if (!NRDP(gdi_init)(instance, PIXEL_FORMAT_BGRX32)) {
        nlog(kNRdpSessionTag, this, kNLogLevelWarn, "drawing surface not made.");
        fatal_ = true;
        link_->post(eventOf(NRdpEvent::kFatalError, kNRdpFatalWindowCreation));
        return false;
    }
    // FreeRDP does not clear the drawing surface it makes: until the server paints, it holds whatever
    // the memory held before, such as the last picture of an earlier connection of this process.
    rdpGdi* gdi = instance->context->gdi;
    if (gdi->primary_buffer) std::memset(gdi->primary_buffer, 0, size_t(gdi->stride) * size_t(gdi->height));
    rdpPointer pointer{};
    pointer.size = sizeof(SessionPointer);
    pointer.New = pointerNew;
    pointer.Free = pointerFree;
    pointer.Set = pointerSet;
    pointer.SetNull = pointerSetNull;
    pointer.SetDefault = pointerSetDefault;
    pointer.SetPosition = pointerSetPosition;
    NRDP(graphics_register_pointer)(instance->context->graphics, &pointer);
    rdpUpdate* update = instance->context->update;
    update->BeginPaint = sessionBeginPaint;
    update->EndPaint = sessionEndPaint;
    update->DesktopResize = sessionDesktopResize;
    update->SaveSessionInfo = sessionSaveSessionInfo;
    copyWholePicture(instance->context);
    return true;
}

void NRdpSession::postDisconnect(freerdp* instance) {
    rdpContext* context = instance->context;
    NRDP(PubSub_Unsubscribe)
    (context->pubSub, "ChannelConnected", reinterpret_cast<pEventHandler>(sessionChannelConnected));
    NRDP(PubSub_Unsubscribe)
    (context->pubSub, "ChannelDisconnected", reinterpret_cast<pEventHandler>(sessionChannelDisconnected));
}

bool NRdpSession::authenticate(char**, char**, char**, bool gateway) {
    // This control never asks for credentials: what the properties gave is all there is.
    nlog(kNRdpSessionTag, this, kNLogLevelInfo, "%s credentials missing.", gateway ? "gateway" : "server");
    ending_.credentialsMissing = true;
    return false;
}

int NRdpSession::verifyCertificate(const uint8_t* pem, size_t length, const char* host, uint16_t port,
                                   uint32_t flags) {
    certificate_ = PhaseClock::now();
    NRdpCertificateInfo certificate;
    std::string hostName = host ? host : "";
    // Through a local entry point (a tunnel) the certificate is the computer's behind it: kept and
    // asked about under the computer's own name, not the entry point's address and changing port.
    const bool gateway = (flags & VERIFY_CERT_FLAG_GATEWAY) != 0;
    if (!gateway && !properties_.certificateHost.empty()) {
        hostName = nrdpUTF8(properties_.certificateHost);
        if (properties_.certificatePort != 0) port = uint16_t(properties_.certificatePort);
    }
    if (!nrdpReadCertificate(pem, length, &certificate)) {
        nlog(kNRdpSessionTag, this, kNLogLevelWarn, "server certificate not readable.");
        ending_.certificateRefused = true;
        return 0;
    }
    if (!reportedKey_) {
        reportedKey_ = true;
        NRdpEvent key = eventOf(NRdpEvent::kReceivedTSPublicKey);
        key.text = nrdpUTF16(base64Of(certificate.publicKey));
        link_->post(std::move(key));
    }
    NRdpTrustStore store(trustStorePath_);
    std::string kept;
    NRdpTrustStore::Verdict verdict = store.check(hostName, port, certificate.fingerprint, &kept);
    if (verdict == NRdpTrustStore::Verdict::kTrusted) {
        ending_.certificateAccepted = true;
        return 2;  // for this session: the store keeps it
    }

    NRdpCertificateQuestion question;
    question.host = hostName;
    question.port = port;
    question.fingerprint = certificate.fingerprint;
    question.keptFingerprint = verdict == NRdpTrustStore::Verdict::kChanged ? kept : std::string();
    question.subject = certificate.subject;
    question.issuer = certificate.issuer;
    question.namesHost = certificate.namesHost(hostName);
    question.gateway = gateway;
    nlog(kNRdpSessionTag, this, kNLogLevelInfo, "asking about the certificate of [%s:%u] (%s).",
         hostName.c_str(), unsigned(port), verdict == NRdpTrustStore::Verdict::kChanged ? "changed" : "new");
    if (!link_->ask(question)) {
        nlog(kNRdpSessionTag, this, kNLogLevelInfo, "certificate not accepted.");
        if (!link_->stopRequested()) ending_.certificateRefused = true;
        return 0;
    }
    ending_.certificateAccepted = true;
    std::string error;
    if (!store.trust(hostName, port, certificate.fingerprint, &error)) {
        NRdpEvent failure = eventOf(NRdpEvent::kStoreFailure);
        failure.text = nrdpUTF16(error);
        link_->post(std::move(failure));
    }
    return 2;
}

void NRdpSession::logonError(uint32_t data, uint32_t type) {
    nlog(kNRdpSessionTag, this, kNLogLevelInfo, "logon error [data 0x%x, type 0x%x].", data, type);
    link_->post(eventOf(NRdpEvent::kLogonError, int32_t(data)));
}

bool NRdpSession::endPaint(rdpContext* context) {
    rdpGdi* gdi = context->gdi;
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd) return TRUE;
    HGDI_WND window = gdi->primary->hdc->hwnd;
    if (window->invalid->null) return TRUE;
    std::shared_ptr<NRdpFrameBuffer> frames = link_->frameBuffer();
    if (!frames) return TRUE;
    bool tell = false;
    if (window->ninvalid > 0 && window->cinvalid) {
        for (INT32 i = 0; i < window->ninvalid; ++i) {
            const GDI_RGN& region = window->cinvalid[i];
            tell |= frames->copyFrom(gdi->primary_buffer, gdi->stride, gdi->width, gdi->height,
                                     NRdpRect{region.x, region.y, region.w, region.h});
        }
    } else {
        const GDI_RGN& region = *window->invalid;
        tell = frames->copyFrom(gdi->primary_buffer, gdi->stride, gdi->width, gdi->height,
                                NRdpRect{region.x, region.y, region.w, region.h});
    }
    window->invalid->null = TRUE;
    window->ninvalid = 0;
    if (tell) link_->framesChanged();
    if (!firstPictureLogged_) logFirstPicture();
    return TRUE;
}

void NRdpSession::logFirstPicture() {
    firstPictureLogged_ = true;
    const PhaseClock::time_point now = PhaseClock::now();
    auto since = [this](PhaseClock::time_point at) -> long long {
        if (at == PhaseClock::time_point()) return -1;  // not reached (a reconnection's picture)
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count();
    };
    nlog(kNRdpSessionTag, this, kNLogLevelInfo,
         "first picture at %lld ms (connecting at %lld, certificate at %lld, active at %lld).", since(now),
         since(connecting_), since(certificate_), since(active_));
}

bool NRdpSession::desktopResize(rdpContext* context) {
    rdpSettings* settings = context->settings;
    const uint32_t width = NRDP(freerdp_settings_get_uint32)(settings, FreeRDP_DesktopWidth);
    const uint32_t height = NRDP(freerdp_settings_get_uint32)(settings, FreeRDP_DesktopHeight);
    if (!context->gdi || !NRDP(gdi_resize)(context->gdi, width, height)) return FALSE;
    copyWholePicture(context);
    link_->post(eventOf(NRdpEvent::kRemoteDesktopSizeChange, int32_t(width), int32_t(height)));
    return TRUE;
}

void NRdpSession::copyWholePicture(rdpContext* context) {
    rdpGdi* gdi = context->gdi;
    std::shared_ptr<NRdpFrameBuffer> frames = link_->frameBuffer();
    if (!gdi || !frames) return;
    if (frames->width() != gdi->width || frames->height() != gdi->height)
        (void)frames->resize(gdi->width, gdi->height);
    (void)frames->copyFrom(gdi->primary_buffer, gdi->stride, gdi->width, gdi->height,
                           NRdpRect{0, 0, gdi->width, gdi->height});  // resize marked it changed already
    link_->framesChanged();
}

void NRdpSession::sessionInfo(uint32_t type) {
    const bool logon = type == INFO_TYPE_LOGON || type == INFO_TYPE_LOGON_LONG ||
                       type == INFO_TYPE_LOGON_PLAIN_NOTIFY || type == INFO_TYPE_LOGON_EXTENDED_INF;
    if (logon) loggedOn("the server's logon notice");
}

void NRdpSession::loggedOn(const char* how) {
    // The server's logon notice tells it first. Servers that send none (xrdp) start the session's
    // clipboard agent only for a logged-on user, whose first message tells it then.
    if (loggedIn_.exchange(true)) return;
    nlog(kNRdpSessionTag, this, kNLogLevelInfo, "logged on (%s).", how);
    link_->post(eventOf(NRdpEvent::kLoginComplete));
}

void NRdpSession::channelConnected(rdpContext* context, const char* name, void* channel) {
    if (!name || !channel) return;
    if (std::strcmp(name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
        clipboard_.attach(static_cast<CliprdrClientContext*>(channel));
    } else if (std::strcmp(name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
        if (context->gdi)
            NRDP(gdi_graphics_pipeline_init)(context->gdi, static_cast<RdpgfxClientContext*>(channel));
    } else if (std::strcmp(name, DISP_DVC_CHANNEL_NAME) == 0) {
        auto* display = static_cast<DispClientContext*>(channel);
        {
            std::lock_guard<std::mutex> hold(gNRdpDisplayCustomLock);
            display->custom = this;
        }
        display->DisplayControlCaps = sessionDisplayCaps;
        std::lock_guard<std::mutex> hold(displayLock_);
        display_ = display;
    }
}

void NRdpSession::channelDisconnected(rdpContext* context, const char* name, void* channel) {
    if (!name || !channel) return;
    if (std::strcmp(name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
        clipboard_.detach();
    } else if (std::strcmp(name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
        if (context->gdi)
            NRDP(gdi_graphics_pipeline_uninit)(context->gdi, static_cast<RdpgfxClientContext*>(channel));
    } else if (std::strcmp(name, DISP_DVC_CHANNEL_NAME) == 0) {
        link_->setDisplayChannelOpen(false);
        std::lock_guard<std::mutex> hold(displayLock_);
        display_ = nullptr;
    }
}

void NRdpSession::displayChannelReady() {
    nlog(kNRdpSessionTag, this, kNLogLevelInfo, "display channel ready.");
    link_->setDisplayChannelOpen(true);
}
