// The connection reports (QDConnInfoGSImpl.h).
#include "gateway/QDConnInfoGSImpl.h"

#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr char kQDConnInfoGSImplTag[] = "QDConnInfoGS";

NRef<NString> connInfoReportType(NObject* connectionType, uint32_t options) {
    if (nisEqualObjects(connectionType, kQDConnectionTypeVNC)) return NString::stringWithUTF8String("vnc");
    if (nisEqualObjects(connectionType, kQDConnectionTypeRDP)) return NString::stringWithUTF8String("rdp");
    if (nisEqualObjects(connectionType, kQDConnectionTypeQDP))
        return NString::stringWithUTF8String((options & kQDConnectionOptionFileTransferOnly) ? "qdp_ft"
                                                                                             : "qdp");
    return nullptr;
}

}  // namespace

QDConnInfoGSImpl::~QDConnInfoGSImpl() {
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelDebug, "dtor");
}

void* QDConnInfoGSImpl::cast(const char* token) {
    N_CAST_AS(QDConnInfoGSImpl)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDConnInfoGS)
    return nullptr;
}

void QDConnInfoGSImpl::setConnection(QDGSConnection* session) {
    NLockGuard guard(lock_);
    configuredSession_ = NRef<QDGSConnection>(session);
}

void QDConnInfoGSImpl::setRunLoop(NRunLoop* runLoop) {
    NLockGuard guard(lock_);
    runLoop_ = NRef<NRunLoop>(runLoop);
}

void QDConnInfoGSImpl::setClock(Clock clock) {
    NLockGuard guard(lock_);
    clock_ = std::move(clock);
}

int64_t QDConnInfoGSImpl::now() {
    return clock_ ? clock_() : NClock::monotonicMicroseconds();
}

NRef<QDGSConnection> QDConnInfoGSImpl::session() {
    return configuredSession_ ? configuredSession_ : QDGSConnection::sharedConnection();
}

void QDConnInfoGSImpl::post(NVoidSelector* step) {
    NRef<NRunLoop> loop;
    {
        NLockGuard guard(lock_);
        loop = runLoop_;
    }
    NRunLoop::performSelector(step, loop.get(), false);
}

// ---- the operations (any thread) ----

void QDConnInfoGSImpl::connectionStarted(RFBServerSettings* settings, uint32_t options, NDictionary* info,
                                         NString*) {
    {
        NLockGuard guard(lock_);
        lastActivity_ = now();
    }
    if (!settings) return;
    // The settings belong to the calling session's thread: what the report needs is read here.
    NRef<NMutableDictionary> values = NMutableDictionary::dictionary();
    NRef<NObject> kind = settings->objectForKey(kRFBKeyAgentUseAgentKind);
    if (nisEqualObjects(kind.get(), kRFBAgentUseCloud)) {
        if (NRef<NObject> uid = settings->objectForKey(kRFBKeyAgentMachineUID))
            values->setObjectForKey(uid.get(), NSTR("target_machine_uid"));
    } else if (NRef<NObject> address = settings->objectForKey(kRFBKeyAddress)) {
        values->setObjectForKey(address.get(), NSTR("target_addr"));
    }
    NRef<NObject> connectionType = settings->objectForKey(kRFBKeyConnectionType);
    if (NRef<NString> type = connInfoReportType(connectionType.get(), options))
        values->setObjectForKey(type.get(), NSTR("type"));
    values->setObjectForKey(NNumber::numberWithLongLong(settings->port()).get(), NSTR("target_port"));

    NRef<NSelectorOf<NRef<NDictionary>, NRef<NDictionary>>> step =
        NSelectorBase::selectorWithMethod(this, &QDConnInfoGSImpl::sendStartReport);
    NRef<NVoidSelector> call = step->bindArguments(NRef<NDictionary>(values.get()), NRef<NDictionary>(info));
    post(call.get());
}

void QDConnInfoGSImpl::connectionOngoing() {
    {
        NLockGuard guard(lock_);
        if (!token_) return;
        const int64_t at = now();
        if (at - lastActivity_ <= kQDConnInfoOngoingInterval) return;
        lastActivity_ = at;
    }
    NRef<NVoidSelector> step = NSelectorBase::selectorWithMethod(this, &QDConnInfoGSImpl::sendOngoingReport);
    post(step.get());
}

void QDConnInfoGSImpl::connectionFinished(const QDConnInfoSummary&) {
    {
        NLockGuard guard(lock_);
        if (!keepAlive_) {
            keepAlive_ = true;
            // The session that owns the reporter may go now; the factory holds it for its last report.
            if (NRef<NClassFactory> factory = NClassFactory::shared())
                factory->releaseAfterDelay(static_cast<NObject*>(this), kQDConnInfoKeepAliveSeconds);
        }
    }
    NRef<NVoidSelector> step = NSelectorBase::selectorWithMethod(this, &QDConnInfoGSImpl::sendFinishReport);
    post(step.get());
}

// ---- the reports (the session's loop) ----

void QDConnInfoGSImpl::sendStartReport(NRef<NDictionary> values, NRef<NDictionary> info) {
    NLockGuard guard(lock_);
    NRef<QDGSConnection> gateway = session();
    if (!gateway || !gateway->email()) return;  // nobody signed in: nothing is reported
    session_ = gateway;
    token_ = NGUID::createRandom()->UUIDString();
    info_ = info;
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionaryWithDictionary(values.get());
    parameters->setObjectForKey(token_.get(), NSTR("token"));
    if (info_) parameters->setObjectForKey(info_.get(), NSTR("info"));
    if (reconnectToken_) parameters->setObjectForKey(reconnectToken_.get(), NSTR("reconnect_token"));
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo,
         reconnectToken_ ? "sending connection_started (reconnect)" : "sending connection_started (initial)");
    NRef<NDictionary> shown = QDGSMessage::redactedCopy(parameters.get());
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo, "%N", shown.get());
    parameters_ = parameters;
    NRef<QDGSMessage> message = gateway->newMessage(NSTR("connection_started"), parameters.get(), false);
    enqueue(message.get(), true);
}

void QDConnInfoGSImpl::sendOngoingReport() {
    NLockGuard guard(lock_);
    if (!session_ || !session_->email() || !parameters_) return;
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo, "sending %s", "connection_ongoing");
    NRef<QDGSMessage> message = session_->newMessage(NSTR("connection_ongoing"), parameters_.get(), false);
    enqueue(message.get(), false);
}

void QDConnInfoGSImpl::sendFinishReport() {
    NLockGuard guard(lock_);
    if (session_ && session_->email() && token_) {
        nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo, "sending connection_finished");
        NRef<NDictionary> parameters = NDictionary::dictionaryWithObjectsAndKeys(token_.get(), NSTR("token"));
        NRef<QDGSMessage> message =
            session_->newMessage(NSTR("connection_finished"), parameters.get(), false);
        enqueue(message.get(), false);
    } else {
        // No report will complete: the hold for it goes now.
        dropKeepAlive();
    }
    if (token_) reconnectToken_ = token_;
    token_ = nullptr;
    parameters_ = nullptr;
}

void QDConnInfoGSImpl::enqueue(QDGSMessage* message, bool started) {
    if (started)
        message->finishListeners().addMethod(this, &QDConnInfoGSImpl::startedDidFinish);
    else
        message->finishListeners().addMethod(this, &QDConnInfoGSImpl::reportDidFinish);
    message->failureListeners().addMethod(this, &QDConnInfoGSImpl::reportDidFail);
    queue_->addObject(message);
    pump();
}

void QDConnInfoGSImpl::pump() {
    if (busy_ || queue_->count() == 0) return;
    busy_ = true;
    inFlightHold_ = NRef<QDConnInfoGSImpl>(this);
    NRef<QDGSMessage> first = ncast<QDGSMessage>(queue_->objectAtIndex(0));
    first->send();
}

void QDConnInfoGSImpl::completed(QDGSMessage* message) {
    NRef<QDConnInfoGSImpl> keep(this);
    queue_->removeObject(message);
    busy_ = false;
    NRef<QDConnInfoGSImpl> hold = std::move(inFlightHold_);
    pump();
}

void QDConnInfoGSImpl::dropKeepAlive() {
    if (!keepAlive_) return;
    keepAlive_ = false;
    if (NRef<NClassFactory> factory = NClassFactory::shared())
        factory->cancelDelayedRelease(static_cast<NObject*>(this));
}

void QDConnInfoGSImpl::startedDidFinish(NRef<QDGSMessage> message, NRef<NDictionary>) {
    NRef<QDConnInfoGSImpl> keep(this);
    NLockGuard guard(lock_);
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo, "conn %N finished", message->name().get());
    if (token_) reconnectToken_ = token_;
    completed(message.get());
}

void QDConnInfoGSImpl::reportDidFinish(NRef<QDGSMessage> message, NRef<NDictionary> reply) {
    NRef<QDConnInfoGSImpl> keep(this);
    NLockGuard guard(lock_);
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo, "conn info msg %N finished", message->name().get());
    NRef<NObject> ticket = reply ? reply->objectForKey(NSTR("ticket")) : nullptr;
    if (ticket && parameters_) {
        nlog(kQDConnInfoGSImplTag, this, kNLogLevelInfo, "ticket updated");
        parameters_->setObjectForKey(ticket.get(), NSTR("ticket"));
    }
    dropKeepAlive();
    completed(message.get());
}

void QDConnInfoGSImpl::reportDidFail(NRef<QDGSMessage> message, int32_t status) {
    NRef<QDConnInfoGSImpl> keep(this);
    NLockGuard guard(lock_);
    nlog(kQDConnInfoGSImplTag, this, kNLogLevelWarn, "conn info msg %N failed [%d]", message->name().get(),
         status);
    dropKeepAlive();
    completed(message.get());
}

// ---- inspection ----

NRef<NString> QDConnInfoGSImpl::token() {
    NLockGuard guard(lock_);
    return token_;
}

NRef<NString> QDConnInfoGSImpl::reconnectToken() {
    NLockGuard guard(lock_);
    return reconnectToken_;
}

NRef<NDictionary> QDConnInfoGSImpl::parameters() {
    NLockGuard guard(lock_);
    return parameters_ ? NDictionary::dictionaryWithDictionary(parameters_.get()) : nullptr;
}

uint64_t QDConnInfoGSImpl::queuedCount() {
    NLockGuard guard(lock_);
    return queue_->count();
}

bool QDConnInfoGSImpl::isBusy() {
    NLockGuard guard(lock_);
    return busy_;
}

bool QDConnInfoGSImpl::isKeptAlive() {
    NLockGuard guard(lock_);
    return keepAlive_;
}
