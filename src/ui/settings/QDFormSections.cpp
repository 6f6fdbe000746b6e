#include "ui/settings/QDFormSections.h"

#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "settings/QDCommonModel.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

// "qdp.authType" values that bring login fields.
constexpr int32_t kQDFormSectionsQDPAccessCode = 5;
constexpr int32_t kQDFormSectionsQDPSystemLogin = 6;

}  // namespace

namespace qdforms {

void addKeys(NMutableArray* form, std::initializer_list<NString*> keys) {
    for (NString* key : keys) form->addObject(key);
}

bool usesNoAgent(QDSettingsModel* settings) {
    return QDCommonModel::settingIs(settings, kRFBKeyAgentUseAgentKind, kRFBAgentUseAgentNone);
}

void addNotesField(NMutableArray* form, NString* title) {
    QDSettingsModelBuilder::addMultilineField(form, kRFBKeyNotes, title, nullptr, false, false);
}

void addDesktopSizeKeys(QDSettingsModel* settings, NMutableArray* form) {
    form->addObject(NSTR("rdp.desktopSizeProfile"));
    if (QDCommonModel::settingIs(settings, NSTR("rdp.desktopSizeProfile"),
                                 NSTR("rdp.desktopSizeProfileCustom")))
        addKeys(form, {NSTR("rdp.desktopWidth"), NSTR("rdp.desktopHeight")});
}

void addPerformanceProfileKeys(QDSettingsModel* settings, NMutableArray* form) {
    addKeys(form, {NSTR("rdp.performanceProfile"), NSTR("rdp.compression"), NSTR("rdp.colorDepth")});
    if (QDCommonModel::settingIs(settings, NSTR("rdp.performanceProfile"),
                                 NSTR("rdp.performanceProfileCustom")))
        addKeys(form, {NSTR("rdp.enableWallpaper"), NSTR("rdp.enableFullWindowDrag"),
                       NSTR("rdp.enableMenuAnimations"), NSTR("rdp.enableTheming"),
                       NSTR("rdp.enableCursorShadow"), NSTR("rdp.enableCursorSettings"),
                       NSTR("rdp.enableFontSmoothing"), NSTR("rdp.enableDesktopComposition")});
}

void addRDPLoginKeys(QDSettingsModel* settings, NMutableArray* form) {
    if (QDCommonModel::usesStoredCommonCredential(settings)) return;
    addKeys(form, {NSTR("rdp.username"), NSTR("rdp.password"), NSTR("rdp.domain")});
}

void addQDPLoginFields(QDSettingsModel* settings, NMutableArray* form, NString* accessCodeTitle) {
    NRef<NNumber> authType = settings ? settings->numberForKey(NSTR("qdp.authType")) : nullptr;
    if (!authType || authType->intValue() == kQDFormSectionsQDPSystemLogin) {
        form->addObject(NSTR("qdp.username"));
        QDSettingsModelBuilder::addPasswordField(form, NSTR("qdp.password"),
                                                 nlocalize("Password", "Password").get(),
                                                 nlocalize("password", "password prompt").get(), false);
    } else if (authType->intValue() == kQDFormSectionsQDPAccessCode) {
        QDSettingsModelBuilder::addPasswordField(form, NSTR("qdp.password"), accessCodeTitle,
                                                 nlocalize("access code", "access code prompt").get(), false);
    }
}

void addQDPAuthenticationItems(QDSettingsModel* settings, NMutableArray* form, NString* accessCodeTitle) {
    QDCommonModel::addCredentialField(settings, form);
    if (QDCommonModel::usesStoredCommonCredential(settings)) return;
    form->addObject(NSTR("qdp.authType"));
    addQDPLoginFields(settings, form, accessCodeTitle);
}

void addTunnelAndGatewayChoices(QDSettingsModel* settings, NMutableArray* form, bool withHeaders,
                                bool withHints) {
    bool gatewayInUse = QDCommonModel::settingIsOn(settings, NSTR("rdp.tsgEnabled")) ||
                        QDCommonModel::settingHasValue(settings, kRFBKeyRDPTsgUID);
    bool tunnelInUse = QDCommonModel::settingIsOn(settings, kRFBKeySSHUseTunnel) ||
                       QDCommonModel::settingHasValue(settings, kRFBKeySSHTunnelUID);
    QDCommonModel::addSSHTunnelSection(settings, form, gatewayInUse, withHeaders, withHints);
    QDCommonModel::addRDGatewaySection(settings, form, tunnelInUse, withHeaders, withHints);
}

}  // namespace qdforms
