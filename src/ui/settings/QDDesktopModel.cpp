#include "ui/settings/QDDesktopModel.h"

#include "foundation/text/NLocalize.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "ui/settings/QDFormSections.h"

namespace {

NRef<NString> desktopModelNotesTitle() {
    return nlocalize("Notes", "[desktop] notes field");
}

void addStartupSection(NMutableArray* form) {
    // No submodel: the keys stay on the settings object of the section before.
    QDSettingsModelBuilder::addSectionHeader(form,
                                             nlocalize("Startup", "QD RDP startup section header").get(),
                                             kQDSettingsSectionLevelSubsection, nullptr, NSTR("startup"));
    qdforms::addKeys(form, {NSTR("rdp.alternateShell"), NSTR("rdp.shellWorkingDirectory")});
    QDSettingsModelBuilder::addHint(
        form, nlocalize("Note: startup options are only available on Windows Server.", "RDP Startup comment")
                  .get());
}

void addVNCComputerSections(QDSettingsModel* settings, NMutableArray* form, NString* kind) {
    form->addObject(NSTR("port"));
    qdforms::addNotesField(form, desktopModelNotesTitle().get());
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("VNC", "VNC connection section header").get(),
                                             kQDSettingsSectionLevelSection);
    QDSettingsModelBuilder::addSectionHeader(
        form, nlocalize("Authentication", "QD settings section server auth").get(),
        kQDSettingsSectionLevelSubsection, nullptr, NSTR("authentication"));
    QDSettingsModelBuilder::addSectionHint(
        form, nlocalize("VNC authentication scheme", "QD settings auth section hint").get(),
        NSTR("authentication"));
    QDCommonModel::addVNCAuthenticationKeys(settings, form);
    // A level-0 header: the "Settings" subsection below is then listed under "SSH tunnel ".
    if (qdforms::usesNoAgent(settings))
        QDCommonModel::addSSHTunnelSection(settings, form, false, true, false);
    QDSettingsModelBuilder::addSectionHeader(form,
                                             nlocalize("Settings", "QD settings VNC settings section").get(),
                                             kQDSettingsSectionLevelSubsection, nullptr, NSTR("settings"));
    QDCommonModel::addVNCSettingsKeys(settings, form, kind);
}

void addRDPComputerSections(QDSettingsModel* settings, NMutableArray* form) {
    form->addObject(NSTR("rdp.port"));
    qdforms::addNotesField(form, desktopModelNotesTitle().get());
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("RDP", "RDP connection section header").get(),
                                             kQDSettingsSectionLevelSection);
    QDSettingsModelBuilder::addSectionHeader(
        form, nlocalize("Authentication", "RDP connection section header").get(),
        kQDSettingsSectionLevelSubsection, nullptr, NSTR("authentication"));
    QDSettingsModelBuilder::addSectionHint(
        form, nlocalize("RDP authentication parameters", "QD settings auth section hint").get(),
        NSTR("authentication"));
    QDCommonModel::addCredentialField(settings, form);
    qdforms::addRDPLoginKeys(settings, form);
    if (qdforms::usesNoAgent(settings)) {
        QDSettingsModelBuilder::addSectionHeader(
            form, nlocalize("Gateway", "Gateway connection section header").get(),
            kQDSettingsSectionLevelSubsection, nullptr, NSTR("rdg"));
        QDSettingsModelBuilder::addSectionHint(
            form, nlocalize("Select either SSH tunnel or RD gateway", "QD settings auth section hint").get(),
            NSTR("rdg"));
        qdforms::addTunnelAndGatewayChoices(settings, form, false, false);
    }
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("Settings", "RDP section settings").get(),
                                             kQDSettingsSectionLevelSubsection, nullptr, NSTR("settings"));
    QDDesktopModel::addRDPSettingsKeys(settings, form);
    QDSettingsModelBuilder::addSectionHeader(
        form, nlocalize("Performance", "QD RDP performance section header").get(),
        kQDSettingsSectionLevelSubsection, nullptr, NSTR("performance"));
    QDDesktopModel::addRDPPerformanceKeys(settings, form);
    addStartupSection(form);
}

void addQDPComputerSections(QDSettingsModel* settings, NMutableArray* form) {
    if (qdforms::usesNoAgent(settings)) {
        form->addObject(NSTR("qdp.port"));
        QDCommonModel::addQDPProtocolField(settings, form);
    }
    qdforms::addNotesField(form, desktopModelNotesTitle().get());
    QDDesktopModel::addQDPSection(settings, form);
}

void addCloudVNCSections(RFBServerSettings* connection, NMutableArray* form, NString* kind) {
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("VNC", "VNC connection section header").get(),
                                             kQDSettingsSectionLevelSection, connection);
    QDSettingsModelBuilder::addSectionHeader(
        form, nlocalize("Authentication", "QD settings section server auth").get(),
        kQDSettingsSectionLevelSubsection, connection, NSTR("authentication"));
    QDSettingsModelBuilder::addSectionHint(
        form, nlocalize("VNC/Screen Sharing authentication scheme", "QD settings auth section hint").get(),
        NSTR("authentication"));
    QDCommonModel::addVNCAuthenticationKeys(connection, form);
    QDSettingsModelBuilder::addSectionHeader(form,
                                             nlocalize("Settings", "QD settings VNC settings section").get(),
                                             kQDSettingsSectionLevelSubsection, connection, NSTR("settings"));
    QDCommonModel::addVNCSettingsKeys(connection, form, kind);
}

void addCloudRDPSections(RFBServerSettings* connection, NMutableArray* form) {
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("RDP", "VNC connection section header").get(),
                                             kQDSettingsSectionLevelSection, connection);
    QDSettingsModelBuilder::addSectionHeader(
        form, nlocalize("Authentication", "QD settings section server auth").get(),
        kQDSettingsSectionLevelSubsection, connection, NSTR("authentication"));
    QDSettingsModelBuilder::addSectionHint(
        form, nlocalize("RDP authentication", "QD settings auth section hint").get(), NSTR("authentication"));
    QDCommonModel::addCredentialField(connection, form);
    qdforms::addRDPLoginKeys(connection, form);
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("Settings", "RDP section settings").get(),
                                             kQDSettingsSectionLevelSubsection, connection, NSTR("settings"));
    QDDesktopModel::addRDPSettingsKeys(connection, form);
    QDSettingsModelBuilder::addSectionHeader(form, nlocalize("Performance", "RDP section perf").get(),
                                             kQDSettingsSectionLevelSubsection, connection,
                                             NSTR("performance"));
    QDDesktopModel::addRDPPerformanceKeys(connection, form);
    addStartupSection(form);
}

}  // namespace

void* QDDesktopModel::cast(const char* token) {
    N_CAST_AS(QDDesktopModel)
    return QDCommonModel::cast(token);
}

bool QDDesktopModel::handlesKind(NString* kind, NDictionary*) {
    return kind && (kind->isEqual(kQDSettingsModelKindDesktop) || kind->isEqual(kQDSettingsModelKindLive));
}

NRef<NMutableArray> QDDesktopModel::buildModel(NString* kind, NDictionary*, QDSettingsModel* settings) {
    if (QDCloudSettings* cloud = ncast<QDCloudSettings>(settings)) return buildCloudComputerForm(cloud, kind);
    return buildComputerForm(settings, kind);
}

NRef<NMutableArray> QDDesktopModel::buildComputerForm(QDSettingsModel* settings, NString* kind) {
    NRef<NMutableArray> form = NMutableArray::array();
    addSectionHeader(form.get(), nlocalize("Connection", "QD settings connection section header").get(),
                     kQDSettingsSectionLevelSection, nullptr, NSTR("computer"));
    addSectionHint(form.get(), nlocalize("Basic connection settings", "QD settings auth section hint").get(),
                   NSTR("computer"));
    qdforms::addKeys(form.get(), {kRFBKeyName, kRFBKeyCategories, kRFBKeyPrivacyStoreThumbnail});
    if (QDGlobalPolicy::isCloudAllowed()) addAgentSection(settings, form.get(), true);
    if (qdforms::usesNoAgent(settings)) form->addObject(kRFBKeyAddress);
    if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeVNC)) {
        addVNCComputerSections(settings, form.get(), kind);
    } else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeRDP)) {
        addRDPComputerSections(settings, form.get());
    } else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeQDP)) {
        addQDPComputerSections(settings, form.get());
    }  // SSH and other types: the common part only
    return form;
}

NRef<NMutableArray> QDDesktopModel::buildCloudComputerForm(QDCloudSettings* settings, NString* kind) {
    NRef<NMutableArray> form = NMutableArray::array();
    addSectionHeader(form.get(), nlocalize("Computer", "QD settings connection section header").get(),
                     kQDSettingsSectionLevelSection, nullptr, NSTR("computer"));
    addSectionHint(form.get(),
                   nlocalize("Basic computer parameters", "QD settings connection section hint").get(),
                   NSTR("computer"));
    qdforms::addKeys(form.get(), {kRFBKeyName, kRFBKeyCategories, kRFBKeyPrivacyStoreThumbnail});
    qdforms::addNotesField(form.get(), desktopModelNotesTitle().get());
    if (!settings) return form;
    NRef<NMutableArray> connections = settings->subsettingsForConnections();
    for (uint64_t i = 0; connections && i < connections->count(); ++i) {
        RFBServerSettings* connection = ncast<RFBServerSettings>(connections->objectAtIndexNoRetain(i));
        if (!connection) continue;
        if (settingIs(connection, kRFBKeyConnectionType, kQDConnectionTypeVNC)) {
            addCloudVNCSections(connection, form.get(), kind);
        } else if (settingIs(connection, kRFBKeyConnectionType, kQDConnectionTypeRDP)) {
            addCloudRDPSections(connection, form.get());
        } else if (settingIs(connection, kRFBKeyConnectionType, kQDConnectionTypeQDP)) {
            addQDPSection(connection, form.get());
        }
    }
    return form;
}

void QDDesktopModel::addRDPSettingsKeys(QDSettingsModel* settings, NMutableArray* form) {
    if (!settingIsOn(settings, NSTR("rdp.useMultimon"))) qdforms::addDesktopSizeKeys(settings, form);
    form->addObject(NSTR("rdp.desktopScaleProfile"));
    addHint(form,
            nlocalize("Note: Autofit and Desktop Scale are only available on non-server Windows editions "
                      "starting from Windows 8.1.",
                      "Autofit hint")
                .get());
    qdforms::addKeys(form, {NSTR("rdp.useMultimon"), NSTR("rdp.consoleSession"), NSTR("rdp.redirectSound"),
                            NSTR("rdp.redirectSoundRecording"), NSTR("rdp.redirectPrinters"),
                            NSTR("rdp.redirectFilesMode")});
    if (settingIs(settings, NSTR("rdp.redirectFilesMode"), NSTR("rdp.redirectDisksMode.customFolder")))
        form->addObject(NSTR("rdp.redirectDisksCustomFolder"));
}

void QDDesktopModel::addRDPPerformanceKeys(QDSettingsModel* settings, NMutableArray* form) {
    addSectionHint(form,
                   nlocalize("Settings which affect the performance of your RDP connection",
                             "QD settings auth section hint")
                       .get(),
                   NSTR("performance"));
    qdforms::addPerformanceProfileKeys(settings, form);
    addBoolField(form, NSTR("rdp.optimizeForRetina"),
                 nlocalize("Optimize for Retina displays", "[desktop] sound").get(), false);
    addHint(form, nlocalize("Only recommended for connections to Windows 10, Windows Server 2016, and later.",
                            "Autofit hint")
                      .get());
}

void QDDesktopModel::addQDPSection(QDSettingsModel* settings, NMutableArray* form) {
    addSectionHeader(form, nlocalize("TARN", "TARN connection section header").get(),
                     kQDSettingsSectionLevelSection, settings);
    addSectionHeader(form, nlocalize("Authentication", "QDP settings section auth").get(),
                     kQDSettingsSectionLevelSubsection, settings, NSTR("authentication"));
    addSectionHint(form, nlocalize("TARN authentication scheme", "QD settings auth section hint").get(),
                   NSTR("authentication"));
    qdforms::addQDPAuthenticationItems(settings, form, nlocalize("Access code", "Access code").get());
    addSectionHeader(form, nlocalize("Settings", "QD settings QDP params section").get(),
                     kQDSettingsSectionLevelSubsection, settings, NSTR("settings"));
    form->addObject(NSTR("qdp.qualityLevel"));
    addBoolField(form, NSTR("qdp.enableSound"), nlocalize("Enable remote sound", "[desktop] sound").get(),
                 false);
    qdforms::addKeys(form, {NSTR("qdp.keyboardMode"), kRFBKeyHideLocalCursor, kRFBKeyAlwaysShowCursor});
}

void QDDesktopModel::addRemoteAppKeys(QDSettingsModel* settings, NMutableArray* form) {
    form->addObject(NSTR("rdp.remoteAppMode"));
    if (settingIsOn(settings, NSTR("rdp.remoteAppMode")))
        qdforms::addKeys(
            form, {NSTR("rdp.remoteAppProgram"), NSTR("rdp.remoteAppCmdLine"), NSTR("rdp.remoteAppWorkDir")});
    qdforms::addKeys(form, {NSTR("rdp.disableExtRAIL"), NSTR("rdp.disableRAILMultiwindow")});
}
