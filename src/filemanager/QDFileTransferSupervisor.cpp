// The record of the Apple file transfers (QDFileTransferSupervisor.h).
#include "filemanager/QDFileTransferSupervisor.h"

#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/thread/NNotificationCenter.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"

namespace {

constexpr char kQDFileTransferSupervisorTag[] = "FTSupervisor";

NNumber* supervisorNumber(NDictionary* record, NString* key) {
    return record ? ncast<NNumber>(record->objectForKeyNoRetain(key)) : nullptr;
}

}  // namespace

NRef<QDFileTransferSupervisor> QDFileTransferSupervisor::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<QDFileTransferSupervisor>(QDFileTransferSupervisor::kClass);
}

QDFileTransferSupervisor::QDFileTransferSupervisor() : sessions_(NMutableArray::array()) {
    nlog(kQDFileTransferSupervisorTag, this, kNLogLevelDebug, "init.");
}

QDFileTransferSupervisor::~QDFileTransferSupervisor() = default;

void* QDFileTransferSupervisor::cast(const char* token) {
    N_CAST_AS(QDFileTransferSupervisor)
    return NObject::cast(token);
}

void QDFileTransferSupervisor::start() {}

bool QDFileTransferSupervisor::revealAndReport(int index) {
    revealPathAtIndex(index);
    return false;
}

bool QDFileTransferSupervisor::sessionStateChanged(NDictionary* userInfo, int64_t managerID) {
    NNumber* sessionNumber = supervisorNumber(userInfo, kQDFTKeySessionID);
    NNumber* stateNumber = supervisorNumber(userInfo, kQDFTKeyState);
    if (!sessionNumber || !stateNumber) {
        nlog(kQDFileTransferSupervisorTag, this, kNLogLevelDebug, "report without session or state dropped.");
        return false;
    }
    const int64_t sessionID = sessionNumber->longLongValue();
    const int32_t newState = stateNumber->intValue();
    bool matched = false;
    const uint64_t count = sessions_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* record = ncast<NDictionary>(sessions_->objectAtIndexNoRetain(i));
        NNumber* manager = supervisorNumber(record, kQDFTKeyManagerID);
        NNumber* session = supervisorNumber(record, kQDFTKeySessionID);
        if (!manager || !session || manager->longLongValue() != managerID ||
            session->longLongValue() != sessionID)
            continue;
        matched = true;
        NNumber* stored = supervisorNumber(record, kQDFTKeyState);
        // A late report (progress queued behind the final report) never moves a record back.
        if (stored && newState < stored->intValue()) break;
        NMutableDictionary* mutableRecord = ncast<NMutableDictionary>(record);
        NRef<NMutableArray> keys = userInfo->allKeys();
        for (uint64_t k = 0; mutableRecord && keys && k < keys->count(); ++k) {
            NObject* key = keys->objectAtIndexNoRetain(k);
            // The manager's identity is the record's own; a report cannot move it to another manager.
            if (NString* name = ncast<NString>(key); name && name->isEqual(kQDFTKeyManagerID)) continue;
            mutableRecord->setObjectForKey(userInfo->objectForKeyNoRetain(key), key);
        }
    }
    if (matched) return false;
    nlog(kQDFileTransferSupervisorTag, this, kNLogLevelDebug, "new session: manager %lld, sessionID %lld.",
         (long long)managerID, (long long)sessionID);
    NRef<NMutableDictionary> record = NMutableDictionary::dictionaryWithDictionary(userInfo);
    record->setObjectForKey(NNumber::numberWithLongLong(managerID).get(), kQDFTKeyManagerID);
    sessions_->addObject(record.get());
    return true;
}

int QDFileTransferSupervisor::sessionCount() {
    return sessions_ ? int(sessions_->count()) : 0;
}

NRef<NMutableArray> QDFileTransferSupervisor::sessionsArray() {
    return sessions_;
}

bool QDFileTransferSupervisor::isValidIndex(int index) {
    if (index >= 0 && index < sessionCount()) return true;
    nlog(kQDFileTransferSupervisorTag, this, kNLogLevelDebug, "invalid index %d.", index);
    return false;
}

NMutableDictionary* QDFileTransferSupervisor::recordAtIndex(int index) {
    if (index < 0 || index >= sessionCount()) return nullptr;
    return ncast<NMutableDictionary>(sessions_->objectAtIndexNoRetain(uint64_t(index)));
}

NRef<NString> QDFileTransferSupervisor::pathAtIndex(int index) {
    if (!isValidIndex(index)) return nullptr;
    NMutableDictionary* record = recordAtIndex(index);
    return record ? NRef<NString>(ncast<NString>(record->objectForKeyNoRetain(kQDFTKeyRevealPath))) : nullptr;
}

int QDFileTransferSupervisor::indexOfSession(int64_t managerID, int64_t sessionID) {
    const int count = sessionCount();
    for (int i = 0; i < count; ++i) {
        NMutableDictionary* record = recordAtIndex(i);
        NNumber* manager = supervisorNumber(record, kQDFTKeyManagerID);
        NNumber* session = supervisorNumber(record, kQDFTKeySessionID);
        if (manager && session && manager->longLongValue() == managerID &&
            session->longLongValue() == sessionID)
            return i;
    }
    return -1;
}

void QDFileTransferSupervisor::stopSessionAtIndex(int index) {
    nlogAction(kQDFileTransferSupervisorTag, this, "stop.");
    if (!isValidIndex(index)) return;
    NRef<NMutableDictionary> record(recordAtIndex(index));
    if (!record) return;
    NNotificationCenter::defaultCenter()->postNotificationName(kQDFTSupervisorWantsToStopSession, this,
                                                               record.get());
}

void QDFileTransferSupervisor::clearFinished() {
    nlogAction(kQDFileTransferSupervisorTag, this, "clear.");
    std::vector<uint64_t> finished;
    const uint64_t count = sessions_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NNumber* state =
            supervisorNumber(ncast<NDictionary>(sessions_->objectAtIndexNoRetain(i)), kQDFTKeyState);
        const int32_t value = state ? state->intValue() : 0;
        if (value == kQDFTSessionStateFailed || value == kQDFTSessionStateFinished) finished.push_back(i);
    }
    // From the last: an earlier index stays where it was.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) sessions_->removeObjectAtIndex(*it);
}
