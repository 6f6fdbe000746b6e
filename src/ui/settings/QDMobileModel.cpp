#include "ui/settings/QDMobileModel.h"

#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "ui/settings/QDFormSections.h"

namespace {

// The display list's entry 0 describes all displays together; entries 1 on are the displays.
constexpr uint64_t kQDMobileModelSeveralDisplaysCount = 2;

// The action buttons of the iOS live form, in the order they are offered.
struct QDMobileModelAction {
    const char* flag;  // the option flag and the button's id
    const char* title;
    const char* comment;
    const char* icon;
    const char* darkIcon;
};

constexpr QDMobileModelAction kQDMobileModelActions[] = {
    {"takeScreenshot", "Take screenshot", "[iOS] take screenshot button", "action_screenshot",
     "action_screenshot_dark"},
    {"zoom11", "Zoom to 1:1", "[iOS] zoom 1:1 button", "action_1-1", "action_1-1_dark"},
    {"fullscreen", "Full screen mode", "[iOS] fullcreen mode button", "action_fullscreen",
     "action_fullscreen_dark"},
    {"unlockRemoteScreen", "Unlock remote screen", "[iOS] unlock remote screen", "action_unlock",
     "action_unlock_dark"},
    {"lockRemoteScreen", "Lock remote screen", "[iOS] lock remote screen", "action_lock", "action_lock_dark"},
    {"hideConnInfo", "Hide connection info", "[iOS] hide connection info", "action_info", "action_info_dark"},
    {"showConnInfo", "Show connection info", "[iOS] show connection info", "action_info", "action_info_dark"},
    {"sendClipboard", "Send clipboard", "[iOS] send cb action", "action_clipboard_send",
     "action_clipboard_send_dark"},
    {"recvClipboard", "Receive clipboard", "[iOS] recv cb action", "action_clipboard_receive",
     "action_clipboard_receive_dark"},
};

NRef<NString> mobileText(const char* text) {
    return NString::stringWithUTF8String(text);
}

void addMobileHeader(NMutableArray* form, const NRef<NString>& title) {
    QDSettingsModelBuilder::addSectionHeader(form, title.get(), kQDSettingsSectionLevelSection);
}

bool kindIs(NString* kind, NString* expected) {
    return kind && kind->isEqual(expected);
}

// "rdp.keyboardMode", then on Android the layout (for key codes) and the keyboard type.
void addMobileRDPKeyboardKeys(QDSettingsModel* settings, NMutableArray* form, bool android) {
    form->addObject(NSTR("rdp.keyboardMode"));
    if (!android) return;
    if (QDCommonModel::settingIs(settings, NSTR("rdp.keyboardMode"), NSTR("vnc.keyboardModeKeysyms")))
        form->addObject(kRFBKeyServerKeyboardLayout);
    form->addObject(kRFBKeyDroidKeyboardType);
}

void addMobileVNCSections(QDSettingsModel* settings, NMutableArray* form, NString* kind, bool onlySubmodel) {
    if (!onlySubmodel) form->addObject(NSTR("port"));
    addMobileHeader(form, nlocalize("Authentication", "QD settings section server auth"));
    QDCommonModel::addVNCAuthenticationKeys(settings, form);
    addMobileHeader(form, nlocalize("VNC settings", "QD settings VNC settings section"));
    QDCommonModel::addVNCSettingsKeys(settings, form, kind);
    if (qdforms::usesNoAgent(settings))
        QDCommonModel::addSSHTunnelSection(settings, form, false, true, false);
}

void addMobileRDPSections(QDSettingsModel* settings, NMutableArray* form, NString* kind, bool onlySubmodel) {
    if (!onlySubmodel) form->addObject(NSTR("rdp.port"));
    addMobileHeader(form, nlocalize("Authentication", "QD settings section server auth"));
    QDCommonModel::addCredentialField(settings, form);
    qdforms::addRDPLoginKeys(settings, form);
    QDMobileModel::addDesktopSection(settings, form);
    addMobileHeader(form, nlocalize("Performance", "QD RDP performance section header"));
    qdforms::addPerformanceProfileKeys(settings, form);
    addMobileHeader(form, nlocalize("Audio", "QD RDP audio section header"));
    qdforms::addKeys(form, {NSTR("rdp.redirectSound"), NSTR("rdp.redirectSoundRecording")});
    addMobileHeader(form, nlocalize("Keyboard", "RDP section keyboard"));
    addMobileRDPKeyboardKeys(settings, form, kindIs(kind, kQDSettingsModelKindAndroid));
    if (qdforms::usesNoAgent(settings)) qdforms::addTunnelAndGatewayChoices(settings, form, true, true);
    addMobileHeader(form, nlocalize("Advanced", "[Mobile] Server settings - section name"));
    qdforms::addKeys(
        form, {NSTR("rdp.consoleSession"), NSTR("rdp.alternateShell"), NSTR("rdp.shellWorkingDirectory")});
    QDSettingsModelBuilder::addHint(
        form, nlocalize("Startup and console options are only available on Windows Server.",
                        "[Mobile] Server settings - RDP Startup comment")
                  .get());
}

void addMobileQDPSections(QDSettingsModel* settings, NMutableArray* form, bool onlySubmodel) {
    if (!onlySubmodel && qdforms::usesNoAgent(settings)) form->addObject(NSTR("qdp.port"));
    addMobileHeader(form, nlocalize("Authentication", "[Mobile] Server settings - section name"));
    qdforms::addQDPAuthenticationItems(
        settings, form, nlocalize("Access code", "[Mobile] Server settings - text field name").get());
    addMobileHeader(form, nlocalize("Settings", "[Mobile] Server settings - section name"));
    form->addObject(NSTR("qdp.qualityLevel"));
    QDSettingsModelBuilder::addBoolField(
        form, NSTR("qdp.enableScaling"),
        nlocalize("Server scaling", "[mobile] Server settings - bool field name").get(), false);
    QDSettingsModelBuilder::addBoolField(form, NSTR("qdp.enableSound"),
                                         nlocalize("Enable remote sound", "[mobile] sound").get(), false);
    qdforms::addKeys(form, {NSTR("qdp.keyboardMode"), kRFBKeyHideLocalCursor, kRFBKeyAlwaysShowCursor});
}

void addLiveQDPSection(QDSettingsModel* settings, NMutableArray* form) {
    addMobileHeader(form, nlocalize("Connection", "QDP section settings"));
    NRef<NArray> displays = QDCommonModel::displayListOf(settings);
    uint64_t count = displays ? displays->count() : 0;
    if (count > kQDMobileModelSeveralDisplaysCount) form->addObject(NSTR("qdp.activeDisplayID"));
    for (uint64_t entry = 1; entry < count; ++entry) {
        NDictionary* display = ncast<NDictionary>(displays->objectAtIndexNoRetain(entry));
        NRef<NObject> listed = display ? display->objectForKey(NSTR("modes")) : nullptr;
        NArray* modes = ncast<NArray>(listed.get());
        if (!modes || modes->count() == 0) continue;
        // Mode keys exist for the first ten displays only.
        NRef<NString> modeKey = QDPSettings::displayModeIDKeyAtIndex(static_cast<int64_t>(entry) - 1);
        if (modeKey) QDCommonModel::addDisplayModeField(modeKey.get(), settings, form);
    }
    form->addObject(NSTR("qdp.qualityLevel"));
    if (QDCommonModel::settingIsOn(settings, kRFBKeyClipboardIsAutoSyncAvailable))
        form->addObject(kRFBKeyClipboardIsAutoSyncEnabled);
    form->addObject(NSTR("qdp.keyboardMode"));
}

void addLiveButtons(NMutableArray* form, NDictionary* options) {
    QDSettingsModelBuilder::addSectionHeader(form, nullptr, kQDSettingsSectionLevelSection);
    QDSettingsModelBuilder::addButton(form, NSTR("disconnect"),
                                      nlocalize("Disconnect", "Disconnect button").get(),
                                      NSTR("action_disconnect"), NSTR("action_disconnect_dark"), true);
    if (!options) return;
    for (const QDMobileModelAction& action : kQDMobileModelActions) {
        NRef<NString> flag = mobileText(action.flag);
        if (!QDCommonModel::optionIsOn(options, flag.get())) continue;
        QDSettingsModelBuilder::addButton(form, flag.get(), nlocalize(action.title, action.comment).get(),
                                          mobileText(action.icon).get(), mobileText(action.darkIcon).get(),
                                          false);
    }
}

}  // namespace

void* QDMobileModel::cast(const char* token) {
    N_CAST_AS(QDMobileModel)
    return QDCommonModel::cast(token);
}

bool QDMobileModel::handlesKind(NString* kind, NDictionary*) {
    return kind &&
           (kind->isEqual(kQDSettingsModelKindIOS) || kind->isEqual(kQDSettingsModelKindIOSLive) ||
            kind->isEqual(kQDSettingsModelKindAndroid) || kind->isEqual(kQDSettingsModelKindAndroidLive));
}

NRef<NMutableArray> QDMobileModel::buildModel(NString* kind, NDictionary* options,
                                              QDSettingsModel* settings) {
    if (isLiveKind(kind)) return buildLiveForm(kind, options, settings);
    if (QDCloudSettings* cloud = ncast<QDCloudSettings>(settings))
        return buildCloudComputerForm(kind, options, cloud);
    return buildComputerForm(kind, options, settings);
}

NRef<NMutableArray> QDMobileModel::buildComputerForm(NString* kind, NDictionary* options,
                                                     QDSettingsModel* settings) {
    NRef<NMutableArray> form = NMutableArray::array();
    NMutableArray* f = form.get();
    bool onlySubmodel = optionIsOn(options, kQDSettingsModelOptionOnlySubmodel);
    if (!onlySubmodel) {
        addMobileHeader(f, nlocalize("Common", "QD settings connection section header"));
        f->addObject(kRFBKeyName);
        if (!optionIsOn(options, kQDSettingsModelOptionHideCategorySelector)) f->addObject(kRFBKeyCategories);
        f->addObject(kRFBKeyPrivacyStoreThumbnail);
        addMobileHeader(f, nlocalize("Connection", "QD settings groups section"));
        // Unlike the desktop form: the address without an agent, else the agent keys.
        if (qdforms::usesNoAgent(settings))
            f->addObject(kRFBKeyAddress);
        else if (QDGlobalPolicy::isCloudAllowed())
            addAgentSection(settings, f, true);
    }
    if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeVNC))
        addMobileVNCSections(settings, f, kind, onlySubmodel);
    else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeRDP))
        addMobileRDPSections(settings, f, kind, onlySubmodel);
    else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeQDP))
        addMobileQDPSections(settings, f, onlySubmodel);
    if (!onlySubmodel) {
        addMobileHeader(f, nlocalize("Notes (optional)", "QD settings connection section header"));
        qdforms::addNotesField(f, nullptr);
    }
    return form;
}

NRef<NMutableArray> QDMobileModel::buildCloudComputerForm(NString*, NDictionary* options,
                                                          QDCloudSettings* settings) {
    NRef<NMutableArray> form = NMutableArray::array();
    NMutableArray* f = form.get();
    addMobileHeader(f, nlocalize("Common", "QD settings common section header"));
    f->addObject(kRFBKeyName);
    if (!optionIsOn(options, kQDSettingsModelOptionHideCategorySelector)) f->addObject(kRFBKeyCategories);
    f->addObject(kRFBKeyPrivacyStoreThumbnail);
    addMobileHeader(f, nlocalize("Connection", "QD settings connection section header"));
    NRef<NMutableArray> connections = settings ? settings->connections() : nullptr;
    for (uint64_t i = 0; connections && i < connections->count(); ++i) {
        QDServerInfoConnection* connection =
            ncast<QDServerInfoConnection>(connections->objectAtIndexNoRetain(i));
        if (!connection) continue;
        // A connection without settings of its own has nothing to open.
        NRef<RFBServerSettings> subsetting = settings->subsettingForConnection(connection);
        if (!subsetting) continue;
        NRef<NString> type = connection->connectionType();
        NRef<NString> title;
        if (type && type->isEqual(kQDConnectionTypeVNC))
            title = nlocalize("VNC settings", "[iOS] vnc settings item in settings");
        else if (type && type->isEqual(kQDConnectionTypeRDP))
            title = nlocalize("RDP settings", "[iOS] rdp settings item in settings");
        else if (type && type->isEqual(kQDConnectionTypeQDP))
            title = nlocalize("TARN settings", "[iOS] rdp settings item in settings");
        NRef<NMutableDictionary> itemOptions = NMutableDictionary::dictionaryWithObjectForKey(
            NNumber::trueNumber().get(), kQDSettingsModelOptionOnlySubmodel);
        addSubmodelField(f, QDCloudSettings::subsettingName(connection).get(), title.get(), subsetting.get(),
                         itemOptions.get());
    }
    addMobileHeader(f, nlocalize("Notes (optional)", "QD settings connection section header"));
    qdforms::addNotesField(f, nullptr);
    return form;
}

NRef<NMutableArray> QDMobileModel::buildLiveForm(NString* kind, NDictionary* options,
                                                 QDSettingsModel* settings) {
    NRef<NMutableArray> form = NMutableArray::array();
    NMutableArray* f = form.get();
    bool iOS = kindIs(kind, kQDSettingsModelKindIOSLive);
    bool android = kindIs(kind, kQDSettingsModelKindAndroidLive);
    if (iOS) addLiveButtons(f, options);
    if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeVNC)) {
        addMobileHeader(f, nlocalize("VNC settings", "QD settings VNC settings section"));
        addVNCSettingsKeys(settings, f, kind);
    } else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeRDP)) {
        if (settingIsOn(settings, NSTR("isViewResizeable"))) addDesktopSection(settings, f);
        if (settingIsOn(settings, kRFBKeyClipboardIsAutoSyncAvailable)) {
            addMobileHeader(f, nlocalize("Settings", "[mobile] RDP section settings"));
            f->addObject(kRFBKeyClipboardIsAutoSyncEnabled);
        }
        if (android) {
            addMobileHeader(f, nlocalize("Keyboard", "[Droid] keyboard section header"));
            addMobileRDPKeyboardKeys(settings, f, true);
        }
    } else if (settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeQDP)) {
        addLiveQDPSection(settings, f);
    }
    if (iOS) {
        addMobileHeader(f, nlocalize("Viewer", "[iOS] Viewer settings section header"));
        qdforms::addKeys(f, {kRFBKeyHideLocalCursor, kRFBKeyAlwaysShowCursor});
        if (!settingIsOn(settings, kRFBKeyHideLocalCursor)) f->addObject(NSTR("kQDAppSettingCursorScale"));
        qdforms::addKeys(f, {NSTR("kQDAppSettingScrollInverted"), NSTR("displayOnInViewer")});
        addMobileHeader(f, nlocalize("Bluetooth mouse", "[iOS] Swiftpoint mouse settings section header"));
        qdforms::addKeys(
            f, {NSTR("kQDAppSettingMouseSensitivity"), NSTR("kQDAppSettingMouseScrollSensitivity")});
    } else if (android) {
        qdforms::addKeys(f, {kRFBKeyHideLocalCursor, kRFBKeyAlwaysShowCursor});
    }
    return form;
}

void QDMobileModel::addDesktopSection(QDSettingsModel* settings, NMutableArray* form) {
    addMobileHeader(form, nlocalize("Desktop", "RDP section settings"));
    qdforms::addDesktopSizeKeys(settings, form);
    form->addObject(NSTR("rdp.desktopScaleProfile"));
    addHint(form,
            nlocalize("Note: Autofit and Desktop scale are only available on non-server Windows editions "
                      "starting from Windows 8.1.",
                      "Autofit hint")
                .get());
}
