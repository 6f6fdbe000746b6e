#include "rfb/filetransfer/RFBAppleFileTransferManager.h"

#include <algorithm>
#include <atomic>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/thread/NNotificationCenter.h"
#include "rfb/RFBNetworkDest.h"

namespace {

constexpr char kRFBAppleFileTransferManagerTag[] = "AFTManager";
std::atomic<uint64_t> gNextManagerID{1};

int32_t intForKey(NDictionary* info, NString* key) {
    NNumber* number = info ? ncast<NNumber>(info->objectForKeyNoRetain(key)) : nullptr;
    return number ? number->intValue() : 0;
}

}  // namespace

RFBAppleFileTransferManager::RFBAppleFileTransferManager(RFBNetworkDest* writer, NString* serverName)
    : writer_(writer),
      serverName_(serverName ? NRef<NString>(serverName->copyString()) : NString::string()),
      managerID_(gNextManagerID.fetch_add(1)) {
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "manager created {%p}.",
         static_cast<void*>(this));
    NNotificationCenter::defaultCenter()->addObserver(
        this, &RFBAppleFileTransferManager::supervisorWantsToStopSession, kQDFTSupervisorWantsToStopSession,
        nullptr);
}

RFBAppleFileTransferManager::~RFBAppleFileTransferManager() {
    NNotificationCenter::defaultCenter()->removeObserver(this, kQDFTSupervisorWantsToStopSession, nullptr);
    cancelAllOperations();
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "manager destroyed {%p}.",
         static_cast<void*>(this));
}

void* RFBAppleFileTransferManager::cast(const char* token) {
    N_CAST_AS(RFBAppleFileTransferManager)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MRFBAppleFileTransferSessionOwner)
    return nullptr;
}

// ---- the session list ----

NRef<RFBAppleFileTransferSession> RFBAppleFileTransferManager::createSession() {
    NLockGuard guard(lock_);
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "creating session with ID %d.",
         nextSessionID_);
    NRef<RFBAppleFileTransferSession> session =
        nnew<RFBAppleFileTransferSession>(nextSessionID_, this, writer_.get());
    nextSessionID_ += 1;
    sessions_.push_back(session);
    return session;
}

NRef<RFBAppleFileTransferSession> RFBAppleFileTransferManager::sessionWithID(int32_t sessionID) {
    NLockGuard guard(lock_);
    for (const NRef<RFBAppleFileTransferSession>& session : sessions_) {
        if (session->sessionID() == sessionID) return session;
    }
    return nullptr;
}

void RFBAppleFileTransferManager::removeSession(int32_t sessionID) {
    NRef<RFBAppleFileTransferSession> leaving;  // released after the lock
    NLockGuard guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if ((*it)->sessionID() != sessionID) continue;
        nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "destroying session with ID %d.",
             sessionID);
        leaving = *it;
        sessions_.erase(it);
        return;
    }
}

uint64_t RFBAppleFileTransferManager::sessionCount() {
    NLockGuard guard(lock_);
    return sessions_.size();
}

// ---- requests ----

void RFBAppleFileTransferManager::sendFiles(NArray* localPaths, NString* serverFolder) {
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "sending files to server.");
    if (!localPaths) return;
    {
        NLockGuard guard(lock_);
        transmitters_.erase(
            std::remove_if(transmitters_.begin(), transmitters_.end(),
                           [](const NRef<RFBAppleFileTransferSession>& s) { return !s->isThreadRunning(); }),
            transmitters_.end());
    }
    for (uint64_t i = 0; i < localPaths->count(); ++i) {
        NString* path = ncast<NString>(localPaths->objectAtIndexNoRetain(i));
        if (!path || path->length() == 0) continue;
        NRef<RFBAppleFileTransferSession> session = createSession();
        postCreated(session->sessionID(), path, true);
        NResult r = session->startAsTransmitter(path, serverFolder);
        if (r.failed()) {
            session->stop();
            continue;
        }
        NLockGuard guard(lock_);
        transmitters_.push_back(session);
    }
}

void RFBAppleFileTransferManager::retrieveFiles(NArray* serverPaths, NString* localFolder) {
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "retrieving files from server.");
    if (!serverPaths || !localFolder) return;
    for (uint64_t i = 0; i < serverPaths->count(); ++i) {
        NString* path = ncast<NString>(serverPaths->objectAtIndexNoRetain(i));
        if (!path) continue;
        NRef<NString> item = localFolder->stringByAppendingPathComponent(path->lastPathComponent().get());
        NRef<RFBAppleFileTransferSession> session = createSession();
        postCreated(session->sessionID(), item.get(), false);
        if (session->startAsReceiver(localFolder, path).failed()) session->stop();
    }
}

void RFBAppleFileTransferManager::dispatchCommand(uint32_t sessionID, uint16_t command, NData* payload) {
    NRef<RFBAppleFileTransferSession> session = sessionWithID(int32_t(sessionID));
    if (!session) {
        nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "session with ID %d not found!",
             int32_t(sessionID));
        return;
    }
    // A failing message ends its session only; the connection goes on.
    (void)session->handleCommand(command, payload ? payload->bytes() : nullptr,
                                 payload ? payload->length() : 0);
}

void RFBAppleFileTransferManager::setFirstSessionReady() {
    NRef<RFBAppleFileTransferSession> first;
    {
        NLockGuard guard(lock_);
        if (!sessions_.empty()) first = sessions_.front();
    }
    if (first) first->setSendReady();
}

void RFBAppleFileTransferManager::cancelAllOperations() {
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "cancelling all operations.");
    std::vector<NRef<RFBAppleFileTransferSession>> all;
    {
        NLockGuard guard(lock_);
        all.swap(sessions_);
    }
    for (const NRef<RFBAppleFileTransferSession>& session : all) {
        NRef<NMutableDictionary> info = stateInfo(session->sessionID(), kQDFTSessionStateFailed);
        info->setObjectForKey(NNumber::numberWithUnsignedInt(0).get(), NSTR("errorCode"));
        post(info.get());
        session->detachFromManager();
        session->stop();
        nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "destroying session with ID %d.",
             session->sessionID());
    }
}

void RFBAppleFileTransferManager::waitForTransmitters() {
    std::vector<NRef<RFBAppleFileTransferSession>> all;
    {
        NLockGuard guard(lock_);
        all = transmitters_;
    }
    for (const NRef<RFBAppleFileTransferSession>& session : all) session->waitForThread();
}

// ---- notifications ----

NRef<NMutableDictionary> RFBAppleFileTransferManager::stateInfo(int32_t sessionID, int32_t state) {
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NNumber::numberWithInt(sessionID).get(), NSTR("sessionID"));
    info->setObjectForKey(NNumber::numberWithInt(state).get(), NSTR("state"));
    return info;
}

void RFBAppleFileTransferManager::post(NMutableDictionary* info) {
    NRef<NNumber> identity = NNumber::numberWithUnsignedLongLong(managerID_);
    NNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(kQDFTSessionStateNotification,
                                                                           identity.get(), info);
}

void RFBAppleFileTransferManager::postCreated(int32_t sessionID, NString* revealPath, bool transmitter) {
    NRef<NMutableDictionary> info = stateInfo(sessionID, kQDFTSessionStateCreated);
    info->setObjectForKey(revealPath, NSTR("revealPath"));
    info->setObjectForKey(revealPath->lastPathComponent().get(), NSTR("name"));
    info->setObjectForKey(serverName_.get(), NSTR("serverName"));
    info->setObjectForKey(NNumber::numberWithBool(transmitter).get(), NSTR("isTransmitter"));
    post(info.get());
}

void RFBAppleFileTransferManager::transmitterStarted(int32_t sessionID) {
    if (!sessionWithID(sessionID)) return;
    NRef<NMutableDictionary> info = stateInfo(sessionID, kQDFTSessionStateTransmitterStarted);
    post(info.get());
}

void RFBAppleFileTransferManager::transmissionSizeKnown(int32_t sessionID) {
    NRef<RFBAppleFileTransferSession> session = sessionWithID(sessionID);
    if (!session) return;
    NRef<NMutableDictionary> info = stateInfo(sessionID, kQDFTSessionStateProgress);
    info->setObjectForKey(NNumber::numberWithUnsignedLongLong(session->transmissionSize()).get(),
                          NSTR("transmissionSize"));
    info->setObjectForKey(NNumber::numberWithUnsignedLongLong(0).get(), NSTR("bytesSent"));
    post(info.get());
}

void RFBAppleFileTransferManager::progressChanged(int32_t sessionID) {
    NRef<RFBAppleFileTransferSession> session = sessionWithID(sessionID);
    if (!session) return;
    NRef<NMutableDictionary> info = stateInfo(sessionID, kQDFTSessionStateProgress);
    info->setObjectForKey(NNumber::numberWithUnsignedLongLong(session->bytesDone()).get(), NSTR("bytesSent"));
    post(info.get());
}

void RFBAppleFileTransferManager::sessionFailed(int32_t sessionID) {
    NRef<RFBAppleFileTransferSession> session = sessionWithID(sessionID);
    if (!session) return;
    NRef<NMutableDictionary> info = stateInfo(sessionID, kQDFTSessionStateFailed);
    info->setObjectForKey(NNumber::numberWithUnsignedInt(session->errorCode()).get(), NSTR("errorCode"));
    post(info.get());
    removeSession(sessionID);
}

void RFBAppleFileTransferManager::sessionFinished(int32_t sessionID) {
    NRef<RFBAppleFileTransferSession> session = sessionWithID(sessionID);
    if (!session) return;
    NRef<NMutableDictionary> info = stateInfo(sessionID, kQDFTSessionStateFinished);
    info->setObjectForKey(NNumber::numberWithUnsignedInt(session->errorCode()).get(), NSTR("errorCode"));
    NRef<NString> name = session->finalName();
    if (name && name->length() > 0) info->setObjectForKey(name.get(), NSTR("name"));
    NRef<NString> reveal = session->revealPath();
    if (reveal && reveal->length() > 0) info->setObjectForKey(reveal.get(), NSTR("revealPath"));
    post(info.get());
    removeSession(sessionID);
}

void RFBAppleFileTransferManager::supervisorWantsToStopSession(NRef<NNotification> notification) {
    NDictionary* info = notification ? ncast<NDictionary>(notification->userInfo()) : nullptr;
    NNumber* requested = info ? ncast<NNumber>(info->objectForKeyNoRetain(NSTR("managerID"))) : nullptr;
    const uint64_t managerID = requested ? requested->unsignedLongLongValue() : 0;
    const int32_t sessionID = intForKey(info, NSTR("sessionID"));
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug,
         "supervisorWantsToStopSession: managerID %lld ( out are %lld ), sessionID %d.", (long long)managerID,
         (long long)managerID_, sessionID);
    if (managerID != managerID_) return;
    NRef<RFBAppleFileTransferSession> session = sessionWithID(sessionID);
    if (!session) return;
    nlog(kRFBAppleFileTransferManagerTag, this, kNLogLevelDebug, "stopping session with ID %d.", sessionID);
    session->stop();
}
