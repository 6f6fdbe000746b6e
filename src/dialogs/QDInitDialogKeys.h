// The keys and codes the connect-progress window shares with its controller and its requesters: the
// request dictionaries the pages build for the requesters, the action record every answer sends, and
// the interface through which the window hands answers to the controller that owns it.
#pragma once

#include <cstdint>

#include "foundation/text/NString.h"

class NDictionary;

// ---- request dictionaries of the credential requesters ----
#define kRequesterServerSettings NSTR("kRequesterServerSettings")
#define kRequesterAvailableTypes NSTR("kRequesterAvailableTypes")
#define kRequesterOldUsername NSTR("kRequesterOldUsername")
#define kRequesterShowUseThisCredentialsSwitch NSTR("kRequesterShowUseThisCredentialsSwitch")
#define kRequesterUseThisCredentialsSwitchState NSTR("kRequesterUseThisCredentialsSwitchState")
#define kRequesterShowSaveCredentialsSwitch NSTR("kRequesterShowSaveCredentialsSwitch")
#define kRequesterSaveCredentialsSwitchState NSTR("kRequesterSaveCredentialsSwitchState")
#define kRequesterRDPUsername NSTR("kRequesterRDPUsername")
#define kRequesterRDPPassword NSTR("kRequesterRDPPassword")
#define kRequesterRDPDomain NSTR("kRequesterRDPDomain")
#define kRequesterRDPIsGateway NSTR("kRequesterRDPIsGateway")
#define kRequesterSHHIsKeyPassphrase NSTR("kRequesterSHHIsKeyPassphrase")

// ---- request dictionary of the session choice of a VNC or Apple server ----
#define kSessionRequesterUserOnConsole NSTR("kSessionRequesterUserOnConsole")
#define kSessionRequesterUserLoggingIn NSTR("kSessionRequesterUserLoggingIn")
#define kSessionRequesterComputerName NSTR("kSessionRequesterComputerName")
#define kSessionRequesterWouldAsk NSTR("kSessionRequesterWouldAsk")
#define kQDMVControllerRequestWouldLogin NSTR("kQDMVControllerRequestWouldLogin")
#define kSessionRequesterShowApplyToAll NSTR("kSessionRequesterShowApplyToAll")

// ---- own-protocol session entries ----
#define kQDSessionEntryName NSTR("name")
#define kQDSessionEntrySessionID NSTR("sessionID")
#define kQDSessionEntryIsNew NSTR("isNew")
#define kQDSessionEntryIsConsole NSTR("isConsole")
#define kQDSessionEntryIsRoot NSTR("isRoot")

// ---- the action record ----
#define kQDInitDialogKeyAction NSTR("action")
#define kQDInitDialogKeySelectedSecurityType NSTR("selectedSecurityType")
#define kQDInitDialogKeySelectedAuthType NSTR("selectedAuthType")
#define kQDInitDialogKeyUsername NSTR("username")
#define kQDInitDialogKeyPassword NSTR("password")
#define kQDInitDialogKeyDomain NSTR("domain")
#define kQDInitDialogKeyStoreAuth NSTR("storeAuth")
#define kQDInitDialogKeySessionID NSTR("sessionID")

enum QDInitDialogAction : int32_t {
    kQDInitDialogActionReconnect = 0,
    kQDInitDialogActionSecurityDataReady = 1,
    kQDInitDialogActionSSHKeyPassphraseReady = 2,
    kQDInitDialogActionSSHPasswordReady = 3,
    kQDInitDialogActionSessionSelectGuest = 5,
    kQDInitDialogActionSessionSelectVirtual = 6,
    kQDInitDialogActionSessionSelectRetry = 7,
    kQDInitDialogActionRDPAuthDataReady = 8,
    kQDInitDialogActionRDPCertificateAccepted = 9,
    kQDInitDialogActionRDPGatewayAuthDataReady = 10,
    kQDInitDialogActionQDPDataReady = 11,
    kQDInitDialogActionQDPSessionSelected = 12,
};

// What the window calls on the controller that owns it, on the GUI thread. The controller outlives
// its window's slots (it deletes the window before it goes).
class QDInitDialogAnswerTarget {
public:
    // One user answer; `record` holds "action" and the answer's keys.
    virtual void handleDialogAction(NDictionary* record) = 0;
    // Cancel, Esc on a page that cancels.
    virtual void cancel() = 0;
    // Close, Esc on a page that closes.
    virtual void closeAction() = 0;

protected:
    ~QDInitDialogAnswerTarget() = default;
};
