// What a change through the local HTTP API may not do while the API asks for no password: send a
// stored secret, or this computer's own files and devices, somewhere new. The changing routes ask
// these checks before they apply a body; a key they name answers 403 "Needs the API's password" and
// nothing is saved. With a password every change is the authenticated client's.
//
// For a computer (`wKeyNeedingPassword`), the first key of the body that would:
// - name a shared credential, an SSH server or an RD gateway ("commonCredentialUID", "ssh.tunnelUID",
//   "rdpTsg.UID"): their secrets would go along;
// - share more of this computer with the remote one: RDP drives and folders ("rdp.redirectFilesMode"
//   other than none, "rdp.redirectDisksCustomFolder" and its bookmark), USB devices ("rdp.enableUSBDR"),
//   the microphone ("rdp.redirectSoundRecording") and printers ("rdp.redirectPrinters"), all off for a
//   new computer;
// - on a computer that holds a secret of its own, names a shared item or shares any of these, change
//   where or how it connects or whom it trusts: "address", every port ("port" and every key ending in
//   ".port"), the agent ("agent."), the SSH tunnel ("ssh."), the RD gateway ("rdp.tsg"), the security
//   type, pinned certificates and certificate checks ("securityType", "tls.pinnedCertificate",
//   "rdp.certStore", "rdp.ignoreCert", "rdp.enableNLA") and QDP's authentication ("qdp.authType").
// A value the computer has already is no change; removing a shared item's name, or turning sharing
// off, needs no password. `settings` is the computer as it is before the body (a new one with its
// defaults).
//
// For a stored SSH server or RD gateway (`wTunnelKeyNeedingPassword`), a replace that changes its
// "host" or "port" (every computer using it would follow it there) or, for a gateway, turns on
// "use_same_credentials" (the computers' own credentials would go to the gateway).
#pragma once

#include "foundation/core/NObject.h"

class NDictionary;
class NString;
class QDCommonSettings;
class QDGatewaySettings;

NRef<NString> wKeyNeedingPassword(QDCommonSettings* settings, NDictionary* body);
NRef<NString> wTunnelKeyNeedingPassword(QDGatewaySettings* stored, NDictionary* body);
