// The generic keys of a computer's settings dictionary and their fixed values.
#pragma once

#include <cstdint>

#include "foundation/text/NString.h"
#include "settings/QDConnectionTypes.h"

// The range every port setting is checked against.
constexpr int64_t kQDSettingsLowestPort = 1;
constexpr int64_t kQDSettingsHighestPort = 65535;

#define kRFBKeyConnectionType NSTR("connectionType")
#define kRFBKeyServerUid NSTR("serverUid")
#define kRFBKeyCategories NSTR("categories")
#define kRFBKeyCategoryUID NSTR("categoryUID")
#define kRFBKeyName NSTR("name")
#define kRFBKeyAddress NSTR("address")
#define kRFBKeyNotes NSTR("notes")
#define kRFBKeyCommonCredentialUID NSTR("commonCredentialUID")
#define kRFBKeyPrivacyStoreThumbnail NSTR("privacy.storeThumbnail")
#define kRFBKeyAgentUseAgentKind NSTR("agent.useAgentKind")
#define kRFBKeyAgentPort NSTR("agent.port")
#define kRFBKeyAgentMachineUID NSTR("agent.machineUID")
#define kRFBKeySSHUseTunnel NSTR("ssh.useTunnel")
#define kRFBKeySSHTunnelHost NSTR("ssh.tunnelHost")
#define kRFBKeySSHTunnelPort NSTR("ssh.tunnelPort")
#define kRFBKeySSHTunnelUsername NSTR("ssh.tunnelUsername")
#define kRFBKeySSHTunnelUID NSTR("ssh.tunnelUID")
#define kRFBKeySSHTunnelNeedStoreAuth NSTR("ssh.tunnelNeedStoreAuth")
#define kRFBKeySSHTunnelAuthType NSTR("ssh.tunnelAuthType")
#define kRFBKeySSHTunnelPrivateKeyPath NSTR("ssh.tunnelPrivateKeyPath")
#define kRFBKeySSHTunnelPrivateKeyPathContent NSTR("ssh.tunnelPrivateKeyPathContent")
#define kRFBKeySSHTunnelPrivateKeyPathSandbox NSTR("ssh.tunnelPrivateKeyPathSandbox")
#define kRFBKeySSHTunnelPassword NSTR("ssh.tunnelPassword")
#define kRFBKeySSHTunnelPublicKeyPassphrase NSTR("ssh.tunnelPublicKeyPassphrase")
// The SSH server's pinned host key: "SHA256:" and the unpadded base64 of its SHA-256 digest.
#define kRFBKeySSHTunnelHostKeyFingerprint NSTR("ssh.tunnelHostKeyFingerprint")
#define kRFBKeyGenericAppSpecificSettings NSTR("generic.appSpecificSettings")
#define kRFBKeyMacAddress NSTR("macAddress")
#define kRFBKeyHideLocalCursor NSTR("hideLocalCursor")
#define kRFBKeyAlwaysShowCursor NSTR("alwaysShowCursor")
#define kRFBKeyClipboardIsAutoSyncAvailable NSTR("clipboard.isAutoSyncAvailable")
#define kRFBKeyClipboardIsAutoSyncEnabled NSTR("clipboard.isAutoSyncEnabled")
#define kRFBKeyClipboardCanUserRequest NSTR("clipboard.canUserRequest")
#define kRFBKeyClipboardCanUserSend NSTR("clipboard.canUserSend")
#define kRFBKeyClipboardCanSendPromises NSTR("clipboard.canSendPromises")
#define kRFBKeyServerKeyboardLayout NSTR("serverKeyboardLayout")
#define kRFBKeyDroidKeyboardType NSTR("droid.keyboardType")
#define kRFBKeyHostOS NSTR("hostOS")
#define kRFBKeyCloudConnectToken NSTR("cloudConnectToken")
#define kRFBKeyCloudConnectTicket NSTR("cloudConnectTicket")
#define kRFBKeyCloudGSURL NSTR("cloudGSURL")
#define kRFBKeyScannedServerInfo NSTR("scannedServerInfo")
#define kRFBKeyScannedServerInfoConnection NSTR("scannedServerInfoConnection")
#define kRFBKeyRDPTsgUID NSTR("rdpTsg.UID")
#define kRFBKeyQDPProtocol NSTR("qdp.protocol")
#define kRFBKeyKioskMasterPassword NSTR("kiosk.masterPassword")

// Values.
#define kRFBAgentUseAgentNone NSTR("agent.useAgentNone")
#define kRFBAgentUseLocal NSTR("agent.useLocal")
#define kRFBAgentUseCloud NSTR("agent.useCloud")
#define kRFBSSHAuthTypePasswordOrInteractive NSTR("ssh.tunnelAuthType.passwordOrInteractive")
#define kRFBSSHAuthTypePublicKey NSTR("ssh.tunnelAuthType.publickey")
#define kRFBDroidKeyboardTypeAuto NSTR("droid.keyboardType.auto")
#define kRFBDroidKeyboardTypeSoftwareNoAutoCompletion NSTR("droid.keyboardType.softwareNoAutoCompletion")
#define kRFBDroidKeyboardTypeSoftwareAutoCompletion NSTR("droid.keyboardType.softwareAutoCompletion")
#define kRFBDefaultKeyboardLayout NSTR("en-US")
#define kRFBHostOSOther NSTR("other")
#define kRFBQDPProtocolTCP NSTR("qdp.protocol.tcp")
#define kRFBQDPProtocolUDP NSTR("qdp.protocol.udp")

// The keychain item of a computer.
#define kRFBKeychainItemSSHPassword NSTR("sshPassword")
#define kRFBKeychainItemSSHPassphrase NSTR("sshPassphrase")
// The label's prefix; the address follows.
#define kRFBKeychainLabelPrefix NSTR("Quendal Computer: ")
// The account prefix of the older item; the serverUid follows.
#define kRFBKeychainOldAccountPrefix NSTR("server_")
