// The settings of a computer reached over the own protocol QDP (shown as TARN). Adds to the computer
// settings (RFBServerSettings.h) the "qdp." keys and their defaults, the credential rules by
// authentication type, the QDP URL parameters, the editor's descriptors and port check, and the
// remote display list with the display mode chosen per display.
//
// - Authentication types ("qdp.authType"): -1 ask when needed, 0 none, 2/3/8 ask the remote user for
//   permission to observe / control / transfer files (set by URLs only), 5 access code (kept in
//   "qdp.password"), 6 user name and password. Credentials are kept (in the keychain item as
//   "qdpUsername", "qdpPassword") only for -1, 0, 5 and 6 and while "qdp.needStoreAuth" is on; type 5
//   never writes a user name.
// - The display list ("qdp.display.list"): the combined desktop (id 0xFFFFFFFF), the split view
//   (0xFFFFFFFE), then one entry per remote display with its "modes" (QDDisplayModes.h). The list and
//   the per-display mode keys "qdp.display0ModeID" to "qdp.display9ModeID" are kept in memory only;
//   "qdp.activeDisplayID" is saved with the local part. They are written straight into the
//   dictionary, so they change neither the secrets flags nor the defaults.
//
// Used on one thread at a time, like every computer's settings; no lock. Log tag "QDPSettings".
#pragma once

#include <cstdint>

#include "settings/RFBServerSettings.h"

// QDP keys.
#define kQDPKeyPort NSTR("qdp.port")
#define kQDPKeyProtocol NSTR("qdp.protocol")
#define kQDPKeyAuthType NSTR("qdp.authType")
#define kQDPKeyUsername NSTR("qdp.username")
#define kQDPKeyPassword NSTR("qdp.password")
#define kQDPKeyNeedStoreAuth NSTR("qdp.needStoreAuth")
#define kQDPKeyQualityLevel NSTR("qdp.qualityLevel")
#define kQDPKeyEnableSound NSTR("qdp.enableSound")
#define kQDPKeyEnableScaling NSTR("qdp.enableScaling")
#define kQDPKeyEnableH264 NSTR("qdp.enableH264")
#define kQDPKeyDisableH264HWDec NSTR("qdp.disableH264HWDec")
#define kQDPKeyDisableH264HWEnc NSTR("qdp.disableH264HWEnc")
#define kQDPKeyEnableHEVC NSTR("qdp.enableHEVC")
#define kQDPKeyDisableHEVCHWDec NSTR("qdp.disableHEVCHWDec")
#define kQDPKeyDisableHEVCHWEnc NSTR("qdp.disableHEVCHWEnc")
#define kQDPKeyKeyboardMode NSTR("qdp.keyboardMode")
#define kQDPKeyActiveDisplayID NSTR("qdp.activeDisplayID")
#define kQDPKeyEnablePrinting NSTR("qdp.enablePrinting")
#define kQDPKeyDisplayList NSTR("qdp.display.list")
// The configuration URL the session hands to the server in its hello; no default, not in the editor.
#define kQDPKeyConfigURL NSTR("qdp.configURL")

// Values.
#define kQDPQualitySmooth NSTR("qdp.qualityLevel.smooth")
#define kQDPQualityBalanced NSTR("qdp.qualityLevel.balanced")
#define kQDPQualitySharp NSTR("apple.qualityLevel.sharp")
#define kQDPKeyboardModeUnicode NSTR("qdp.keyboardModeUnicode")
#define kQDPKeyboardModeKeysyms NSTR("qdp.keyboardModeKeysyms")

// The keychain item's entries.
#define kQDPItemUsername NSTR("qdpUsername")
#define kQDPItemPassword NSTR("qdpPassword")

// Authentication types (the numbers of the QDP handshake).
constexpr int32_t kQDPAuthAskIfNeeded = -1;
constexpr int32_t kQDPAuthNone = 0;
constexpr int32_t kQDPAuthAskObserve = 2;
constexpr int32_t kQDPAuthAskControl = 3;
constexpr int32_t kQDPAuthServerOnly4 = 4;
constexpr int32_t kQDPAuthAccessCode = 5;
constexpr int32_t kQDPAuthSystemLogon = 6;
constexpr int32_t kQDPAuthAskFileTransfer = 8;
constexpr int32_t kQDPAuthSessionToken = 9;

constexpr int64_t kQDPDefaultPort = 5850;
constexpr uint32_t kQDPCombinedDisplayID = 0xFFFFFFFFu;
constexpr uint32_t kQDPSplitDisplayID = 0xFFFFFFFEu;
// Displays 0 to 9 have a mode key.
constexpr int64_t kQDPDisplayModeKeyCount = 10;

class QDPSettings : public RFBServerSettings {
    N_OBJECT(QDPSettings)
public:
    QDPSettings();
    static NObject* create();
    void* cast(const char* token) override;

    // ---- the editor ----
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;
    // The base's findings, then "qdp.port" outside 1 to 65535 ("errorServerPort") unless the computer
    // is reached through the cloud.
    NRef<NMutableArray> validate() override;

    // ---- the protocol operations ----
    bool handlesConnectionType(NString* type) override;
    void addSharedKeys(NMutableArray* keys) override;
    void addLocalKeys(NMutableArray* keys) override;
    NRef<NObject> defaultValueForKey(NString* key) override;
    void loadSecretsFromKeychainItem(NDictionary* item) override;
    void addSecretsToKeychainItem(NMutableDictionary* item) override;
    bool needStoreAuth() override;
    void setNeedStoreAuth(bool flag) override;
    NRef<NArray> secretKeys() override;
    void clearCredentials() override;
    void clearUnstoredSecrets() override;
    void applyURLParameters(NDictionary* parameters) override;
    int64_t port() override;
    void setPort(int64_t port) override;
    // "qdp.username" (the secrets are loaded first).
    NRef<NString> username() override;
    bool supportsDisplaySelection() override;
    NRef<NArray> displayList() override;
    void setDisplayList(NArray* list) override;
    uint32_t activeDisplayID() override;
    void setActiveDisplayID(uint32_t displayID) override;
    // "Combined WxH", "Splitted WxH", "Display 1: WxH", ...; null without a list.
    NRef<NArray> displaySelectorItems() override;
    // "TARN".
    NRef<NString> protocolTitle() override;

    // ---- display modes per display ----
    // The mode id stored for the display index, or null.
    virtual NRef<NNumber> displayModeIDForDisplay(int64_t index);
    // Stores the id for indexes 0 to 9; nothing for others.
    virtual void setDisplayModeIDForDisplay(int64_t index, uint32_t modeID);
    // "qdp.display<index>ModeID" for 0 to 9, else null.
    static NRef<NString> displayModeIDKeyAtIndex(int64_t index);
    static NRef<NString> displayModeIDAtIndex(int64_t index) { return displayModeIDKeyAtIndex(index); }
    // The index whose mode key is the string, else -1.
    static int64_t displayIndexForModeIDKey(NString* key);
    static int64_t firstDisplayWithModeID(NString* key) { return displayIndexForModeIDKey(key); }

    // ---- authentication ----
    // True for -1, 0, 5 and 6.
    static bool authTypeStoresCredentials(int32_t type);
    // True when the server offers a type other than 4 and 9 (the session token).
    static bool hasSelectableAuthType(NArray* types);

    // ---- accessors ----
    int32_t authType();
    void setAuthType(int32_t type);
    NRef<NString> password();
    NRef<NString> configURL();
    void setConfigURL(NString* url);

protected:
    ~QDPSettings() override;

private:
    void applyURLCredentials(NDictionary* parameters);
    void applyURLViewOptions(NDictionary* parameters);
    NRef<NDictionary> activeDisplayDescriptor();
};
