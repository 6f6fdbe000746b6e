// The controller's authentication queue: requests of the observed connections shown one at a time in
// the window's dialog, and the dialog's answers, given to the shown request or to every waiting
// request of the same kind. Secrets of the answers go to the connections and are never logged.
#include "foundation/containers/NNumber.h"
#include "multiviewer/QDMultiViewerController.h"
#include "multiviewer/QDMultiViewerControllerInternal.h"

namespace {

bool qdmvOffersType(NDictionary* record, int32_t type) {
    NRef<NArray> offered = record->arrayForKey(kQDMVRequestAvailableTypes);
    for (uint64_t i = 0; offered && i < offered->count(); ++i) {
        NNumber* number = ncast<NNumber>(offered->objectAtIndexNoRetain(i));
        if (number && number->intValue() == type) return true;
    }
    return false;
}

}  // namespace

int32_t QDMultiViewerController::recordIndex(NDictionary* record) {
    return record ? record->intForKey(kQDMVRequestIndex) : -1;
}

NRef<QDMultiViewerConnection> QDMultiViewerController::recordConnection(NDictionary* record) {
    NRef<NObject> connection = record ? record->objectForKey(kQDMVRequestConnection) : nullptr;
    return NRef<QDMultiViewerConnection>(ncast<QDMultiViewerConnection>(connection.get()));
}

void QDMultiViewerController::refreshQueueButtons() {
    if (window_) window_->setAuthQueueButtonsVisible(pendingRequests_ && pendingRequests_->count() > 1);
}

NRef<NArray> QDMultiViewerController::recipientsOfShownRequest() {
    NRef<NMutableArray> recipients = NMutableArray::array();
    if (currentRequestIndex_ == -1 || pendingRequests_->count() == 0) return recipients;
    NDictionary* shown = ncast<NDictionary>(pendingRequests_->objectAtIndexNoRetain(0));
    const int32_t type = shown->intForKey(kQDMVRequestType);
    for (uint64_t i = 0; i < pendingRequests_->count(); ++i) {
        NDictionary* record = ncast<NDictionary>(pendingRequests_->objectAtIndexNoRetain(i));
        if (record->intForKey(kQDMVRequestType) != type) continue;
        // A QDP session choice is never given to another computer.
        if (type == kQDMVRequestQDPSessionSelect && i != 0) continue;
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(NNumber::numberWithInt(recordIndex(record)).get(), kQDMVRequestIndex);
        entry->setObjectForKey(record->objectForKey(kQDMVRequestName).get(), kQDMVRequestName);
        NRef<NArray> offered = record->arrayForKey(kQDMVRequestAvailableTypes);
        if (offered) entry->setObjectForKey(offered.get(), kQDMVRequestAvailableTypes);
        recipients->addObject(entry.get());
    }
    return recipients;
}

void QDMultiViewerController::updateShownRecipients() {
    if (currentRequestIndex_ == -1 || pendingRequests_->count() == 0) return;
    NRef<NArray> recipients = recipientsOfShownRequest();
    NMutableDictionary* shown = ncast<NMutableDictionary>(pendingRequests_->objectAtIndexNoRetain(0));
    shown->setObjectForKey(recipients.get(), kQDMVRequestRecipients);
    if (window_) window_->updateRequestRecipients(recipients.get());
}

void QDMultiViewerController::addPendingRequest(NMutableDictionary* record) {
    qdmvLog(this, "adding pending request.");
    if (!record) return;
    pendingRequests_->addObject(record);
    const bool wasShown = currentRequestIndex_ != -1;
    processPendingRequests();
    // A request of the shown kind joins those an all-at-once answer reaches.
    if (wasShown) {
        NDictionary* shown = ncast<NDictionary>(pendingRequests_->objectAtIndexNoRetain(0));
        if (shown->intForKey(kQDMVRequestType) == record->intForKey(kQDMVRequestType))
            updateShownRecipients();
    }
    refreshQueueButtons();
}

void QDMultiViewerController::processPendingRequests() {
    if (currentRequestIndex_ != -1) return;
    qdmvLog(this, "processing pending requests, count: %d.", int32_t(pendingRequests_->count()));
    if (pendingRequests_->count() == 0) return;
    NMutableDictionary* record = ncast<NMutableDictionary>(pendingRequests_->objectAtIndexNoRetain(0));
    const int32_t index = recordIndex(record);
    const int32_t type = record->intForKey(kQDMVRequestType);
    currentRequestIndex_ = index;
    qdmvLog(this, "processing request for index: %d.", index);
    record->setObjectForKey(NNumber::numberWithBool(useTheseCredentials_).get(),
                            kQDMVRequestUseTheseCredentials);
    record->setObjectForKey(recipientsOfShownRequest().get(), kQDMVRequestRecipients);
    if (window_) {
        switch (type) {
            case kQDMVRequestSecurityType:
                window_->requestSecurityType(record);
                break;
            case kQDMVRequestSessionSelect:
                window_->requestSessionSelect(record);
                break;
            case kQDMVRequestSSHKeyPassphrase:
                window_->requestSSHKeyPassphrase(record);
                break;
            case kQDMVRequestSSHPassword:
                window_->requestSSHPassword(record);
                break;
            case kQDMVRequestQDPAuthType:
                window_->requestQDPAuthType(record);
                break;
            case kQDMVRequestQDPSessionSelect:
                window_->requestQDPSessionSelect(record);
                break;
            default:
                break;  // the controller makes no other type
        }
    }
    refreshQueueButtons();
}

void QDMultiViewerController::finishCurrentRequest() {
    if (currentRequestIndex_ == -1) return;
    qdmvLog(this, "finalizing pending request for index: %d.", currentRequestIndex_);
    currentRequestIndex_ = -1;
    if (pendingRequests_->count() != 0) pendingRequests_->removeObjectAtIndex(0);
    processPendingRequests();
    refreshQueueButtons();
}

void QDMultiViewerController::finishRequests(NArray* records) {
    qdmvLog(this, "finalizing pending requests.");
    for (uint64_t i = 0; records && i < records->count(); ++i) {
        NObject* record = records->objectAtIndexNoRetain(i);
        const int32_t index = recordIndex(ncast<NDictionary>(record));
        qdmvLog(this, "finalizing request for connection with index: %d.", index);
        if (currentRequestIndex_ == index) currentRequestIndex_ = -1;
        // By identity: two requests never share a record object.
        for (uint64_t j = pendingRequests_->count(); j-- > 0;)
            if (pendingRequests_->objectAtIndexNoRetain(j) == record)
                pendingRequests_->removeObjectAtIndex(j);
    }
    processPendingRequests();
    refreshQueueButtons();
}

void QDMultiViewerController::finishAllRequests() {
    qdmvLog(this, "finalizing all pending requests.");
    currentRequestIndex_ = -1;
    pendingRequests_->removeAllObjects();
    if (window_) window_->setAuthQueueButtonsVisible(false);
}

void QDMultiViewerController::deferCurrentRequest() {
    if (currentRequestIndex_ == -1) return;
    qdmvLog(this, "deferring pending request for index: %d.", currentRequestIndex_);
    currentRequestIndex_ = -1;
    if (pendingRequests_->count() != 0) {
        NRef<NObject> head = pendingRequests_->objectAtIndex(0);
        pendingRequests_->removeObjectAtIndex(0);
        pendingRequests_->addObject(head.get());
    }
    processPendingRequests();
    refreshQueueButtons();
}

void QDMultiViewerController::renumberRequests() {
    for (uint64_t i = 0; i < pendingRequests_->count(); ++i) {
        NMutableDictionary* record = ncast<NMutableDictionary>(pendingRequests_->objectAtIndexNoRetain(i));
        NRef<QDMultiViewerConnection> connection = recordConnection(record);
        record->setObjectForKey(NNumber::numberWithInt(indexOfConnection(connection.get())).get(),
                                kQDMVRequestIndex);
    }
    if (currentRequestIndex_ != -1 && pendingRequests_->count() != 0)
        currentRequestIndex_ = recordIndex(ncast<NDictionary>(pendingRequests_->objectAtIndexNoRetain(0)));
}

void QDMultiViewerController::purgeRequestsOfConnection(QDMultiViewerConnection* connection) {
    bool shownRemoved = false;
    bool removed = false;
    for (uint64_t j = pendingRequests_->count(); j-- > 0;) {
        NDictionary* record = ncast<NDictionary>(pendingRequests_->objectAtIndexNoRetain(j));
        if (recordConnection(record).get() != connection) continue;
        if (j == 0 && currentRequestIndex_ != -1) shownRemoved = true;
        pendingRequests_->removeObjectAtIndex(j);
        removed = true;
    }
    renumberRequests();
    if (!removed) return;
    if (shownRemoved) {
        currentRequestIndex_ = -1;
        if (pendingRequests_->count() == 0) {
            if (window_) window_->hideRequest();
        } else {
            processPendingRequests();
        }
    } else if (currentRequestIndex_ != -1) {
        updateShownRecipients();
    }
    refreshQueueButtons();
}

// ---- answers ----

void QDMultiViewerController::cancelItem(int32_t index) {
    showItemStatus(index, qdmvTranslated("Canceled").get(), false, false);
    setItemAction(index, kQDMVActionFailed);
    if (NRef<QDMultiViewerConnection> connection = connectionAtIndex(index)) connection->drop();
    refreshItemActions(index);
}

void QDMultiViewerController::sheetCancel() {
    qdmvLog(this, "viewer: sheet cancel.");
    if (currentRequestIndex_ == -1) return;
    cancelItem(currentRequestIndex_);
    finishCurrentRequest();
}

void QDMultiViewerController::sheetCancelAll() {
    qdmvLog(this, "viewer: sheet cancel all.");
    NRef<NArray> queued = NArray::arrayWithArray(pendingRequests_.get());
    for (uint64_t i = 0; i < queued->count(); ++i)
        cancelItem(recordIndex(ncast<NDictionary>(queued->objectAtIndexNoRetain(i))));
    finishAllRequests();
}

void QDMultiViewerController::sheetSkip() {
    qdmvLog(this, "viewer: sheet skip.");
    deferCurrentRequest();
}

void QDMultiViewerController::applyAnswer(int32_t index, NString* status,
                                          const std::function<void(QDMultiViewerConnection*)>& answer) {
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    if (!connection) return;
    showItemStatus(index, status, true, false);
    setItemAction(index, kQDMVActionWaiting);
    answer(connection.get());
    refreshItemActions(index);
}

void QDMultiViewerController::answerRequests(int32_t type, bool allAtOnce, const char* checkingLine,
                                             int32_t selectedType, NString* status,
                                             const std::function<void(QDMultiViewerConnection*)>& answer) {
    const bool byOfferedType = type == kQDMVRequestSecurityType || type == kQDMVRequestQDPAuthType;
    if (allAtOnce) {
        qdmvLog(this, "%s", checkingLine);
        NRef<NMutableArray> answered = NMutableArray::array();
        NRef<NArray> queued = NArray::arrayWithArray(pendingRequests_.get());
        for (uint64_t i = 0; i < queued->count(); ++i) {
            NDictionary* record = ncast<NDictionary>(queued->objectAtIndexNoRetain(i));
            if (record->intForKey(kQDMVRequestType) != type) continue;
            if (byOfferedType && !qdmvOffersType(record, selectedType)) continue;
            const int32_t index = recordIndex(record);
            if (byOfferedType)
                qdmvLog(this, "connection %d: have selected type in available, so check credentials.", index);
            answered->addObject(record);
            applyAnswer(index, status, answer);
        }
        finishRequests(answered.get());
        return;
    }
    if (currentRequestIndex_ == -1) return;
    applyAnswer(currentRequestIndex_, status, answer);
    finishCurrentRequest();
}

void QDMultiViewerController::securityDataReady(NDictionary* answer) {
    qdmvLog(this, "viewer: security data ready.");
    if (!answer) return;
    const int32_t type = answer->intForKey(kQDMVAnswerSelectedSecurityType);
    qdmvLog(this, "selected type: %d.", type);
    NRef<NString> user = answer->stringForKey(kQDMVAnswerUsername);
    NRef<NString> password = answer->stringForKey(kQDMVAnswerPassword);
    const bool store = answer->boolForKey(kQDMVAnswerStoreAuth);
    useTheseCredentials_ = answer->boolForKey(kQDMVAnswerUseTheseCredentials);
    constexpr int32_t kRemoteUserTypeA = 31, kRemoteUserTypeB = 32;
    NRef<NString> status =
        qdmvTranslated(type == kRemoteUserTypeA || type == kRemoteUserTypeB ? "Waiting for remote user..."
                                                                            : "Authenticating...");
    answerRequests(kQDMVRequestSecurityType, useTheseCredentials_,
                   "checking this credentials on all suitable pending connections.", type, status.get(),
                   [&](QDMultiViewerConnection* c) {
                       c->continueWithSecurity(type, user.get(), password.get(), store);
                   });
}

void QDMultiViewerController::qdpAuthDataReady(NDictionary* answer) {
    qdmvLog(this, "viewer: QDP auth data ready.");
    if (!answer) return;
    const int32_t type = answer->intForKey(kQDMVAnswerQDPSelectedAuthType);
    qdmvLog(this, "selected type: %d.", type);
    NRef<NString> user = answer->stringForKey(kQDMVAnswerQDPUsername);
    NRef<NString> password = answer->stringForKey(kQDMVAnswerQDPPassword);
    const bool store = answer->boolForKey(kQDMVAnswerStoreAuth);
    useTheseCredentials_ = answer->boolForKey(kQDMVAnswerUseTheseCredentials);
    constexpr int32_t kRemoteUserTypeA = 2, kRemoteUserTypeB = 3;
    NRef<NString> status =
        qdmvTranslated(type == kRemoteUserTypeA || type == kRemoteUserTypeB ? "Waiting for remote user..."
                                                                            : "Authenticating...");
    answerRequests(
        kQDMVRequestQDPAuthType, useTheseCredentials_,
        "checking this credentials on all suitable pending connections.", type, status.get(),
        [&](QDMultiViewerConnection* c) { c->continueWithQDPAuth(type, user.get(), password.get(), store); });
}

void QDMultiViewerController::sshKeyPassphraseReady(NDictionary* answer) {
    qdmvLog(this, "viewer: SSH key passphrase ready.");
    if (!answer) return;
    NRef<NString> passphrase = answer->stringForKey(kQDMVAnswerSSHPassphrase);
    const bool store = answer->boolForKey(kQDMVAnswerStoreAuth);
    useTheseCredentials_ = answer->boolForKey(kQDMVAnswerUseTheseCredentials);
    answerRequests(
        kQDMVRequestSSHKeyPassphrase, useTheseCredentials_,
        "checking this passphrase on all suitable pending connections.", -1,
        qdmvTranslated("Proceeding with SSH key passphrase...").get(),
        [&](QDMultiViewerConnection* c) { c->continueWithSSHKeyPassphrase(passphrase.get(), store); });
}

void QDMultiViewerController::sshPasswordReady(NDictionary* answer) {
    qdmvLog(this, "viewer: SSH password ready.");
    if (!answer) return;
    NRef<NString> password = answer->stringForKey(kQDMVAnswerSSHPassword);
    const bool store = answer->boolForKey(kQDMVAnswerStoreAuth);
    useTheseCredentials_ = answer->boolForKey(kQDMVAnswerUseTheseCredentials);
    answerRequests(kQDMVRequestSSHPassword, useTheseCredentials_,
                   "checking this password on all suitable pending connections.", -1,
                   qdmvTranslated("Proceeding with SSH password...").get(),
                   [&](QDMultiViewerConnection* c) { c->continueWithSSHPassword(password.get(), store); });
}

void QDMultiViewerController::sessionSelected(NDictionary* answer) {
    qdmvLog(this, "viewer: session selected.");
    if (!answer) return;
    const bool useVirtual = answer->boolForKey(kQDMVAnswerUseVirtual);
    const bool remember = answer->boolForKey(kQDMVAnswerRememberSelection);
    answerRequests(kQDMVRequestSessionSelect, remember,
                   "checking this selection on all suitable pending connections.", -1,
                   qdmvTranslated("Proceeding with session selection...").get(),
                   [&](QDMultiViewerConnection* c) { c->continueWithSessionSelect(useVirtual); });
}

void QDMultiViewerController::qdpSessionSelected(NDictionary* answer) {
    qdmvLog(this, "viewer: QDP session selected.");
    NRef<NString> sessionID = answer ? answer->stringForKey(kQDMVAnswerSelectedSessionID) : nullptr;
    qdmvLog(this, "selected sessionID: [%s].", sessionID ? sessionID->UTF8String() : "NULL");
    if (currentRequestIndex_ == -1) return;
    applyAnswer(currentRequestIndex_, qdmvTranslated("Proceeding with session selection...").get(),
                [&](QDMultiViewerConnection* c) { c->continueWithQDPSessionSelect(sessionID.get()); });
    finishCurrentRequest();
}
