#include "connection/QDRemoteConnection.h"

#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorInterfaces.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeymap.h"
#include "net/NSocket.h"
#include "net/NSocketStream.h"
#include "renderer_api/MQDPRenderer.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
// Streams wrapped deeper than this are not searched for their socket.
constexpr int kMaxStreamDepth = 32;

}  // namespace

NRef<QDRemoteConnection> QDRemoteConnection::connectionWithSettings(QDRemoteConnectionInitArgs* args,
                                                                    NClassFactory* factory) {
    if (!args) return nullptr;
    NRef<NClassFactory> classes = factory ? NRef<NClassFactory>(factory) : NClassFactory::shared();
    const int32_t count = classes->implementationCount(QDRemoteConnection::kClass);
    for (int32_t index = 0; index < count; ++index) {
        NRef<NObject> made = classes->createObject(QDRemoteConnection::kClass, index);
        NRef<QDRemoteConnection> connection(ncast<QDRemoteConnection>(made.get()));
        if (!connection || !connection->acceptsSettings(args->settings.get())) continue;
        connection->classFactory_ = classes;
        if (connection->initWithArgs(args).failed()) return nullptr;
        return connection;
    }
    return nullptr;
}

QDRemoteConnection::QDRemoteConnection()
    : requestedModifiers_(NMutableArray::array()), remoteModifiers_(NMutableArray::array()) {
    lastInputTime_ = NClock::monotonicMicroseconds();
}

QDRemoteConnection::~QDRemoteConnection() = default;

void* QDRemoteConnection::cast(const char* token) {
    N_CAST_AS(QDRemoteConnection)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDRemoteConnectionInfo)
    return nullptr;
}

NResult QDRemoteConnection::initWithArgs(QDRemoteConnectionInitArgs* args) {
    if (!args) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    options_ = args->options;
    settings_ = RFBServerSettings::settingsCopy(args->settings.get());
    sharedCredential_ = args->sharedCredential;
    sshTunnel_ = args->sshServer;
    rdGateway_ = args->rdGateway;
    hostMap_ = args->configuration;
    spare_ = args->spare;
    NRef<NClassFactory> classes = classFactory_ ? classFactory_ : NClassFactory::shared();
    connector_ =
        QDRemoteConnector::create(settings_.get(), sshTunnel_.get(), hostMap_.get(), options_, classes.get());
    reportService_ = nullptr;
    if ((options_ & kQDConnectionOptionNoConnectionReports) == 0 && settings_) {
        NRef<NObject> type = settings_->objectForKey(kRFBKeyConnectionType);
        if (!nisEqualObjects(type.get(), kQDConnectionTypeQDP)) {
            reportService_ = classes->createObject(kNClassFactoryName, kQDConnInfoGSName);
        }
    }
    autoCloseTimeout_ = static_cast<int64_t>(args->viewerAutoCloseTime) * kMicrosecondsPerSecond;
    return NResultOK;
}

void QDRemoteConnection::removeAllObservers() {
    NLockGuard guard(lock_);
    callbacks_.error.removeAll();
    callbacks_.initFinished.removeAll();
    callbacks_.fetchProgress.removeAll();
    callbacks_.validated.removeAll();
    callbacks_.sizeChanged.removeAll();
    callbacks_.cursorMoved.removeAll();
    callbacks_.cursorImage.removeAll();
    callbacks_.cursorVisible.removeAll();
    callbacks_.settingsChanged.removeAll();
    callbacks_.bell.removeAll();
    callbacks_.reconnectStarted.removeAll();
    callbacks_.reconnectFinished.removeAll();
}

bool QDRemoteConnection::hasActiveFileTransfers() {
    NLockGuard guard(lock_);
    return false;
}

NResult QDRemoteConnection::sendPointerMove(int32_t buttons, int32_t x, int32_t y) {
    return sendPointerEvent(buttons, x, y, true);
}

void QDRemoteConnection::renewConnector() {
    NLockGuard guard(lock_);
    NRef<NClassFactory> classes = classFactory_ ? classFactory_ : NClassFactory::shared();
    connector_ =
        QDRemoteConnector::create(settings_.get(), sshTunnel_.get(), hostMap_.get(), options_, classes.get());
}

void QDRemoteConnection::setRenderer(MQDPRenderer* renderer) {
    NLockGuard guard(lock_);
    renderer_ = NRef<MQDPRenderer>(renderer);
}

NRef<MQDPRenderer> QDRemoteConnection::renderer() {
    NLockGuard guard(lock_);
    return renderer_;
}

NRef<NString> QDRemoteConnection::connectionTitle() {
    NLockGuard guard(lock_);
    return title_;
}

NPoint QDRemoteConnection::pointerPosition() {
    NLockGuard guard(lock_);
    return pointer_;
}

NPoint QDRemoteConnection::secondaryPosition() {
    NLockGuard guard(lock_);
    return secondary_;
}

NRef<NObject> QDRemoteConnection::cursorImage() {
    NLockGuard guard(lock_);
    return cursorImage_;
}

NIntPoint QDRemoteConnection::cursorHotspot() {
    NLockGuard guard(lock_);
    return cursorHotspot_;
}

double QDRemoteConnection::cursorScale() {
    NLockGuard guard(lock_);
    return cursorScale_;
}

NPoint QDRemoteConnection::cursorPosition() {
    return pointerPosition();
}

void QDRemoteConnection::reportCursorImage(NObject* image, int32_t hotX, int32_t hotY, double scale) {
    {
        NLockGuard guard(lock_);
        cursorImage_ = NRef<NObject>(image);
        cursorHotspot_ = NIntPoint{hotX, hotY};
        cursorScale_ = scale;
    }
    callbacks_.cursorImage.perform(Ref(this), NRef<NObject>(image), hotX, hotY, scale);
}

NRef<NDictionary> QDRemoteConnection::connectionStatistics() {
    return nullptr;
}

bool QDRemoteConnection::isClipboardEnabled() {
    return (options() & kQDConnectionOptionClipboard) != 0;
}

bool QDRemoteConnection::isDragAndDropEnabled() {
    return (options() & kQDConnectionOptionDragAndDrop) != 0;
}

bool QDRemoteConnection::isFileTransferEnabled() {
    return (options() & kQDConnectionOptionFileTransfer) != 0;
}

bool QDRemoteConnection::isClipboardAutosyncEnabled() {
    return (options() & kQDConnectionOptionNoClipboardAutosync) == 0;
}

bool QDRemoteConnection::isSleepNotificationEnabled() {
    return (options() & kQDConnectionOptionNoSleepNotifications) == 0;
}

uint32_t QDRemoteConnection::options() {
    NLockGuard guard(lock_);
    return options_;
}

double QDRemoteConnection::serverScale() {
    NLockGuard guard(lock_);
    return serverScale_;
}

int64_t QDRemoteConnection::autoCloseTimeout() {
    NLockGuard guard(lock_);
    return autoCloseTimeout_;
}

int64_t QDRemoteConnection::lastInputTime() {
    NLockGuard guard(lock_);
    return lastInputTime_;
}

NRef<NString> QDRemoteConnection::transportName() {
    NRef<QDRemoteConnector> path = connector();
    NRef<NObject> dataPath = path ? path->dataPath() : nullptr;
    MQDHyperConnectionInfo* info = ncast<MQDHyperConnectionInfo>(dataPath.get());
    if (!info) return nullptr;
    switch (info->mode()) {
        case kQDHyperModeTCP:
            return NRef<NString>(NSTR("TCP"));
        case kQDHyperModeUDP:
            return NRef<NString>(NSTR("UDP"));
        case kQDHyperModeRelay:
            return NRef<NString>(NSTR("Relay"));
        default:
            return nullptr;
    }
}

NRef<NSocket> QDRemoteConnection::socketOfStream(NInputStream* stream) {
    return NSocketInputStream::socketOfStream(stream);
}

NRef<NSocketInputStream> QDRemoteConnection::socketInputStreamOf(NInputStream* stream) {
    NRef<NInputStream> current(stream);
    // Each step goes one wrapper down; a chain of wrappers ends, but guard against a loop.
    for (int depth = 0; current && depth < kMaxStreamDepth; ++depth) {
        if (NSocketInputStream* socketStream = ncast<NSocketInputStream>(current.get())) {
            return NRef<NSocketInputStream>(socketStream);
        }
        MSubstreamInfo* wrapper = ncast<MSubstreamInfo>(current.get());
        if (!wrapper) return nullptr;
        NRef<NStream> inner = wrapper->substream();
        current = NRef<NInputStream>(ncast<NInputStream>(inner.get()));
    }
    return nullptr;
}

NRef<QDRemoteConnector> QDRemoteConnection::connector() {
    NLockGuard guard(lock_);
    return connector_;
}

void QDRemoteConnection::replaceSettings(RFBServerSettings* settings) {
    settings_ = settings ? RFBServerSettings::settingsCopy(settings) : nullptr;
}

NRef<RFBServerSettings> QDRemoteConnection::settings() {
    NLockGuard guard(lock_);
    return settings_;
}

NRef<QDCommonCredential> QDRemoteConnection::sharedCredential() {
    NLockGuard guard(lock_);
    return sharedCredential_;
}

NRef<SSHServerSettings> QDRemoteConnection::sshTunnelSettings() {
    NLockGuard guard(lock_);
    return sshTunnel_;
}

NRef<RDGServerSettings> QDRemoteConnection::rdGatewaySettings() {
    NLockGuard guard(lock_);
    return rdGateway_;
}

NRef<NObject> QDRemoteConnection::reportService() {
    NLockGuard guard(lock_);
    return reportService_;
}
