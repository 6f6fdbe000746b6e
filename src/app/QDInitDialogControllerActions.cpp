// The platform-neutral half of the connect-progress controller: the window's answers, turned into
// calls of the Dispatcher's init-dialog operations, and the display list of own-protocol sessions.
#include <QCoreApplication>

#include "app/QDDispatcher.h"
#include "app/QDSessionObjects.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDSessionTitles.h"

namespace {

constexpr char kQDInitDialogControllerTag[] = "InitDlgCtrl";
#define kQDNewSessionID NSTR("__newSession__")

}  // namespace

NRef<QDDispatcher> QDInitDialogController::owner() {
    return owner_ ? NRef<QDDispatcher>(owner_) : QDDispatcher::shared();
}

void QDInitDialogController::handleDialogAction(NDictionary* record) {
    if (!record) return;
    const int32_t action = record->intForKey(kQDInitDialogKeyAction);
    nlog(kQDInitDialogControllerTag, this, kNLogLevelDebug, "dialog action: %d.", action);
    NRef<QDDispatcher> dispatcher = owner();
    if (!dispatcher) return;
    NRef<NString> user = record->stringForKey(kQDInitDialogKeyUsername);
    NRef<NString> password = record->stringForKey(kQDInitDialogKeyPassword);
    NRef<NString> domain = record->stringForKey(kQDInitDialogKeyDomain);
    const bool store = record->boolForKey(kQDInitDialogKeyStoreAuth);
    switch (action) {
        case kQDInitDialogActionReconnect:
            dispatcher->initDialogReconnect(this);
            break;
        case kQDInitDialogActionSecurityDataReady:
            dispatcher->initDialogConnectWithSecurityType(
                this, record->intForKey(kQDInitDialogKeySelectedSecurityType), user.get(), password.get(),
                store);
            break;
        case kQDInitDialogActionSSHKeyPassphraseReady:
            dispatcher->initDialogSSHKeyPassphraseReady(this, password.get(), store);
            break;
        case kQDInitDialogActionSSHPasswordReady:
            dispatcher->initDialogSSHPasswordReady(this, password.get(), store);
            break;
        case kQDInitDialogActionSessionSelectGuest:
            dispatcher->initDialogSessionSelectGuest(this);
            break;
        case kQDInitDialogActionSessionSelectVirtual:
            dispatcher->initDialogSessionSelectVirtual(this);
            break;
        case kQDInitDialogActionSessionSelectRetry:
            dispatcher->initDialogSessionSelectRetry(this);
            break;
        case kQDInitDialogActionRDPAuthDataReady:
            dispatcher->initDialogRDPAuthReady(this, user.get(), password.get(), domain.get(), store);
            break;
        case kQDInitDialogActionRDPCertificateAccepted:
            dispatcher->initDialogRDPCertificateAccepted(this);
            break;
        case kQDInitDialogActionRDPGatewayAuthDataReady:
            dispatcher->initDialogRDPGatewayAuthReady(this, user.get(), password.get(), domain.get(), store);
            break;
        case kQDInitDialogActionQDPDataReady:
            dispatcher->initDialogQDPAuthReady(this, record->intForKey(kQDInitDialogKeySelectedAuthType),
                                               user.get(), password.get(), store);
            break;
        case kQDInitDialogActionQDPSessionSelected:
            dispatcher->initDialogQDPSessionSelected(this,
                                                     record->stringForKey(kQDInitDialogKeySessionID).get());
            break;
        default:
            break;  // 4 is sent by nothing; other codes are no answer
    }
}

void QDInitDialogController::cancel() {
    nlogAction(kQDInitDialogControllerTag, this, "cancel.");
    NRef<QDInitDialogController> keep(this);  // the Dispatcher drops the record that holds this controller
    close();
    NRef<QDDispatcher> dispatcher = owner();
    if (dispatcher) dispatcher->initDialogCancel(this);
}

void QDInitDialogController::closeAction() {
    nlogAction(kQDInitDialogControllerTag, this, "close.");
    NRef<QDInitDialogController> keep(this);
    close();
    NRef<QDDispatcher> dispatcher = owner();
    if (dispatcher) dispatcher->initDialogClose(this);
}

NRef<NMutableArray> QDInitDialogController::qdpSessionDisplayList(NArray* sessions) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (uint64_t i = 0; sessions && i < sessions->count(); ++i) {
        NDictionary* session = ncast<NDictionary>(sessions->objectAtIndexNoRetain(i));
        if (!session) continue;
        NRef<NString> sessionID = session->stringForKey(NSTR("sessionID"));
        if (!sessionID) continue;  // a button without an id could choose nothing
        const bool isNew = sessionID->isEqual(kQDNewSessionID);
        NRef<NString> name;
        if (isNew) {
            name = NStringQt::stringWithQString(QCoreApplication::translate(
                "QDInitDialogController", "Create new session", "[Desktop] Init Dialog - button"));
        } else {
            name = qdSessionUserTitle(session);
        }
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(name.get(), kQDSessionEntryName);
        entry->setObjectForKey(sessionID.get(), kQDSessionEntrySessionID);
        entry->setObjectForKey(NNumber::numberWithBool(session->boolForKey(NSTR("isConsole"))).get(),
                               kQDSessionEntryIsConsole);
        entry->setObjectForKey(NNumber::numberWithBool(isNew).get(), kQDSessionEntryIsNew);
        entry->setObjectForKey(NNumber::numberWithBool(session->boolForKey(NSTR("isRoot"))).get(),
                               kQDSessionEntryIsRoot);
        list->addObject(entry.get());
    }
    return list;
}
