#include "ui/settings/QDTVModel.h"

#include "foundation/text/NLocalize.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettingsKeys.h"
#include "ui/settings/QDFormSections.h"

namespace {

void addTVHeader(NMutableArray* form, const NRef<NString>& title) {
    QDSettingsModelBuilder::addSectionHeader(form, title.get(), kQDSettingsSectionLevelSection);
}

void addTVVNCSections(QDSettingsModel* settings, NMutableArray* form, NString* kind) {
    qdforms::addKeys(form, {NSTR("port"), kRFBKeyPrivacyStoreThumbnail});
    addTVHeader(form, nlocalize("Authentication", "QD settings section server auth"));
    QDCommonModel::addVNCAuthenticationKeys(settings, form);
    addTVHeader(form, nlocalize("VNC settings", "QD settings VNC settings section"));
    QDCommonModel::addVNCSettingsKeys(settings, form, kind);
    // Enabled, so without its hint.
    if (qdforms::usesNoAgent(settings)) QDCommonModel::addSSHTunnelSection(settings, form, false, true, true);
}

void addTVRDPSections(QDSettingsModel* settings, NMutableArray* form) {
    qdforms::addKeys(form, {NSTR("rdp.port"), kRFBKeyPrivacyStoreThumbnail});
    addTVHeader(form, nlocalize("Authentication", "QD settings section server auth"));
    qdforms::addKeys(form, {NSTR("rdp.username"), NSTR("rdp.password"), NSTR("rdp.domain")});
    QDTVModel::addDesktopSection(settings, form);
    addTVHeader(form, nlocalize("Performance", "QD RDP performance section header"));
    qdforms::addPerformanceProfileKeys(settings, form);
    addTVHeader(form, nlocalize("Audio", "QD RDP audio section header"));
    form->addObject(NSTR("rdp.redirectSound"));
    if (qdforms::usesNoAgent(settings)) qdforms::addTunnelAndGatewayChoices(settings, form, true, true);
    addTVHeader(form, nlocalize("Advanced", "QD RDP advanced section header"));
    qdforms::addKeys(
        form, {NSTR("rdp.consoleSession"), NSTR("rdp.alternateShell"), NSTR("rdp.shellWorkingDirectory")});
    QDSettingsModelBuilder::addHint(
        form,
        nlocalize("Startup and console options are only available on Windows Server.", "RDP Startup comment")
            .get());
}

void addTVQDPKeys(QDSettingsModel* settings, NMutableArray* form) {
    if (qdforms::usesNoAgent(settings)) form->addObject(NSTR("qdp.port"));
    qdforms::addKeys(form, {kRFBKeyPrivacyStoreThumbnail, NSTR("qdp.authType")});
    qdforms::addQDPLoginFields(settings, form, nlocalize("Access Code", "Access code").get());
    form->addObject(NSTR("qdp.qualityLevel"));
    QDSettingsModelBuilder::addBoolField(form, NSTR("qdp.enableScaling"),
                                         nlocalize("Server scaling", "[iOS] Server Scaling").get(), false);
    QDSettingsModelBuilder::addBoolField(form, NSTR("qdp.enableSound"),
                                         nlocalize("Redirect sound", "[iOS] Redirect Sound").get(), false);
    qdforms::addKeys(form, {kRFBKeyHideLocalCursor, kRFBKeyAlwaysShowCursor});
}

}  // namespace

void* QDTVModel::cast(const char* token) {
    N_CAST_AS(QDTVModel)
    return QDCommonModel::cast(token);
}

bool QDTVModel::handlesKind(NString* kind, NDictionary*) {
    return kind && kind->isEqual(kQDSettingsModelKindTVOS);
}

NRef<NMutableArray> QDTVModel::buildModel(NString* kind, NDictionary*, QDSettingsModel* settings) {
    NRef<NMutableArray> form = NMutableArray::array();
    NMutableArray* f = form.get();
    addTVHeader(f, nlocalize("Connection", "QD settings connection section header"));
    f->addObject(kRFBKeyName);
    // The computer ID is shown but cannot be changed here.
    if (QDGlobalPolicy::isCloudAllowed()) addAgentSection(settings, f, false);
    if (qdforms::usesNoAgent(settings)) f->addObject(kRFBKeyAddress);
    if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeVNC))
        addTVVNCSections(settings, f, kind);
    else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeRDP))
        addTVRDPSections(settings, f);
    else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeQDP))
        addTVQDPKeys(settings, f);
    return form;
}

void QDTVModel::addDesktopSection(QDSettingsModel* settings, NMutableArray* form) {
    addTVHeader(form, nlocalize("Desktop", "RDP section settings"));
    qdforms::addDesktopSizeKeys(settings, form);
    form->addObject(NSTR("rdp.desktopScaleProfile"));
    addHint(form,
            nlocalize("Note: Autofit and Desktop Scale are only available on non-server Windows editions "
                      "starting from Windows 8.1.",
                      "Autofit hint")
                .get());
}
