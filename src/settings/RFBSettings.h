// The settings of a computer reached over RFB (VNC): Apple screen sharing, UltraVNC, VeNCrypt and
// other VNC servers. Adds to the computer settings (RFBServerSettings.h) the VNC keys and their
// defaults, the preferred encodings, the Apple options and display list, the server type (which also
// decides the host OS), the credential model by security type and the VNC URL parameters.
//
// - Preferred encodings are stored as [number, enabled] pairs and presented through `objectForKey`
//   as [name, enabled] pairs ("Zlib", "ZRLE", ...); `setObjectForKey` takes the named form.
// - The credentials belong to the chosen security type and live in the computer's keychain item
//   ("vncPassword", "appleUsername", "applePassword", "ultraUsername", "ultraPassword",
//   "plainUsername", "plainPassword"), never in the item file or the subsetting. Only the type's own
//   credentials are written, and nothing while "needStoreAuth" is off or the type is 31 or 32.
// - The VNC client writes what it learns during the handshake (server type, host OS, supported
//   security types and encodings, display list, Apple capability flags); the keys it writes that
//   are in neither key list are kept in memory only.
//
// Used on one thread at a time, like every computer's settings; no lock. Log tag "RFBSettings".
#pragma once

#include <cstdint>

#include "settings/RFBServerSettings.h"

// VNC keys.
#define kRFBKeyPort NSTR("port")
#define kRFBKeyARDPort NSTR("ard.port")
#define kRFBKeySecurityType NSTR("securityType")
#define kRFBKeyServerType NSTR("serverType")
#define kRFBKeyVNCKeyboardMode NSTR("vnc.keyboardMode")
#define kRFBKeyAppleKeyboardModeSendClipboard NSTR("apple.keyboardModeSendClipboard")
#define kRFBKeyAppleAutoUpdateFramebuffer NSTR("apple.autoUpdateFramebuffer")
#define kRFBKeyWantsCursorBitmap NSTR("wantsCursorBitmap")
#define kRFBKeyWantsCursorPosition NSTR("wantsCursorPosition")
#define kRFBKeyPreferredEncodings NSTR("generic.preferredEncodings")
#define kRFBKeyPreferredBpp NSTR("generic.preferredBpp")
#define kRFBKeyAppleQualityLevel NSTR("apple.qualityLevel")
#define kRFBKeyAppleServerScalingEnabled NSTR("apple.serverScalingEnabled")
#define kRFBKeyAppleEncryptionMode NSTR("apple.encryptionMode")
#define kRFBKeyVNCKeyboardType NSTR("vnc.keyboardType")
#define kRFBKeyAppleActiveDisplayID NSTR("apple.activeDisplayID")
#define kRFBKeyNeedStoreAuth NSTR("needStoreAuth")
#define kRFBKeySupportedSecurityTypes NSTR("supportedSecurityTypes")
#define kRFBKeySupportedEncodings NSTR("supportedEncodings")
#define kRFBKeyAppleDisplayType NSTR("apple.displayType")
#define kRFBKeyAppleDisplayTypeSupported NSTR("apple.displayTypeSupported")
#define kRFBKeyAppleServer10_4 NSTR("apple.appleServer10_4")
#define kRFBKeyAppleDisplayList NSTR("apple.display.list")
#define kRFBKeyFileTransferAvailable NSTR("fileTransfer.isFileTransferAvailable")
#define kRFBKeyIsDraggingAvailable NSTR("isDraggingAvailable")
#define kRFBKeyVNCPassword NSTR("vncPassword")
#define kRFBKeyAppleUsername NSTR("apple.username")
#define kRFBKeyApplePassword NSTR("apple.password")
#define kRFBKeyUltraUsername NSTR("ultra.username")
#define kRFBKeyUltraPassword NSTR("ultra.password")
#define kRFBKeyPlainUsername NSTR("plain.username")
#define kRFBKeyPlainPassword NSTR("plain.password")
// The fingerprint of a server certificate the user accepted although it was not trusted (this
// computer's own decision: a local key).
#define kRFBKeyPinnedCertificate NSTR("tls.pinnedCertificate")
// Seconds the VNC session may take to connect and get through the handshake (a local key; the
// session's default applies when it is absent).
#define kRFBKeyConnectionTimeout NSTR("vnc.connectionTimeout")

// Values.
#define kRFBServerTypeAuto NSTR("serverType.auto")
#define kRFBServerTypeApple NSTR("apple")
#define kRFBServerTypeUltra NSTR("ultra")
#define kRFBServerTypeX11vnc NSTR("x11vnc")
#define kRFBServerTypeRealVNC NSTR("realvnc")
#define kRFBServerTypeVine NSTR("serverType.vine")
#define kRFBServerTypeOther NSTR("other")
#define kRFBHostOSMacOSX NSTR("macosx")
#define kRFBHostOSWindows NSTR("windows")
#define kRFBHostOSLinux NSTR("linux")
#define kRFBVNCKeyboardModeUnicode NSTR("vnc.keyboardModeUnicode")
#define kRFBVNCKeyboardModeKeysyms NSTR("vnc.keyboardModeKeysyms")
#define kRFBVNCKeyboardTypeANSI NSTR("vnc.keyboardTypeANSI")
#define kRFBVNCKeyboardTypeISO NSTR("vnc.keyboardTypeISO")
#define kRFBAppleQualityLevelBlackAndWhite NSTR("apple.qualityLevelBlackAndWhite")
#define kRFBAppleQualityLevelGrayscale NSTR("apple.qualityLevelGrayscale")
#define kRFBAppleQualityLevelMedium NSTR("apple.qualityLevelMedium")
#define kRFBAppleQualityLevelHigh NSTR("apple.qualityLevelHigh")
#define kRFBAppleQualityLevelHighest NSTR("apple.qualityLevelHighest")
#define kRFBAppleEncryptionPasswordsAndKeys NSTR("apple.encryptionMode.passwordsAndKeys")
#define kRFBAppleEncryptionAllData NSTR("apple.encryptionMode.allData")
#define kRFBAppleHardwareDisplay NSTR("apple.hardwareDisplay")
#define kRFBAppleVirtualDisplay NSTR("apple.virtualDisplay")

// The keychain item's entries of the VNC credentials.
#define kRFBItemVNCPassword NSTR("vncPassword")
#define kRFBItemAppleUsername NSTR("appleUsername")
#define kRFBItemApplePassword NSTR("applePassword")
#define kRFBItemUltraUsername NSTR("ultraUsername")
#define kRFBItemUltraPassword NSTR("ultraPassword")
#define kRFBItemPlainUsername NSTR("plainUsername")
#define kRFBItemPlainPassword NSTR("plainPassword")

// RFB security types (the value of "securityType").
constexpr int32_t kRFBSecurityAskWhenNeeded = -1;
constexpr int32_t kRFBSecurityNone = 1;
constexpr int32_t kRFBSecurityVNCPassword = 2;
constexpr int32_t kRFBSecurityAppleDH = 30;
constexpr int32_t kRFBSecurityApple31 = 31;
constexpr int32_t kRFBSecurityApple32 = 32;
constexpr int32_t kRFBSecurityUltraMSLogon = 113;
constexpr int32_t kRFBSecurityVeNCryptTLSPlain = 259;
constexpr int32_t kRFBSecurityVeNCryptX509Plain = 262;

// RFB encoding numbers that have names.
constexpr int32_t kRFBEncodingRRE = 2;
constexpr int32_t kRFBEncodingCoRRE = 4;
constexpr int32_t kRFBEncodingHextile = 5;
constexpr int32_t kRFBEncodingZlib = 6;
constexpr int32_t kRFBEncodingTight = 7;
constexpr int32_t kRFBEncodingZlibHex = 8;
constexpr int32_t kRFBEncodingUltra = 9;
constexpr int32_t kRFBEncodingZRLE = 16;
// What a name without a number becomes.
constexpr int32_t kRFBEncodingUnknown = -1;

constexpr int64_t kRFBDefaultPort = 5900;
constexpr int64_t kRFBDefaultARDPort = 3283;
// The display id of the combined view of all displays (also the default active display).
constexpr uint32_t kRFBCombinedDisplayID = 0xFFFFFFFFu;

class RFBSettings : public RFBServerSettings {
    N_OBJECT(RFBSettings)
public:
    RFBSettings();
    static NObject* create();
    void* cast(const char* token) override;

    // ---- the model ----
    // "generic.preferredEncodings" answers the named form; other keys as the base.
    NRef<NObject> objectForKey(NString* key) override;
    // Encodings (named form in, numbered form stored), the bit depth (8, 16 or 32, anything else
    // removes the key) and the server type (which sets the host OS) are handled here. Always 0.
    NResult setObjectForKey(MObject* value, NString* key) override;
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;
    // The base's findings, then "port" outside 1 to 65535 ("errorServerPort").
    NRef<NMutableArray> validate() override;

    // ---- the protocol operations ----
    bool handlesConnectionType(NString* type) override;
    void addSharedKeys(NMutableArray* keys) override;
    void addLocalKeys(NMutableArray* keys) override;
    NRef<NObject> defaultValueForKey(NString* key) override;
    void loadSecretsFromKeychainItem(NDictionary* item) override;
    void addSecretsToKeychainItem(NMutableDictionary* item) override;
    // "needStoreAuth" and a security type other than 31 and 32.
    bool needStoreAuth() override;
    void setNeedStoreAuth(bool flag) override;
    NRef<NArray> secretKeys() override;
    // Removes the security type and the four passwords (the user names stay).
    void clearCredentials() override;
    // While the credentials are not kept: removes the four passwords; the security type stays.
    void clearUnstoredSecrets() override;
    // "urlPort" or "port"; the first of "vncPassword", "appleUsername", "ultraUsername",
    // "unixUsername" with its password; then the base's parameters.
    void applyURLParameters(NDictionary* parameters) override;
    int64_t port() override;
    void setPort(int64_t port) override;
    // The user name of the security type (30, 113, 259), else null.
    NRef<NString> username() override;
    bool supportsDisplaySelection() override;
    NRef<NArray> displayList() override;
    void setDisplayList(NArray* list) override;
    uint32_t activeDisplayID() override;
    void setActiveDisplayID(uint32_t displayID) override;
    NRef<NArray> displaySelectorItems() override;
    // "Screen Sharing" for an Apple server, else "VNC".
    NRef<NString> protocolTitle() override;
    // Apple servers are never left at 8 bits; then the base defaults.
    void fillDefaults() override;

    // ---- encodings ----
    // The number of an encoding name (exact, case matters), else -1.
    static int32_t encodingNumberForName(NString* name);
    // The name of an encoding number, else null.
    static NRef<NString> encodingNames(int64_t number);
    // Whether the preferred encodings are the default ones (absent, or the default list unchanged):
    // the session then picks the encodings itself (automaticEncodings) and adapts them to the link.
    bool usesAutomaticEncodings();
    // The encodings a session asks for when the preference is the default, best first: Tight, then
    // ZRLE, then the others. Whole screens timed on loopback (tools/rfb_encoding_probe.py): Xtigervnc
    // sends them sooner in Tight than in ZRLE for every picture tried, libvncserver's servers (x11vnc)
    // as soon (eight-colour noise within a tenth), and both many times sooner for pictures of many
    // colours, which Tight sends as JPEG; Zlib was the slowest of the three.
    static const int32_t* automaticEncodings(uint64_t* count);
    // The session also picks the pixel depth (full colour) when the encodings are left to it and no
    // depth was ever chosen ("generic.preferredBpp" absent: a depth the user chose, 16 bits too, is
    // kept).
    bool usesAutomaticDepth();

    // ---- server type ----
    bool isAppleServer();
    bool isModernAppleServer();

    // ---- accessors (direct setters write the dictionary without refilling defaults) ----
    int64_t ardPort();
    void setARDPort(int64_t port);
    int32_t securityType();
    // A negative type removes the key.
    void setSecurityType(int32_t type);
    bool hasSecurityType();
    NRef<NArray> preferredEncodings();
    void setPreferredEncodings(NArray* encodings);
    NRef<NNumber> preferredBpp();
    int32_t preferredBppValue();
    void setPreferredBpp(NNumber* bpp);
    NRef<NArray> supportedSecurityTypes();
    void setSupportedSecurityTypes(NArray* types);
    NRef<NArray> supportedEncodings();
    void setSupportedEncodings(NArray* encodings);
    NRef<NString> serverType();
    void setServerType(NString* type);
    NRef<NString> appleQualityLevel();
    void setAppleQualityLevel(NString* level);
    bool appleServerScalingEnabled();
    void setAppleServerScalingEnabled(bool flag);
    bool appleAutoUpdateFramebuffer();
    void setAppleAutoUpdateFramebuffer(bool flag);
    bool appleDisplayTypeSupported();
    void setAppleDisplayTypeSupported(bool flag);
    bool appleAppleServer10_4();
    void setAppleAppleServer10_4(bool flag);
    NRef<NString> appleDisplayType();
    // A null type is ignored.
    void setAppleDisplayType(NString* type);
    NRef<NString> appleEncryptionMode();
    void setAppleEncryptionMode(NString* mode);
    bool fileTransferIsFileTransferAvailable();
    void setFileTransferIsFileTransferAvailable(bool flag);
    bool isDraggingAvailable();
    void setIsDraggingAvailable(bool flag);
    bool appleKeyboardModeSendClipboard();
    void setAppleKeyboardModeSendClipboard(bool flag);
    NRef<NString> vncKeyboardMode();
    void setVNCKeyboardMode(NString* mode);
    bool wantsCursorBitmap();
    void setWantsCursorBitmap(bool flag);
    bool wantsCursorPosition();
    void setWantsCursorPosition(bool flag);

    // ---- credentials: getters load the secrets first; setters mark them modified (null removes) ----
    NRef<NString> vncPassword();
    void setVNCPassword(NString* password);
    bool hasVNCPassword();
    NRef<NString> appleUsername();
    NRef<NString> applePassword();
    void setAppleUsernamePassword(NString* username, NString* password);
    void setAppleUsername(NString* username, NString* password) {
        setAppleUsernamePassword(username, password);
    }
    void setApplePassword(NString* password);
    NRef<NString> ultraUsername();
    NRef<NString> ultraPassword();
    void setUltraUsernamePassword(NString* username, NString* password);
    void setUltraPassword(NString* password);
    NRef<NString> plainUsername();
    NRef<NString> plainPassword();
    void setPlainUsernamePassword(NString* username, NString* password);
    void setPlainPassword(NString* password);

protected:
    ~RFBSettings() override;

private:
    NResult storeEncodings(MObject* value);
    NResult storeServerType(MObject* value);
    NRef<NString> secretString(NString* key);
    void setSecretString(NString* value, NString* key);
    // Removes "vncPassword", "apple.password", "ultra.password" and "plain.password".
    void clearPasswords();
    // The titles of the "apple.activeDisplayID" choice.
    NRef<NDictionary> activeDisplayDescriptor();
    NRef<NDictionary> bppDescriptor();
};
