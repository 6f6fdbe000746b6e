// The settings of a computer reached over RDP. Adds to the computer settings (RFBServerSettings.h) the
// "rdp." keys and their defaults, the RDP credentials (user name, password, domain) in the computer's
// keychain item, the older inline RD gateway keys and the item they turn into, the desktop size, scale
// and performance profiles, the RDP parameters of connection URLs, the editor's descriptors and the
// checks before saving.
//
// - Credentials: "rdp.username", "rdp.password", "rdp.domain" are kept in the keychain item as
//   "rdpUsername", "rdpPassword", "rdpDomain" while "rdp.needStoreAuth" is on (it is never saved, so a
//   computer read back answers true). The inline gateway's ("rdp.tsgUsername", "rdp.tsgPassword",
//   "rdp.tsgDomain") go under "rdpGatewayUsername", ... only while "rdp.tsgEnabled" and
//   "rdp.tsgNeedStoreAuth" are on.
// - Profiles: "rdp.desktopSizeProfile" names a fixed size, the custom size ("rdp.desktopWidth" x
//   "rdp.desktopHeight") or a size the RDP client takes from the window or screen; `desktopSize`
//   resolves the first two. Under "rdp.performanceProfileCustom" the eight "rdp.enable..." effect
//   switches decide; under the other performance profiles the RDP client does.
//
// Used on one thread at a time, like every computer's settings; no lock. Log tag "RDPSettings".
#pragma once

#include <cstdint>

#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"

// RDP keys.
#define kRDPKeyPort NSTR("rdp.port")
#define kRDPKeyUsername NSTR("rdp.username")
#define kRDPKeyPassword NSTR("rdp.password")
#define kRDPKeyDomain NSTR("rdp.domain")
#define kRDPKeyNeedStoreAuth NSTR("rdp.needStoreAuth")
#define kRDPKeyCertStore NSTR("rdp.certStore")
#define kRDPKeyTsgEnabled NSTR("rdp.tsgEnabled")
#define kRDPKeyTsgHost NSTR("rdp.tsgHost")
#define kRDPKeyTsgPort NSTR("rdp.tsgPort")
#define kRDPKeyTsgBypassLocal NSTR("rdp.tsgBypassLocal")
#define kRDPKeyTsgUseSameCredentials NSTR("rdp.tsgUseSameCredentials")
#define kRDPKeyTsgUsername NSTR("rdp.tsgUsername")
#define kRDPKeyTsgPassword NSTR("rdp.tsgPassword")
#define kRDPKeyTsgDomain NSTR("rdp.tsgDomain")
#define kRDPKeyTsgNeedStoreAuth NSTR("rdp.tsgNeedStoreAuth")
#define kRDPKeyRemoteAppMode NSTR("rdp.remoteAppMode")
#define kRDPKeyRemoteAppProgram NSTR("rdp.remoteAppProgram")
#define kRDPKeyRemoteAppCmdLine NSTR("rdp.remoteAppCmdLine")
#define kRDPKeyRemoteAppWorkDir NSTR("rdp.remoteAppWorkDir")
#define kRDPKeyTsmfEnabled NSTR("rdp.tsmfEnabled")
#define kRDPKeyAlternateShell NSTR("rdp.alternateShell")
#define kRDPKeyShellWorkingDirectory NSTR("rdp.shellWorkingDirectory")
#define kRDPKeyDesktopSizeProfile NSTR("rdp.desktopSizeProfile")
#define kRDPKeyDesktopScaleProfile NSTR("rdp.desktopScaleProfile")
#define kRDPKeyDesktopWidth NSTR("rdp.desktopWidth")
#define kRDPKeyDesktopHeight NSTR("rdp.desktopHeight")
#define kRDPKeyUseMultimon NSTR("rdp.useMultimon")
#define kRDPKeyConsoleSession NSTR("rdp.consoleSession")
#define kRDPKeyPerformanceProfile NSTR("rdp.performanceProfile")
#define kRDPKeyColorDepth NSTR("rdp.colorDepth")
#define kRDPKeyEnableWallpaper NSTR("rdp.enableWallpaper")
#define kRDPKeyEnableFullWindowDrag NSTR("rdp.enableFullWindowDrag")
#define kRDPKeyEnableMenuAnimations NSTR("rdp.enableMenuAnimations")
#define kRDPKeyEnableTheming NSTR("rdp.enableTheming")
#define kRDPKeyEnableCursorShadow NSTR("rdp.enableCursorShadow")
#define kRDPKeyEnableCursorSettings NSTR("rdp.enableCursorSettings")
#define kRDPKeyEnableFontSmoothing NSTR("rdp.enableFontSmoothing")
#define kRDPKeyEnableDesktopComposition NSTR("rdp.enableDesktopComposition")
#define kRDPKeyKeyboardMode NSTR("rdp.keyboardMode")
#define kRDPKeyOptimizeForRetina NSTR("rdp.optimizeForRetina")
#define kRDPKeyRedirectSound NSTR("rdp.redirectSound")
#define kRDPKeyRedirectSoundRecording NSTR("rdp.redirectSoundRecording")
#define kRDPKeyRedirectPrinters NSTR("rdp.redirectPrinters")
#define kRDPKeyRedirectFilesMode NSTR("rdp.redirectFilesMode")
#define kRDPKeyRedirectDisksCustomFolder NSTR("rdp.redirectDisksCustomFolder")
#define kRDPKeyRedirectDisksCustomFolderBookmark NSTR("rdp.redirectDisksCustomFolderBookmark")
#define kRDPKeyCompression NSTR("rdp.compression")
#define kRDPKeyEnableNSCodec NSTR("rdp.enableNSCodec")
#define kRDPKeyEnableRemoteFX NSTR("rdp.enableRemoteFX")
#define kRDPKeyRemoteFXMode NSTR("rdp.RemoteFXMode")
#define kRDPKeyEnableEGFX NSTR("rdp.enableEGFX")
#define kRDPKeyDisableEGFXH264 NSTR("rdp.disableEGFXH264")
#define kRDPKeyEnableUSBDR NSTR("rdp.enableUSBDR")
#define kRDPKeyEnableNLA NSTR("rdp.enableNLA")
#define kRDPKeyIgnoreCert NSTR("rdp.ignoreCert")
#define kRDPKeyDisableExtRAIL NSTR("rdp.disableExtRAIL")
#define kRDPKeyDisableRAILMultiwindow NSTR("rdp.disableRAILMultiwindow")

// Desktop size profiles.
#define kRDPSizeAutofit NSTR("rdp.desktopSizeProfileAutofit")
#define kRDPSizeFullscreen NSTR("rdp.desktopSizeProfileFullscreen")
#define kRDPSizeFullscreenPortrait NSTR("rdp.desktopSizeProfileFullscreenPortrait")
#define kRDPSizeFullscreenLandscape NSTR("rdp.desktopSizeProfileFullscreenLandscape")
#define kRDPSizeCustom NSTR("rdp.desktopSizeProfileCustom")
// Scale profiles.
#define kRDPScaleAuto NSTR("rdp.desktopScaleProfileAuto")
#define kRDPScale100 NSTR("rdp.desktopScaleProfile100")
#define kRDPScale125 NSTR("rdp.desktopScaleProfile125")
#define kRDPScale150 NSTR("rdp.desktopScaleProfile150")
#define kRDPScale175 NSTR("rdp.desktopScaleProfile175")
#define kRDPScale200 NSTR("rdp.desktopScaleProfile200")
// Performance profiles.
#define kRDPPerformanceAuto NSTR("rdp.performanceProfileAuto")
#define kRDPPerformance3G NSTR("rdp.performanceProfile3G")
#define kRDPPerformanceBroadband NSTR("rdp.performanceProfileBroadband")
#define kRDPPerformanceLAN NSTR("rdp.performanceProfileLAN")
#define kRDPPerformanceCustom NSTR("rdp.performanceProfileCustom")
// Sound.
#define kRDPSoundNone NSTR("rdp.redirectSoundNone")
#define kRDPSoundPlayOnComputer NSTR("rdp.redirectSoundPlayOnComputer")
#define kRDPSoundQualityDynamic NSTR("rdp.redirectSoundQualityDynamic")
#define kRDPSoundQualityMedium NSTR("rdp.redirectSoundQualityMedium")
#define kRDPSoundQualityHigh NSTR("rdp.redirectSoundQualityHigh")
// File redirection.
#define kRDPDisksNone NSTR("rdp.redirectDisksMode.none")
#define kRDPDisksAll NSTR("rdp.redirectDisksMode.allDisks")
#define kRDPDisksHome NSTR("rdp.redirectDisksMode.home")
#define kRDPDisksDocuments NSTR("rdp.redirectDisksMode.documents")
#define kRDPDisksCustomFolder NSTR("rdp.redirectDisksMode.customFolder")
// RemoteFX and keyboard.
#define kRDPRemoteFXVideo NSTR("rdp.RemoteFXMode.video")
#define kRDPRemoteFXImage NSTR("rdp.RemoteFXMode.image")
#define kRDPKeyboardModeUnicode NSTR("vnc.keyboardModeUnicode")
#define kRDPKeyboardModeKeysyms NSTR("vnc.keyboardModeKeysyms")

// The keychain item's entries.
#define kRDPItemUsername NSTR("rdpUsername")
#define kRDPItemPassword NSTR("rdpPassword")
#define kRDPItemDomain NSTR("rdpDomain")
#define kRDPItemGatewayUsername NSTR("rdpGatewayUsername")
#define kRDPItemGatewayPassword NSTR("rdpGatewayPassword")
#define kRDPItemGatewayDomain NSTR("rdpGatewayDomain")

constexpr int64_t kRDPDefaultPort = 3389;
constexpr int32_t kRDPDefaultDesktopWidth = 1024;
constexpr int32_t kRDPDefaultDesktopHeight = 768;
constexpr int32_t kRDPDefaultColorDepth = 32;
constexpr int64_t kRDPRemoteAppCmdLineMaxLength = 16000;

// A desktop size in pixels.
struct RDPDesktopSize {
    int64_t width = 0;
    int64_t height = 0;
};

class RDPSettings : public RFBServerSettings {
    N_OBJECT(RDPSettings)
public:
    RDPSettings();
    static NObject* create();
    void* cast(const char* token) override;

    // ---- the editor ----
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;
    // The base's findings, then the port ("errorServerPort"), the custom folder of file redirection
    // ("errorRedirectFolder") and, while the inline gateway is on, its host and port.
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
    // Drops the passwords and the certificate entry; user names and domains stay.
    void clearCredentials() override;
    void clearUnstoredSecrets() override;
    void applyURLParameters(NDictionary* parameters) override;
    int64_t port() override;
    // Written straight into the dictionary: neither the defaults nor the secrets flag change.
    void setPort(int64_t port) override;
    // "DOMAIN\user" when both are there, else the user name (the secrets are loaded first).
    NRef<NString> username() override;
    // "RDP".
    NRef<NString> protocolTitle() override;

    // ---- RDP ----
    // The inline gateway keys as a new RD gateway item (not saved) on the keychain given, else the
    // shared keychain (not the computer's), or null while "rdp.tsgEnabled" is off.
    NRef<RDGServerSettings> inlineGatewaySettings(NKeychain* keychain = nullptr);
    // The size of the fixed and custom size profiles. NResultFail, leaving `size` as the caller
    // filled it, for the window and screen profiles and unknown names.
    NResult desktopSize(RDPDesktopSize* size);
    // The URL switch rule: a text parameter is stored as (its decimal value != 0) under the key and
    // true answered; otherwise nothing changes and false is answered.
    bool setBoolFromURLParameter(NDictionary* parameters, NString* name, NString* key);

protected:
    ~RDPSettings() override;

private:
    void applyURLCredentials(NDictionary* parameters);
    void applyURLDisplay(NDictionary* parameters);
    void applyURLPerformance(NDictionary* parameters);
    void applyURLRedirection(NDictionary* parameters);
    void applyURLPrograms(NDictionary* parameters);
};
