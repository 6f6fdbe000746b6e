// The section builders the settings-editor models share (QDCommonModel.h).
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDCommonModel.h"
#include "settings/QDDisplayModes.h"
#include "settings/QDPSettings.h"
#include "settings/QDSettingsModel.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

// The class-factory name of the server list, which holds the stored shared credentials.
constexpr char kQDCommonModelServerListName[] = "QDServerList";

// The VNC security types that bring keys of their own.
constexpr int32_t kQDCommonModelSecurityVNCPassword = 2;
constexpr int32_t kQDCommonModelSecurityMacOSLogin = 30;
constexpr int32_t kQDCommonModelSecurityMSLogon = 113;
constexpr int32_t kQDCommonModelSecurityVeNCryptPlain = 259;

// A display list's entries: entry 0 describes all displays together, so a list of more than two
// entries has more than one display.
constexpr uint64_t kQDCommonModelSeveralDisplaysCount = 2;

void appendKey(NMutableArray* form, NString* key) {
    form->addObject(key);
}

bool kindIs(NString* kind, NString* expected) {
    return kind && kind->isEqual(expected);
}

}  // namespace

// ---- what the forms read ----

bool QDCommonModel::usesStoredCommonCredential(QDSettingsModel* settings) {
    NRef<NString> uid = settings ? settings->stringForKey(kRFBKeyCommonCredentialUID) : nullptr;
    if (!uid || uid->length() == 0) return false;
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return false;
    // Looked up by its name: this library does not know the class. A program without a server list
    // has no stored credentials.
    NRef<NObject> list = factory->singletonForName(kNClassFactoryName, kQDCommonModelServerListName);
    MQDCommonCredentialSource* source = ncast<MQDCommonCredentialSource>(list.get());
    return source && source->commonCredentialWithUid(uid.get(), true) != nullptr;
}

bool QDCommonModel::settingIs(QDSettingsModel* settings, NString* key, NString* value) {
    NRef<NString> stored = settings ? settings->stringForKey(key) : nullptr;
    return stored && value && stored->isEqual(value);
}

bool QDCommonModel::settingIsOn(QDSettingsModel* settings, NString* key) {
    return settings && settings->boolForKey(key);
}

bool QDCommonModel::settingHasValue(QDSettingsModel* settings, NString* key) {
    NRef<NObject> value = settings ? settings->objectForKey(key) : nullptr;
    if (!value) return false;
    NString* text = ncast<NString>(value.get());
    return !text || text->length() > 0;
}

bool QDCommonModel::optionIsOn(NDictionary* options, NString* flag) {
    if (!options) return false;
    NRef<NObject> value = options->objectForKey(flag);
    NNumber* number = ncast<NNumber>(value.get());
    return number && number->boolValue();
}

NRef<NArray> QDCommonModel::displayListOf(QDSettingsModel* settings) {
    RFBServerSettings* computer = ncast<RFBServerSettings>(settings);
    return computer ? computer->displayList() : nullptr;
}

// ---- shared sections ----

void QDCommonModel::addCredentialField(QDSettingsModel*, NMutableArray* form) {
    if (!form) return;
    NRef<NMutableDictionary> item = NMutableDictionary::dictionaryWithObjectForKey(
        kQDSettingsItemCommonCredentialUID, kQDSettingsItemType);
    item->setObjectForKey(kRFBKeyCommonCredentialUID, kQDSettingsItemID);
    item->setObjectForKey(nlocalize("Use credentials", "[Common] Server Settings - label").get(),
                          kQDSettingsItemLocalizedTitle);
    form->addObject(item.get());
}

void QDCommonModel::addVNCAuthenticationKeys(QDSettingsModel* settings, NMutableArray* form) {
    if (!form) return;
    addCredentialField(settings, form);
    // A stored credential supplies the login.
    if (usesStoredCommonCredential(settings)) return;
    appendKey(form, NSTR("securityType"));
    RFBSettings* vnc = ncast<RFBSettings>(settings);
    if (!vnc || !vnc->hasSecurityType()) return;
    switch (vnc->securityType()) {
        case kQDCommonModelSecurityVNCPassword:
            appendKey(form, NSTR("vncPassword"));
            break;
        case kQDCommonModelSecurityMacOSLogin:
            appendKey(form, NSTR("apple.username"));
            appendKey(form, NSTR("apple.password"));
            break;
        case kQDCommonModelSecurityMSLogon:
            appendKey(form, NSTR("ultra.username"));
            appendKey(form, NSTR("ultra.password"));
            break;
        case kQDCommonModelSecurityVeNCryptPlain:
            appendKey(form, NSTR("plain.username"));
            appendKey(form, NSTR("plain.password"));
            break;
        default:  // ask if needed, no security and the rest: no keys of their own
            break;
    }
}

void QDCommonModel::addVNCSettingsKeys(QDSettingsModel* settings, NMutableArray* form, NString* kind) {
    if (!form || !settingIs(settings, kRFBKeyConnectionType, kQDConnectionTypeVNC)) return;
    bool live = isLiveKind(kind);
    if (!live) appendKey(form, NSTR("serverType"));
    if (kindIs(kind, kQDSettingsModelKindAndroid) || kindIs(kind, kQDSettingsModelKindAndroidLive)) {
        appendKey(form, NSTR("droid.keyboardType"));
        appendKey(form, NSTR("serverKeyboardLayout"));
    }
    NRef<NString> serverType = settings->stringForKey(NSTR("serverType"));
    if (serverType) {
        bool apple = serverType->isEqual(NSTR("apple"));
        if (apple) {
            if (!live) appendKey(form, NSTR("vnc.keyboardType"));
            appendKey(form, NSTR("apple.encryptionMode"));
            appendKey(form, NSTR("apple.qualityLevel"));
            appendKey(form, NSTR("apple.serverScalingEnabled"));
            if (live) {
                NRef<NArray> displays = displayListOf(settings);
                if (displays && displays->count() > kQDCommonModelSeveralDisplaysCount)
                    appendKey(form, NSTR("apple.activeDisplayID"));
                if (settingIsOn(settings, NSTR("apple.displayTypeSupported")))
                    appendKey(form, NSTR("apple.displayType"));
            }
        } else {
            if (!serverType->isEqual(NSTR("ultra")) && !serverType->isEqual(NSTR("x11vnc")) &&
                !serverType->isEqual(NSTR("serverType.vine")))
                appendKey(form, NSTR("hostOS"));
            if (serverType->isEqual(NSTR("serverType.auto")) || serverType->isEqual(NSTR("other")))
                appendKey(form, NSTR("vnc.keyboardMode"));
            appendKey(form, NSTR("vnc.keyboardType"));
            appendKey(form, NSTR("generic.preferredEncodings"));
            appendKey(form, NSTR("generic.preferredBpp"));
        }
        if (live && settingIsOn(settings, kRFBKeyClipboardIsAutoSyncAvailable) &&
            !(apple && settingIsOn(settings, NSTR("apple.keyboardModeSendClipboard"))))
            appendKey(form, kRFBKeyClipboardIsAutoSyncEnabled);
    }
    appendKey(form, kRFBKeyHideLocalCursor);
}

void QDCommonModel::addSSHTunnelSection(QDSettingsModel*, NMutableArray* form, bool disabled, bool withHeader,
                                        bool withHint) {
    if (!form) return;
    if (withHeader)
        addSectionHeader(form, nlocalize("SSH tunnel ", "SSH section").get(), kQDSettingsSectionLevelSection,
                         nullptr, NSTR("ssh"));
    NRef<NMutableDictionary> item =
        NMutableDictionary::dictionaryWithObjectForKey(kQDSettingsItemSSHServer, kQDSettingsItemType);
    item->setObjectForKey(kRFBKeySSHTunnelUID, kQDSettingsItemID);
    if (disabled) item->setObjectForKey(NNumber::trueNumber().get(), kQDSettingsItemIsDisabled);
    form->addObject(item.get());
    if (disabled && withHint)
        addHint(
            form,
            nlocalize("You can only use SSH tunnel if the RD gateway is disabled.", "SSH disabled").get());
}

void QDCommonModel::addRDGatewaySection(QDSettingsModel*, NMutableArray* form, bool disabled, bool withHeader,
                                        bool withHint) {
    if (!form) return;
    if (withHeader)
        addSectionHeader(form, nlocalize("RD gateway", "QD settings section RD gateway").get(),
                         kQDSettingsSectionLevelSection);
    NRef<NMutableDictionary> item =
        NMutableDictionary::dictionaryWithObjectForKey(kQDSettingsItemRDGatewayUID, kQDSettingsItemType);
    item->setObjectForKey(kRFBKeyRDPTsgUID, kQDSettingsItemID);
    if (disabled) item->setObjectForKey(NNumber::trueNumber().get(), kQDSettingsItemIsDisabled);
    form->addObject(item.get());
    if (disabled && withHint)
        addHint(
            form,
            nlocalize("You can only use RD gateway if the SSH tunnel is disabled.", "TSG disabled").get());
}

void QDCommonModel::addAgentSection(QDSettingsModel* settings, NMutableArray* form, bool editable) {
    if (!form) return;
    appendKey(form, kRFBKeyAgentUseAgentKind);
    if (settingIs(settings, kRFBKeyAgentUseAgentKind, kRFBAgentUseLocal)) {
        appendKey(form, kRFBKeyAddress);
        appendKey(form, kRFBKeyAgentPort);
    } else if (settingIs(settings, kRFBKeyAgentUseAgentKind, kRFBAgentUseCloud)) {
        addComputerIDField(form, !editable);
    }
}

void QDCommonModel::addComputerIDField(NMutableArray* form, bool disabled) {
    addStringField(form, kRFBKeyAgentMachineUID, nlocalize("Computer ID", "Agent Machine UID").get(),
                   nlocalize("computer ID", "Agent Machine UID prompt").get(), false, disabled);
}

void QDCommonModel::addQDPProtocolField(QDSettingsModel*, NMutableArray* form) {
    if (!form) return;
    NRef<NMutableDictionary> item =
        NMutableDictionary::dictionaryWithObjectForKey(kQDSettingsItemSelect, kQDSettingsItemType);
    item->setObjectForKey(kRFBKeyQDPProtocol, kQDSettingsItemID);
    item->setObjectForKey(NMutableArray::arrayWithObjects(kRFBQDPProtocolTCP, kRFBQDPProtocolUDP).get(),
                          kQDSettingsItemValues);
    // The transport names are not translated.
    item->setObjectForKey(NMutableArray::arrayWithObjects(NSTR("TCP"), NSTR("UDP")).get(),
                          kQDSettingsItemFriendlyValues);
    item->setObjectForKey(nlocalize("Protocol", "Direct TARN protocol selection").get(),
                          kQDSettingsItemLocalizedTitle);
    form->addObject(item.get());
}

void QDCommonModel::addConnectionTypeField(NMutableArray* form, bool disabled) {
    NRef<NMutableArray> values =
        NMutableArray::arrayWithObjects(kQDConnectionTypeVNC, kQDConnectionTypeRDP, kQDConnectionTypeQDP);
    addSelectField(form, kRFBKeyConnectionType, values.get(), nullptr, disabled);
}

void QDCommonModel::addDisplayModeField(NString* modeKey, QDSettingsModel* settings, NMutableArray* form) {
    if (!form || !modeKey) return;
    RFBServerSettings* computer = ncast<RFBServerSettings>(settings);
    NRef<NString> hostOS = computer ? computer->effectiveHostOS() : nullptr;
    bool macStyle = hostOS && hostOS->isEqual(NSTR("macosx"));
    NRef<NMutableArray> modeIDs = NMutableArray::array();
    NRef<NMutableArray> modeTitles = NMutableArray::array();
    int64_t index = QDPSettings::displayIndexForModeIDKey(modeKey);
    NRef<NArray> displays = displayListOf(settings);
    uint64_t displayCount = displays ? displays->count() : 0;
    if (index >= 0 && displayCount > static_cast<uint64_t>(index) + 1) {
        NDictionary* display =
            ncast<NDictionary>(displays->objectAtIndexNoRetain(static_cast<uint64_t>(index) + 1));
        NRef<NObject> listed = display ? display->objectForKey(NSTR("modes")) : nullptr;
        if (NArray* modes = ncast<NArray>(listed.get())) {
            // Sorted in a copy: the computer's own list is left as the session reported it.
            NRef<NMutableArray> sorted = NMutableArray::arrayWithArray(modes);
            sortDisplayModes(sorted.get());
            for (uint64_t i = 0; i < sorted->count(); ++i) {
                NDictionary* mode = ncast<NDictionary>(sorted->objectAtIndexNoRetain(i));
                NRef<NObject> modeID = mode ? mode->objectForKey(NSTR("modeId")) : nullptr;
                NRef<NString> title = mode ? displayModeTitle(mode, macStyle) : nullptr;
                // A mode without an id or a title cannot be offered (values and titles stay paired).
                if (!modeID || !title) continue;
                modeIDs->addObject(modeID.get());
                modeTitles->addObject(title.get());
            }
        }
    }
    NRef<NString> title;
    if (displayCount > kQDCommonModelSeveralDisplaysCount) {
        NRef<NString> format = nlocalize("Display %d resolution", "Display Resolution");
        title = NString::stringWithFormat(format.get(), static_cast<int>(index + 1));
    } else {
        title = nlocalize("Display resolution", "Display Resolution");
    }
    NRef<NMutableDictionary> item =
        NMutableDictionary::dictionaryWithObjectForKey(kQDSettingsItemSelect, kQDSettingsItemType);
    item->setObjectForKey(modeKey, kQDSettingsItemID);
    if (title) item->setObjectForKey(title.get(), kQDSettingsItemLocalizedTitle);
    item->setObjectForKey(modeIDs.get(), kQDSettingsItemValues);
    item->setObjectForKey(modeTitles.get(), kQDSettingsItemFriendlyValues);
    form->addObject(item.get());
}
