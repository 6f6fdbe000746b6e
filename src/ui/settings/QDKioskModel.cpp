#include "ui/settings/QDKioskModel.h"

#include "foundation/text/NLocalize.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "ui/settings/QDFormSections.h"

namespace {

// The VNC security types whose keys the kiosk form offers (VeNCrypt's Unix login is not among them).
constexpr int32_t kQDKioskModelSecurityVNCPassword = 2;
constexpr int32_t kQDKioskModelSecurityMacOSLogin = 30;
constexpr int32_t kQDKioskModelSecurityMSLogon = 113;

void addKioskHeader(NMutableArray* form, NRef<NString> title) {
    QDSettingsModelBuilder::addSectionHeader(form, title.get(), kQDSettingsSectionLevelSection);
}

void addKioskSecurityKeys(QDSettingsModel* settings, NMutableArray* form) {
    form->addObject(NSTR("securityType"));
    RFBSettings* vnc = ncast<RFBSettings>(settings);
    if (!vnc || !vnc->hasSecurityType()) return;
    switch (vnc->securityType()) {
        case kQDKioskModelSecurityVNCPassword:
            form->addObject(NSTR("vncPassword"));
            break;
        case kQDKioskModelSecurityMacOSLogin:
            qdforms::addKeys(form, {NSTR("apple.username"), NSTR("apple.password")});
            break;
        case kQDKioskModelSecurityMSLogon:
            qdforms::addKeys(form, {NSTR("ultra.username"), NSTR("ultra.password")});
            break;
        default:
            break;
    }
}

}  // namespace

void* QDKioskModel::cast(const char* token) {
    N_CAST_AS(QDKioskModel)
    return QDCommonModel::cast(token);
}

bool QDKioskModel::handlesKind(NString* kind, NDictionary*) {
    return kind &&
           (kind->isEqual(kQDSettingsModelKindAndroidKiosk) ||
            kind->isEqual(kQDSettingsModelKindIOSVNCKiosk) ||
            kind->isEqual(kQDSettingsModelKindIOSRDPKiosk) || kind->isEqual(kQDSettingsModelKindWinRDPKiosk));
}

NRef<NMutableArray> QDKioskModel::buildModel(NString* kind, NDictionary*, QDSettingsModel* settings) {
    NRef<NMutableArray> form = NMutableArray::array();
    NMutableArray* f = form.get();
    bool android = kind && kind->isEqual(kQDSettingsModelKindAndroidKiosk);

    addKioskHeader(f, nlocalize("Connection", "QD settings connection section header"));
    qdforms::addKeys(f, {kRFBKeyAddress, NSTR("port")});

    addKioskHeader(f, nlocalize("Authentication", "QD settings section server auth"));
    addKioskSecurityKeys(settings, f);

    addSSHTunnelKeys(settings, f);
    f->addObject(NSTR("rdp.port"));  // in the tunnel's section

    addKioskHeader(f, nlocalize("Authentication", "QD settings section RDP auth"));
    qdforms::addKeys(f, {NSTR("rdp.domain"), NSTR("rdp.username"), NSTR("rdp.password")});

    addKioskHeader(f, nlocalize("RDP settings", "QD settings section RDP settings"));
    qdforms::addDesktopSizeKeys(settings, f);
    qdforms::addPerformanceProfileKeys(settings, f);
    f->addObject(NSTR("rdp.keyboardMode"));
    if (android) qdforms::addKeys(f, {kRFBKeyDroidKeyboardType, kRFBKeyServerKeyboardLayout});
    f->addObject(NSTR("rdp.redirectSound"));

    addKioskHeader(f, nlocalize("Kiosk settings", "Kiosk section settings"));
    qdforms::addKeys(f, {kRFBKeyKioskMasterPassword, NSTR("kiosk.autoReconnect")});
    if (android) qdforms::addKeys(f, {NSTR("kiosk.droidImmersiveMode"), NSTR("kiosk.droidShowToolbar")});
    f->addObject(NSTR("kiosk.fitAndLockScreen"));
    if (settingIsOn(settings, NSTR("kiosk.fitAndLockScreen"))) f->addObject(NSTR("kiosk.longTapForDrag"));
    f->addObject(NSTR("kiosk.dontDimScreen"));
    if (android) f->addObject(NSTR("kiosk.keepWIFI"));
    qdforms::addKeys(
        f, {NSTR("kiosk.visualizeClicks"), NSTR("kiosk.clickSounds"), NSTR("kiosk.hideMouseCursor")});
    return form;
}

void QDKioskModel::addSSHTunnelKeys(QDSettingsModel* settings, NMutableArray* form) {
    addKioskHeader(form, nlocalize("SSH tunnel", "SSH section"));
    addBoolField(form, kRFBKeySSHUseTunnel, nlocalize("Use SSH tunnel", "Use SSH tunnel").get(), false);
    if (!settingIsOn(settings, kRFBKeySSHUseTunnel)) return;
    qdforms::addKeys(form, {kRFBKeySSHTunnelHost, kRFBKeySSHTunnelPort, kRFBKeySSHTunnelUsername,
                            kRFBKeySSHTunnelAuthType});
    if (settingIs(settings, kRFBKeySSHTunnelAuthType, kRFBSSHAuthTypePasswordOrInteractive))
        form->addObject(kRFBKeySSHTunnelPassword);
    else if (settingIs(settings, kRFBKeySSHTunnelAuthType, kRFBSSHAuthTypePublicKey))
        qdforms::addKeys(form, {kRFBKeySSHTunnelPrivateKeyPathContent, kRFBKeySSHTunnelPublicKeyPassphrase});
}
