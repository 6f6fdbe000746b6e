// The sessions per account token and the connectivity check (QDGSConnectionManager.h).
#include "gateway/QDGSConnectionManager.h"

#include "foundation/NClassFactory.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kQDGSConnectionManagerTag[] = "GSConnManager";
constexpr char kQDGSConnectivityCheckTag[] = "QDGSConnectivityCheck";

}  // namespace

void* QDGSConnManagerEntry::cast(const char* token) {
    N_CAST_AS(QDGSConnManagerEntry)
    return NObject::cast(token);
}

QDGSConnectionManager::QDGSConnectionManager()
    : entries_(NMutableDictionary::dictionary()), messages_(NMutableArray::array()) {
    auto fired = [](QDGSConnectionManager* manager, NRef<NTimer>) { manager->sweep(); };
    NRef<NTimer::Selector> selector = NSelectorBase::selectorWithFunction(
        this, static_cast<void (*)(QDGSConnectionManager*, NRef<NTimer>)>(fired));
    sweepTimer_ = NTimer::scheduledTimer(kQDGSConnectionManagerSweepInterval, selector.get(), true, nullptr);
}

QDGSConnectionManager::~QDGSConnectionManager() {
    if (sweepTimer_) sweepTimer_->invalidate();
}

void* QDGSConnectionManager::cast(const char* token) {
    N_CAST_AS(QDGSConnectionManager)
    return NObject::cast(token);
}

NRef<QDGSConnectionManager> QDGSConnectionManager::sharedManager() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<QDGSConnectionManager>(kClass) : nullptr;
}

void QDGSConnectionManager::setClock(Clock clock) {
    NLockGuard guard(lock_);
    clock_ = std::move(clock);
}

int64_t QDGSConnectionManager::now() {
    return clock_ ? clock_() : NClock::monotonicMicroseconds();
}

NRef<QDGSConnection> QDGSConnectionManager::connectionForToken(NString* token, bool* created) {
    if (created) *created = false;
    if (!token) return nullptr;
    NLockGuard guard(lock_);
    if (NRef<QDGSConnManagerEntry> entry = ncast<QDGSConnManagerEntry>(entries_->objectForKey(token))) {
        entry->addUser();
        return entry->session();
    }
    if (created) *created = true;
    NRef<QDGSConnection> session = QDGSConnection::newConnection();
    NRef<QDGSConnManagerEntry> entry = nnew<QDGSConnManagerEntry>(session.get(), now());
    entries_->setObjectForKey(entry.get(), token);
    return session;
}

void QDGSConnectionManager::releaseConnectionForToken(NString* token) {
    NLockGuard guard(lock_);
    NRef<QDGSConnManagerEntry> entry =
        token ? ncast<QDGSConnManagerEntry>(entries_->objectForKey(token)) : nullptr;
    if (!entry) {
        // The token is the account's secret: the log does not show it.
        nlog(kQDGSConnectionManagerTag, this, kNLogLevelWarn, "entry not found for token %s", kNLogRedacted);
        return;
    }
    entry->removeUser();
}

void QDGSConnectionManager::resetAll() {
    NLockGuard guard(lock_);
    NRef<NArray> entries = entries_->allValues();
    guard.unlock();
    for (uint64_t i = 0; i < entries->count(); ++i) {
        if (NRef<QDGSConnManagerEntry> entry = ncast<QDGSConnManagerEntry>(entries->objectAtIndex(i)))
            entry->session()->reset();
    }
}

void QDGSConnectionManager::addMessage(QDGSMessage* message) {
    if (!message) return;
    NLockGuard guard(lock_);
    messages_->addObject(message);
}

void QDGSConnectionManager::sweep() {
    NRef<NMutableArray> dropped = NMutableArray::array();
    NRef<NMutableArray> cancelled = NMutableArray::array();
    {
        NLockGuard guard(lock_);
        const int64_t at = now();
        NRef<NArray> tokens = entries_->allKeys();
        for (uint64_t i = 0; i < tokens->count(); ++i) {
            NRef<NObject> token = tokens->objectAtIndex(i);
            NRef<QDGSConnManagerEntry> entry =
                ncast<QDGSConnManagerEntry>(entries_->objectForKey(token.get()));
            if (!entry || entry->users() > 0 || at - entry->created() <= kQDGSConnectionManagerUnusedAge)
                continue;
            NRef<QDGSConnection> session = entry->session();
            nlog(kQDGSConnectionManagerTag, this, kNLogLevelInfo, "dropping gs conn [%p] for token %s",
                 static_cast<void*>(session.get()), kNLogRedacted);
            entries_->removeObjectForKey(token.get());
            dropped->addObject(session.get());
            NRef<NArray> messages = NArray::arrayWithArray(messages_.get());
            for (uint64_t m = 0; m < messages->count(); ++m) {
                NRef<QDGSMessage> message = ncast<QDGSMessage>(messages->objectAtIndex(m));
                if (!message || message->connection() != static_cast<MQDGSMessageSession*>(session.get()))
                    continue;
                messages_->removeObject(message.get());
                cancelled->addObject(message.get());
            }
        }
    }
    // Outside the lock: cancelling and closing call into the sessions.
    for (uint64_t m = 0; m < cancelled->count(); ++m) {
        if (NRef<QDGSMessage> message = ncast<QDGSMessage>(cancelled->objectAtIndex(m))) message->cancel();
    }
    // A dropped session is closed too, so its reconnects, pings and requests stop with it.
    for (uint64_t i = 0; i < dropped->count(); ++i) {
        if (NRef<QDGSConnection> session = ncast<QDGSConnection>(dropped->objectAtIndex(i))) session->reset();
    }
}

int64_t QDGSConnectionManager::usersForToken(NString* token) {
    NLockGuard guard(lock_);
    NRef<QDGSConnManagerEntry> entry =
        token ? ncast<QDGSConnManagerEntry>(entries_->objectForKey(token)) : nullptr;
    return entry ? entry->users() : -1;
}

uint64_t QDGSConnectionManager::entryCount() {
    NLockGuard guard(lock_);
    return entries_->count();
}

uint64_t QDGSConnectionManager::messageCount() {
    NLockGuard guard(lock_);
    return messages_->count();
}

// ---- the connectivity check ----

void* QDGSConnectivityCheck::cast(const char* token) {
    N_CAST_AS(QDGSConnectivityCheck)
    return NObject::cast(token);
}

QDGSConnectivityCheck::~QDGSConnectivityCheck() {
    if (session_) {
        session_->stateObservers().removeSelectorsForTarget(this);
        session_->reset();
    }
    listeners_.removeAll();
}

NResult QDGSConnectivityCheck::start(NURL* url, NString* productId, NString* productCode,
                                     NString* productVersion, int32_t mode,
                                     NDictionary* extraRegisterParameters, NString* deviceUID,
                                     NString* deviceUIDSoftware) {
    if (session_) {
        session_->stateObservers().removeSelectorsForTarget(this);
        session_->reset();
    }
    session_ = QDGSConnection::newConnection();
    return session_->setServerURL(url, productId, productCode, productVersion, mode, extraRegisterParameters,
                                  deviceUID, deviceUIDSoftware);
}

void QDGSConnectivityCheck::retry() {
    NRef<QDGSConnectivityCheck> keep(this);
    if (!session_ || !session_->primaryURL()) {
        // Nothing to send "register" to: the check settles at once.
        nlog(kQDGSConnectivityCheckTag, this, kNLogLevelWarn, "no gateway address to check.");
        listeners_.perform(kQDGSNoConnection);
        return;
    }
    NRef<QDGSConnection> session = session_;
    // Listening first: a state the start settles in at once is heard too (`Connecting` is ignored).
    session->stateObservers().addMethod(this, &QDGSConnectivityCheck::connectionStateChanged);
    session->reconnectIfIdle();
}

void QDGSConnectivityCheck::connectionStateChanged(NRef<QDGSConnection> session) {
    NRef<QDGSConnectivityCheck> keep(this);
    const int32_t state = session->connectionState();
    if (state == kQDGSConnecting) return;
    session->reset();
    listeners_.perform(state);
}
