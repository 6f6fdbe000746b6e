#include "viewer/qt/actions/QDViewerActionsModel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "connection/MQDPlaybackControl.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonModel.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDDisplayModes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDPSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "viewer/qt/actions/QDViewerModelNames.h"
#include "viewer/qt/session/QDViewerWithActions.h"

namespace {

// Translator comments of the places a title appears in.
constexpr char kCommentMenuItem[] = "[Desktop] Viewer Toolbar - menuitem";
constexpr char kCommentButton[] = "[Desktop] Viewer Toolbar - button";
constexpr char kCommentMenuForm[] = "[Desktop] Viewer Toolbar - menuForm item";
constexpr char kCommentSelector[] = "[Desktop] Viewer Toolbar - selector";
constexpr char kCommentSlider[] = "[Desktop] Viewer Toolbar - slider";
constexpr char kCommentResolution[] = "[Desktop] Viewer Toolbar - submenu; display number";
constexpr char kCommentPlayerButton[] = "[Desktop] Player Toolbar - button";
constexpr char kCommentPlayerMenuForm[] = "[Desktop] Player Toolbar - menuForm item";

#define kViewResizeableKey NSTR("isViewResizeable")

NString* modelKey(const char* name) {
    return NString::constantStringNoRetain(name);
}

NRef<NString> modelText(const char* text, const char* comment) {
    return nlocalize(text, comment);
}

NRef<NNumber> modelBool(bool value) {
    return value ? NNumber::trueNumber() : NNumber::falseNumber();
}

// Whether the settings editor's form of the live kind names the key (as a field, or inside an item's
// own list of fields).
bool formContainsKey(NArray* form, NString* wanted, int depth) {
    if (!form || depth > 8) return false;
    for (uint64_t i = 0; i < form->count(); ++i) {
        NObject* element = form->objectAtIndexNoRetain(i);
        if (NString* field = ncast<NString>(element)) {
            if (field->isEqual(wanted)) return true;
        } else if (NDictionary* item = ncast<NDictionary>(element)) {
            if (NString* named = ncast<NString>(item->objectForKeyNoRetain(NSTR("key"))))
                if (named->isEqual(wanted)) return true;
            NRef<NArray> values = item->allValues();
            for (uint64_t j = 0; j < values->count(); ++j)
                if (formContainsKey(ncast<NArray>(values->objectAtIndexNoRetain(j)), wanted, depth + 1))
                    return true;
        }
    }
    return false;
}

bool modelIsString(NObject* value, NString* expected) {
    NString* text = ncast<NString>(value);
    return text && expected && text->isEqual(expected);
}

QDViewerModelEnvironment& currentModelEnvironment() {
    static QDViewerModelEnvironment environment = QDViewerModelEnvironment::standard();
    return environment;
}

}  // namespace

// ---- environment ----

const QDViewerModelEnvironment& QDViewerModelEnvironment::standard() {
    static const QDViewerModelEnvironment environment = [] {
        QDViewerModelEnvironment made;
        made.cloudServerWithUid = [](NString* uid) -> NRef<QDCloudSettings> {
            NRef<QDServerList> list = QDServerList::shared();
            return list && uid ? list->cloudServerWithUid(uid) : NRef<QDCloudSettings>();
        };
        made.storedServerInfoWithUid = [](NString* uid) -> NRef<QDServerInfo> {
            NRef<QDServerList> list = QDServerList::shared();
            if (!list || !uid) return NRef<QDServerInfo>();
            NRef<QDCommonSettings> stored = list->findServerWithUid(uid);
            if (RFBServerSettings* settings = stored ? ncast<RFBServerSettings>(stored.get()) : nullptr)
                return settings->scannedServerInfo();
            if (QDCloudSettings* cloud = stored ? ncast<QDCloudSettings>(stored.get()) : nullptr)
                return cloud->scannedServerInfo();
            return NRef<QDServerInfo>();
        };
        made.cloudServerInfo = [](QDCloudSettings* cloud) -> NRef<QDServerInfo> {
            return cloud ? cloud->scannedServerInfo() : NRef<QDServerInfo>();
        };
        made.gateway = [] { return QDGSConnection::sharedConnection(); };
        made.canViewReports = [](QDGSConnection* connection) { return connection->canViewReports(); };
        made.canRunSystemActions = [](QDGSConnection* connection) {
            return connection->canRunSystemActions();
        };
        made.canChat = [](QDGSConnection* connection) { return connection->canChat(); };
        made.sessionRecordingAllowed = [] {
            NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
            return !policy || policy->isSessionRecordingAllowed();
        };
        return made;
    }();
    return environment;
}

void QDViewerModelEnvironment::setCurrent(const QDViewerModelEnvironment& environment) {
    const QDViewerModelEnvironment& fallback = standard();
    QDViewerModelEnvironment& current = currentModelEnvironment();
    current.cloudServerWithUid =
        environment.cloudServerWithUid ? environment.cloudServerWithUid : fallback.cloudServerWithUid;
    current.storedServerInfoWithUid = environment.storedServerInfoWithUid
                                          ? environment.storedServerInfoWithUid
                                          : fallback.storedServerInfoWithUid;
    current.cloudServerInfo =
        environment.cloudServerInfo ? environment.cloudServerInfo : fallback.cloudServerInfo;
    current.gateway = environment.gateway ? environment.gateway : fallback.gateway;
    current.canViewReports =
        environment.canViewReports ? environment.canViewReports : fallback.canViewReports;
    current.canRunSystemActions =
        environment.canRunSystemActions ? environment.canRunSystemActions : fallback.canRunSystemActions;
    current.canChat = environment.canChat ? environment.canChat : fallback.canChat;
    current.sessionRecordingAllowed = environment.sessionRecordingAllowed
                                          ? environment.sessionRecordingAllowed
                                          : fallback.sessionRecordingAllowed;
}

void QDViewerModelEnvironment::resetCurrent() {
    currentModelEnvironment() = standard();
}

const QDViewerModelEnvironment& QDViewerModelEnvironment::current() {
    return currentModelEnvironment();
}

// ---- object ----

void* QDViewerActionsModel::cast(const char* token) {
    N_CAST_AS(QDViewerActionsModel)
    return NObject::cast(token);
}

// ---- item builders ----

NRef<NMutableDictionary> QDViewerActionsModel::addItem(NMutableArray* list, const char* type,
                                                       NDictionary* menuForm) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(modelKey(type), modelKey(kQDModelKeyType));
    if (menuForm) item->setObjectForKey(menuForm, modelKey(kQDModelKeyMenuForm));
    if (list) list->addObject(item.get());
    return item;
}

NRef<NMutableDictionary> QDViewerActionsModel::addGroup(NMutableArray* list, const char* type,
                                                        NArray* buttons, NDictionary* menuForm) {
    NRef<NMutableDictionary> item = addItem(list, type, menuForm);
    item->setObjectForKey(buttons ? static_cast<MObject*>(buttons) : NMutableArray::array().get(),
                          modelKey(kQDModelKeyItems));
    return item;
}

NRef<NMutableDictionary> QDViewerActionsModel::addSelector(NMutableArray* list, const char* type,
                                                           NString* title, NArray* entries) {
    NRef<NMutableDictionary> form = menuItem(title, false, false, false, nullptr, nullptr, entries);
    NRef<NMutableDictionary> item = addItem(list, type, form.get());
    item->setObjectForKeyOrRemove(title, modelKey(kQDModelKeyTitle));
    item->setObjectForKey(entries ? static_cast<MObject*>(entries) : NMutableArray::array().get(),
                          modelKey(kQDModelKeyChildren));
    return item;
}

NRef<NMutableDictionary> QDViewerActionsModel::addSlider(NMutableArray* list, const char* type,
                                                         NString* title, NArray* choices) {
    NRef<NMutableArray> values = NMutableArray::array();
    int64_t selected = 0;
    uint64_t count = choices ? choices->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* choice = ncast<NDictionary>(choices->objectAtIndexNoRetain(i));
        NRef<NMutableDictionary> value = NMutableDictionary::dictionary();
        if (choice) {
            value->setObjectForKeyOrRemove(choice->objectForKeyNoRetain(modelKey(kQDModelKeyAction)),
                                           modelKey(kQDModelKeyAction));
            value->setObjectForKeyOrRemove(choice->objectForKeyNoRetain(modelKey(kQDModelKeyTitle)),
                                           modelKey(kQDModelKeyTitle));
            value->setObjectForKeyOrRemove(choice->objectForKeyNoRetain(modelKey(kQDModelKeyParam)),
                                           modelKey(kQDModelKeyParam));
            if (choice->boolForKey(modelKey(kQDModelKeyIsActive))) selected = static_cast<int64_t>(i);
        }
        values->addObject(value.get());
    }
    NRef<NMutableDictionary> form = menuItem(title, false, false, true, nullptr, nullptr, choices);
    NRef<NMutableDictionary> item = addItem(list, type, form.get());
    item->setObjectForKeyOrRemove(title, modelKey(kQDModelKeyTitle));
    item->setObjectForKey(values.get(), modelKey(kQDModelKeyValues));
    item->setObjectForKey(NNumber::numberWithLongLong(0).get(), modelKey(kQDModelKeyValueMin));
    item->setObjectForKey(NNumber::numberWithLongLong(count > 0 ? static_cast<int64_t>(count) - 1 : -1).get(),
                          modelKey(kQDModelKeyValueMax));
    item->setObjectForKey(NNumber::numberWithLongLong(selected).get(), modelKey(kQDModelKeyValueSelected));
    return item;
}

NRef<NMutableDictionary> QDViewerActionsModel::addButton(NMutableArray* list, NString* title, bool isActive,
                                                         bool isDisabled, const char* action,
                                                         NObject* param) {
    NRef<NMutableDictionary> button = NMutableDictionary::dictionary();
    button->setObjectForKey(modelKey(kQDModelTypeButton), modelKey(kQDModelKeyType));
    button->setObjectForKeyOrRemove(title, modelKey(kQDModelKeyTitle));
    button->setObjectForKey(modelBool(isActive).get(), modelKey(kQDModelKeyIsActive));
    button->setObjectForKey(modelBool(isDisabled).get(), modelKey(kQDModelKeyIsDisabled));
    if (action) button->setObjectForKey(modelKey(action), modelKey(kQDModelKeyAction));
    if (param) button->setObjectForKey(param, modelKey(kQDModelKeyParam));
    if (list) list->addObject(button.get());
    return button;
}

NRef<NMutableDictionary> QDViewerActionsModel::menuItem(NString* title, bool isActive, bool isDisabled,
                                                        bool isExclusive, const char* action, NObject* param,
                                                        NArray* children) {
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(modelKey(kQDModelTypeMenuItem), modelKey(kQDModelKeyType));
    entry->setObjectForKeyOrRemove(title, modelKey(kQDModelKeyTitle));
    entry->setObjectForKey(modelBool(isActive).get(), modelKey(kQDModelKeyIsActive));
    entry->setObjectForKey(modelBool(isDisabled).get(), modelKey(kQDModelKeyIsDisabled));
    entry->setObjectForKey(modelBool(isExclusive).get(), modelKey(kQDModelKeyIsExclusive));
    if (action) entry->setObjectForKey(modelKey(action), modelKey(kQDModelKeyAction));
    if (param) entry->setObjectForKey(param, modelKey(kQDModelKeyParam));
    if (children) entry->setObjectForKey(children, modelKey(kQDModelKeyChildren));
    return entry;
}

NRef<NMutableDictionary> QDViewerActionsModel::addMenuItem(NMutableArray* list, NString* title, bool isActive,
                                                           bool isDisabled, bool isExclusive,
                                                           const char* action, NObject* param) {
    NRef<NMutableDictionary> entry =
        menuItem(title, isActive, isDisabled, isExclusive, action, param, nullptr);
    if (list) list->addObject(entry.get());
    return entry;
}

NRef<NMutableDictionary> QDViewerActionsModel::addSubmenu(NMutableArray* list, NString* title,
                                                          NArray* entries) {
    NRef<NMutableDictionary> submenu = NMutableDictionary::dictionary();
    submenu->setObjectForKey(modelKey(kQDModelTypeSubmenu), modelKey(kQDModelKeyType));
    submenu->setObjectForKeyOrRemove(title, modelKey(kQDModelKeyTitle));
    submenu->setObjectForKey(entries ? static_cast<MObject*>(entries) : NMutableArray::array().get(),
                             modelKey(kQDModelKeyChildren));
    if (list) list->addObject(submenu.get());
    return submenu;
}

void QDViewerActionsModel::addSeparator(NMutableArray* list) {
    if (!list) return;
    if (list->count() > 0) {
        NDictionary* last = ncast<NDictionary>(list->objectAtIndexNoRetain(list->count() - 1));
        if (last && modelIsString(last->objectForKeyNoRetain(modelKey(kQDModelKeyType)),
                                  modelKey(kQDModelTypeSeparator)))
            return;
    }
    NRef<NMutableDictionary> separator = NMutableDictionary::dictionary();
    separator->setObjectForKey(modelKey(kQDModelTypeSeparator), modelKey(kQDModelKeyType));
    list->addObject(separator.get());
}

// ---- update in place or rebuild ----

NRef<NArray> QDViewerActionsModel::itemTypes(NDictionary* model) {
    NRef<NMutableArray> types = NMutableArray::array();
    NRef<NArray> items = model ? model->arrayForKey(modelKey(kQDModelKeyItems)) : NRef<NArray>();
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        NString* type =
            item ? ncast<NString>(item->objectForKeyNoRetain(modelKey(kQDModelKeyType))) : nullptr;
        // An item without a type still holds its place, so a later type change is seen.
        types->addObject(type ? static_cast<MObject*>(type) : NSTR(""));
    }
    return NRef<NArray>(types.get());
}

bool QDViewerActionsModel::sameItemTypes(NDictionary* model, NArray* types) {
    NRef<NArray> current = itemTypes(model);
    if (!types) return current->count() == 0;
    return current->isEqual(types);
}

// ---- times ----

NRef<NString> QDViewerActionsModel::timeString(double seconds, bool withHours) {
    // A duration read from a damaged file may be anything: keep it within what the text can show.
    constexpr double kLargest = 99999.0 * 3600.0;
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds > kLargest) seconds = kLargest;
    auto whole = static_cast<uint64_t>(seconds);
    auto secs = static_cast<unsigned>(whole % 60);
    auto minutes = static_cast<unsigned>((whole / 60) % 60);
    auto hours = static_cast<unsigned>(whole / 3600);
    if (withHours) return NString::stringWithCFormat("%u:%02u:%02u", hours, minutes, secs);
    return NString::stringWithCFormat("%02u:%02u", minutes, secs);
}

NRef<NString> QDViewerActionsModel::recordingTimeText(QDViewerWithActions* viewer) {
    double duration = viewer ? viewer->recordingDuration() : 0;
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    NRef<NString> time = timeString(std::trunc(duration), true);
    return NString::stringWithCFormat("REC: %s", time->UTF8String());
}

NRef<NMutableDictionary> QDViewerActionsModel::playerState(MQDPlaybackControl* control, bool finished,
                                                           NString* speedText) {
    double position = control ? control->playbackPosition() : 0;
    double duration = control ? control->playbackDuration() : 0;
    if (!std::isfinite(position) || position < 0) position = 0;
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    bool withHours = std::trunc(position) >= 3600 || std::trunc(duration) >= 3600;
    // A recording without a known length shows the start, not a division by zero.
    double fraction = duration > 0 ? position / duration : 0;
    NRef<NMutableDictionary> state = NMutableDictionary::dictionary();
    state->setObjectForKey(modelBool(control && control->isPlaying()).get(), NSTR("isPlaying"));
    state->setObjectForKey(modelBool(finished).get(), NSTR("isFinished"));
    state->setObjectForKey(
        NNumber::numberWithFloat(control ? static_cast<float>(control->volume()) : 0.0f).get(),
        NSTR("volume"));
    state->setObjectForKeyOrRemove(speedText, NSTR("speedString"));
    state->setObjectForKey(NNumber::numberWithFloat(static_cast<float>(fraction)).get(), NSTR("position"));
    state->setObjectForKey(timeString(position, withHours).get(), NSTR("positionString"));
    state->setObjectForKey(timeString(duration, withHours).get(), NSTR("durationString"));
    return state;
}

// ---- the viewer model ----

namespace {

struct ModelFacts {
    NRef<RFBServerSettings> settings;
    RFBSettings* vnc = nullptr;
    RDPSettings* rdp = nullptr;
    QDPSettings* qdp = nullptr;
    NRef<NArray> liveModel;
    bool isMac = false;
    bool resizeable = false;
    bool observe = false;
    bool observeOnly = false;
    NRef<QDCloudSettings> cloud;
    bool isCloud = false;
    NRef<QDServerInfo> info;
    NRef<QDGSConnection> gateway;
    bool recordingAllowed = true;

    bool inLiveModel(NString* wanted) const { return formContainsKey(liveModel.get(), wanted, 0); }
    bool flag(NString* name) const { return settings && settings->boolForKey(name); }
    NRef<NString> string(NString* name) const {
        return settings ? settings->stringForKey(name) : NRef<NString>();
    }
};

ModelFacts readFacts(QDViewerWithActions* viewer) {
    const QDViewerModelEnvironment& environment = QDViewerModelEnvironment::current();
    ModelFacts facts;
    facts.settings = viewer->serverSettings();
    RFBServerSettings* settings = facts.settings.get();
    if (settings) {
        facts.vnc = ncast<RFBSettings>(settings);
        facts.rdp = facts.vnc ? nullptr : ncast<RDPSettings>(settings);
        facts.qdp = facts.vnc || facts.rdp ? nullptr : ncast<QDPSettings>(settings);
        facts.liveModel = NRef<NArray>(settings->formModel(kQDSettingsModelKindLive, nullptr).get());
        NRef<NString> os = settings->effectiveHostOS();
        facts.isMac = os && os->isEqual(kRFBHostOSMacOSX);
        facts.resizeable = settings->boolForKey(kViewResizeableKey);
    }
    facts.observe = viewer->isObserveMode();
    facts.observeOnly = viewer->isObserveOnly();
    NRef<NString> uid = settings ? settings->serverUid() : NRef<NString>();
    if (uid && environment.cloudServerWithUid) facts.cloud = environment.cloudServerWithUid(uid.get());
    facts.isCloud = facts.cloud != nullptr;
    if (facts.cloud) {
        if (environment.cloudServerInfo) facts.info = environment.cloudServerInfo(facts.cloud.get());
    } else if (uid && environment.storedServerInfoWithUid) {
        facts.info = environment.storedServerInfoWithUid(uid.get());
    }
    if (environment.gateway) facts.gateway = environment.gateway();
    facts.recordingAllowed = !environment.sessionRecordingAllowed || environment.sessionRecordingAllowed();
    return facts;
}

bool gatewayGrants(const ModelFacts& facts, const std::function<bool(QDGSConnection*)>& check) {
    return facts.gateway && check && check(facts.gateway.get());
}

}  // namespace

NRef<NMutableDictionary> QDViewerActionsModel::buildActionsModel(QDViewerWithActions* viewer,
                                                                 NObject* windowController) {
    NRef<NMutableDictionary> model = NMutableDictionary::dictionary();
    NRef<NMutableArray> items = NMutableArray::array();
    model->setObjectForKey(items.get(), modelKey(kQDModelKeyItems));
    model->setObjectForKey(modelBool(viewer && viewer->isReconnecting()).get(),
                           modelKey(kQDModelKeyIsDisabled));
    if (!viewer) return model;
    const QDViewerModelEnvironment& environment = QDViewerModelEnvironment::current();
    ModelFacts facts = readFacts(viewer);
    NRef<NString> connectionType = facts.string(kRFBKeyConnectionType);

    // 1. Quality choices and the slider.
    NRef<NMutableArray> quality = NMutableArray::array();
    const char* sliderType = nullptr;
    if (facts.vnc && facts.vnc->isAppleServer()) {
        sliderType = kQDModelTypeSsQualitySlider;
        NRef<NString> current = facts.string(kRFBKeyAppleQualityLevel);
        struct Level {
            const char* title;
            NString* value;
        };
        const Level levels[] = {{"Black & white", kRFBAppleQualityLevelBlackAndWhite},
                                {"Grayscale", kRFBAppleQualityLevelGrayscale},
                                {"Adaptive", kRFBAppleQualityLevelHigh},
                                {"Medium", kRFBAppleQualityLevelMedium},
                                {"Full", kRFBAppleQualityLevelHighest}};
        for (const Level& level : levels)
            addMenuItem(quality.get(), modelText(level.title, kCommentMenuItem).get(),
                        level.value->isEqual(current.get()), false, true, kQDActionAppleQualitySet,
                        level.value);
    } else if (facts.vnc) {
        sliderType = kQDModelTypeBppSlider;
        // A session left to choose runs in full colour (rfb/RFBLinkSpeed.h).
        int32_t bpp = facts.vnc->usesAutomaticDepth() ? 32 : facts.vnc->preferredBppValue();
        struct Depth {
            const char* title;
            int32_t bits;
        };
        const Depth depths[] = {
            {"8 bits per pixel", 8}, {"16 bits per pixel", 16}, {"32 bits per pixel", 32}};
        for (const Depth& depth : depths)
            addMenuItem(quality.get(), modelText(depth.title, kCommentMenuItem).get(), bpp == depth.bits,
                        false, true, kQDActionBppSet, NNumber::numberWithInt(depth.bits).get());
    } else if (connectionType && connectionType->isEqual(kQDConnectionTypeQDP)) {
        sliderType = kQDModelTypeQualitySlider;
        NRef<NString> current = facts.string(kQDPKeyQualityLevel);
        struct Level {
            const char* title;
            NString* value;
        };
        const Level levels[] = {
            {"Smooth", kQDPQualitySmooth}, {"Balanced", kQDPQualityBalanced}, {"Sharp", kQDPQualitySharp}};
        for (const Level& level : levels)
            addMenuItem(quality.get(), modelText(level.title, kCommentMenuItem).get(),
                        level.value->isEqual(current.get()), false, true, kQDActionTarnQualitySet,
                        level.value);
    }

    // 2. The displays menu.
    NRef<NMutableArray> displays = NMutableArray::array();
    if (facts.settings && facts.settings->supportsDisplaySelection()) {
        NRef<NArray> titles = facts.settings->displaySelectorItems();
        uint64_t lead = facts.qdp ? 2 : 1;
        uint64_t active = facts.settings->activeDisplayIndex();
        uint64_t count = titles ? titles->count() : 0;
        if (count > lead + 1) {
            for (uint64_t i = 0; i < count; ++i) {
                NString* title = ncast<NString>(titles->objectAtIndexNoRetain(i));
                addMenuItem(displays.get(), title, i == active, false, false, kQDActionDisplaySelect,
                            NNumber::numberWithUnsignedInt(static_cast<uint32_t>(i)).get());
            }
        } else if (count > lead) {
            addMenuItem(displays.get(), ncast<NString>(titles->objectAtIndexNoRetain(lead)), false, true,
                        false, kQDActionDisplaySelect, nullptr);
        }
        if (facts.qdp) {
            NRef<NArray> list = facts.qdp->displayList();
            for (uint64_t i = lead; list && i < list->count(); ++i) {
                NDictionary* entry = ncast<NDictionary>(list->objectAtIndexNoRetain(i));
                NRef<NArray> modes = entry ? entry->arrayForKey(NSTR("modes")) : NRef<NArray>();
                if (!modes || modes->count() == 0) continue;
                auto display = static_cast<int64_t>(i - lead);
                NRef<NString> modeKey = QDPSettings::displayModeIDAtIndex(display);
                NRef<NNumber> currentMode =
                    modeKey ? facts.qdp->numberForKey(modeKey.get()) : NRef<NNumber>();
                NRef<NMutableArray> sorted = modes->mutableArrayCopy();
                sortDisplayModes(sorted.get());
                NRef<NMutableArray> resolutions = NMutableArray::array();
                for (uint64_t m = 0; m < sorted->count(); ++m) {
                    NDictionary* mode = ncast<NDictionary>(sorted->objectAtIndexNoRetain(m));
                    if (!mode) continue;
                    NRef<NNumber> modeID = mode->numberForKey(kQDDisplayModeKeyModeID);
                    NRef<NMutableDictionary> param = NMutableDictionary::dictionary();
                    param->setObjectForKey(NNumber::numberWithLongLong(display).get(),
                                           modelKey(kQDModelKeyDisplayNum));
                    param->setObjectForKeyOrRemove(modeID.get(), modelKey(kQDModelKeyModeID));
                    bool isCurrent = modeID && currentMode && modeID->isEqual(currentMode.get());
                    addMenuItem(resolutions.get(), displayModeTitle(mode, facts.isMac).get(), isCurrent,
                                false, true, kQDActionDisplayModeSelect, param.get());
                }
                NRef<NString> format = modelText("Display %d resolution", kCommentResolution);
                NRef<NString> title = NString::stringWithFormat(
                    format.get(), static_cast<int>(std::min<int64_t>(display + 1, INT32_MAX)));
                addSubmenu(displays.get(), title.get(), resolutions.get());
            }
        }
    }

    // 3. The other menu.
    NRef<NMutableArray> other = NMutableArray::array();
    NMutableArray* o = other.get();
    if (facts.qdp) {
        if (viewer->isRecording())
            addMenuItem(o, modelText("Stop recording", kCommentMenuItem).get(), false, false, false,
                        kQDActionRecordingStop, nullptr);
        else if (facts.recordingAllowed)
            addMenuItem(o, modelText("Start recording...", kCommentMenuItem).get(), false, false, false,
                        kQDActionRecordingStart, nullptr);
        addSeparator(o);
    }
    if (!facts.rdp && facts.flag(kRFBKeyClipboardIsAutoSyncAvailable))
        addMenuItem(o, modelText("Clipboard auto sync", kCommentMenuItem).get(),
                    facts.flag(kRFBKeyClipboardIsAutoSyncEnabled), false, false,
                    kQDActionClipboardAutosyncToggle, nullptr);
    addMenuItem(o, modelText("Send clipboard", kCommentMenuItem).get(), false,
                !(facts.flag(kRFBKeyClipboardCanUserSend) && !facts.observe), false, kQDActionClipboardSend,
                nullptr);
    addMenuItem(o, modelText("Get clipboard", kCommentMenuItem).get(), false,
                !facts.flag(kRFBKeyClipboardCanUserRequest), false, kQDActionClipboardGet, nullptr);
    addSeparator(o);
    int32_t keyboardMode = viewer->keyboardMode();
    bool appleVNC = facts.vnc && facts.vnc->isAppleServer();
    addMenuItem(o, modelText("Smart keyboard", kCommentMenuItem).get(), keyboardMode == 0, appleVNC, true,
                kQDActionKeyboardModeSet, NNumber::numberWithInt(0).get());
    addMenuItem(o, modelText("Raw keys with all shortcuts", kCommentMenuItem).get(), keyboardMode == 2, false,
                true, kQDActionKeyboardModeSet, NNumber::numberWithInt(2).get());
    addSeparator(o);
    bool autofocus = viewer->isAutofocusEnabled();
    addMenuItem(o, modelText("Keyboard focus on mouse hover", kCommentMenuItem).get(), autofocus, false,
                false, kQDActionAutofocusSet, modelBool(!autofocus).get());
    addSeparator(o);
    if (facts.isMac) {
        addMenuItem(o, modelText("Send force quit", kCommentMenuItem).get(), false, false, false,
                    kQDActionForceQuitSequenceSend, nullptr);
        addSeparator(o);
    }
    if (facts.isCloud && facts.gateway) {
        if (gatewayGrants(facts, environment.canViewReports) && facts.info &&
            facts.info->allowsSystemReporting()) {
            addMenuItem(o, modelText("Reports", kCommentMenuItem).get(), false, false, false,
                        kQDActionReports, nullptr);
            addSeparator(o);
        }
        if (gatewayGrants(facts, environment.canRunSystemActions) && facts.info &&
            facts.info->allowsSystemActions()) {
            const std::pair<const char*, const char*> actions[] = {{"Log out", kQDActionLogout},
                                                                   {"Reboot", kQDActionReboot},
                                                                   {"Sleep", kQDActionSleep},
                                                                   {"Shut down", kQDActionShutdown},
                                                                   {"Empty trash", kQDActionEmptyTrash}};
            for (const auto& action : actions)
                addMenuItem(o, modelText(action.first, kCommentMenuItem).get(), false, false, false,
                            action.second, nullptr);
            addSeparator(o);
        }
    }
    if (viewer->isConnectionInfoVisible())
        addMenuItem(o, modelText("Hide connection info", kCommentMenuItem).get(), false, false, false,
                    kQDActionConnectionInfoHide, nullptr);
    else
        addMenuItem(o, modelText("Show connection info", kCommentMenuItem).get(), false, false, false,
                    kQDActionConnectionInfoShow, nullptr);
    if (facts.qdp)
        addMenuItem(o, modelText("Remote sound", kCommentMenuItem).get(), facts.flag(kQDPKeyEnableSound),
                    false, false, kQDActionSoundToggle, nullptr);
    if (facts.inLiveModel(kRFBKeyHideLocalCursor))
        addMenuItem(o, modelText("Local cursor", kCommentMenuItem).get(), !facts.flag(kRFBKeyHideLocalCursor),
                    false, false, kQDActionHideLocalCursorToggle, nullptr);
    if (facts.inLiveModel(kRFBKeyAlwaysShowCursor))
        addMenuItem(o, modelText("Do not hide cursor", kCommentMenuItem).get(),
                    facts.flag(kRFBKeyAlwaysShowCursor), false, false, kQDActionAlwaysShowCursorToggle,
                    nullptr);
    if (facts.inLiveModel(kRFBKeyAppleServerScalingEnabled))
        addMenuItem(o, modelText("Server scaling", kCommentMenuItem).get(),
                    facts.vnc && facts.vnc->boolForKey(kRFBKeyAppleServerScalingEnabled), false, false,
                    kQDActionServerScalingToggle, nullptr);
    addSeparator(o);
    addMenuItem(o, modelText("Show main window", kCommentMenuItem).get(), false, false, false,
                kQDActionMainWindowShow, nullptr);

    // 4. The top-level items.
    NMutableArray* top = items.get();
    if (facts.rdp && facts.flag(kRFBKeyClipboardIsAutoSyncAvailable)) {
        bool enabled = facts.flag(kRFBKeyClipboardIsAutoSyncEnabled);
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), modelText("Clipboard auto sync", kCommentButton).get(), enabled, false,
                  kQDActionClipboardAutosyncToggle, nullptr);
        NRef<NMutableDictionary> form =
            menuItem(modelText("Clipboard auto sync", kCommentMenuForm).get(), enabled, false, false,
                     kQDActionClipboardAutosyncToggle, nullptr, nullptr);
        addGroup(top, kQDModelTypeClipboardButton, buttons.get(), form.get());
    }
    if (!facts.resizeable) {
        bool actual = viewer->isZoomActualEnabled();
        bool fit = viewer->isZoomFitEnabled();
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), modelText("Actual size", kCommentButton).get(), false, !actual,
                  kQDActionZoomActual, windowController);
        addButton(buttons.get(), modelText("Zoom to fit", kCommentButton).get(), false, !fit,
                  kQDActionZoomFit, windowController);
        NRef<NMutableArray> entries = NMutableArray::array();
        addMenuItem(entries.get(), modelText("Actual size", kCommentMenuForm).get(), false, !actual, false,
                    kQDActionZoomActual, windowController);
        addMenuItem(entries.get(), modelText("Zoom to fit", kCommentMenuForm).get(), false, !fit, false,
                    kQDActionZoomFit, windowController);
        NRef<NMutableDictionary> form = menuItem(modelText("Zoom", kCommentMenuForm).get(), false, false,
                                                 false, nullptr, nullptr, entries.get());
        addGroup(top, kQDModelTypeZoomButtons, buttons.get(), form.get());
        addItem(top, kQDModelTypeSpace, nullptr);
    }
    if (sliderType) {
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), modelText("Control", kCommentButton).get(), !facts.observe,
                  facts.observeOnly, kQDActionControlMode, nullptr);
        addButton(buttons.get(), modelText("Observe", kCommentButton).get(), facts.observe, facts.observeOnly,
                  kQDActionObserveMode, nullptr);
        NRef<NMutableArray> entries = NMutableArray::array();
        addMenuItem(entries.get(), modelText("Control", kCommentMenuForm).get(), !facts.observe,
                    facts.observeOnly, false, kQDActionControlMode, nullptr);
        addMenuItem(entries.get(), modelText("Observe", kCommentMenuForm).get(), facts.observe,
                    facts.observeOnly, false, kQDActionObserveMode, nullptr);
        NRef<NMutableDictionary> form = menuItem(modelText("Mode", kCommentMenuForm).get(), false, false,
                                                 false, nullptr, nullptr, entries.get());
        addGroup(top, kQDModelTypeControlObserveButtons, buttons.get(), form.get());
        addItem(top, kQDModelTypeSpace, nullptr);
    }
    if (viewer->isScreenLockAvailable()) {
        bool locked = viewer->isScreenLocked();
        bool fixed = !viewer->canChangeScreenLock();
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), modelText("Lock screen", kCommentButton).get(), locked, fixed,
                  kQDActionScreenLock, nullptr);
        addButton(buttons.get(), modelText("Unlock screen", kCommentButton).get(), !locked, fixed,
                  kQDActionScreenUnlock, nullptr);
        NRef<NMutableArray> entries = NMutableArray::array();
        addMenuItem(entries.get(), modelText("Lock screen", kCommentMenuForm).get(), locked, fixed, false,
                    kQDActionScreenLock, nullptr);
        addMenuItem(entries.get(), modelText("Unlock screen", kCommentMenuForm).get(), !locked, fixed, false,
                    kQDActionScreenUnlock, nullptr);
        NRef<NMutableDictionary> form = menuItem(modelText("Lock", kCommentMenuForm).get(), false, false,
                                                 false, nullptr, nullptr, entries.get());
        addGroup(top, kQDModelTypeLockButtons, buttons.get(), form.get());
        addItem(top, kQDModelTypeSpace, nullptr);
    }
    if (displays->count() > 0) {
        addSelector(top, kQDModelTypeDisplaySelector, modelText("Displays", kCommentSelector).get(),
                    displays.get());
        addItem(top, kQDModelTypeSpace, nullptr);
    }
    if ((facts.info && facts.info->offersQDPFileTransferService()) || (facts.qdp && !facts.isCloud)) {
        NRef<NString> title = modelText("File transfer", kCommentButton);
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), title.get(), false, false, kQDActionFileTransfer, nullptr);
        NRef<NMutableDictionary> form =
            menuItem(title.get(), false, false, false, kQDActionFileTransfer, nullptr, nullptr);
        addGroup(top, kQDModelTypeFtButton, buttons.get(), form.get());
        if (!facts.isCloud) addItem(top, kQDModelTypeSpace, nullptr);
    }
    if (facts.isCloud && gatewayGrants(facts, environment.canChat) && facts.info &&
        facts.info->isChatAvailable()) {
        NRef<NString> title = modelText("Chat", kCommentButton);
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), title.get(), false, false, kQDActionChat, nullptr);
        NRef<NMutableDictionary> form =
            menuItem(title.get(), false, false, false, kQDActionChat, nullptr, nullptr);
        addGroup(top, kQDModelTypeChatButton, buttons.get(), form.get());
        addItem(top, kQDModelTypeSpace, nullptr);
    }
    if (facts.recordingAllowed) {
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), modelText("Take screenshot", kCommentButton).get(), false, false,
                  kQDActionScreenshot, nullptr);
        NRef<NMutableDictionary> form = menuItem(modelText("Take screenshot", kCommentMenuForm).get(), false,
                                                 false, false, kQDActionScreenshot, nullptr, nullptr);
        addGroup(top, kQDModelTypeScreenshotButton, buttons.get(), form.get());
    }
    if (!facts.isMac) {
        NRef<NMutableArray> buttons = NMutableArray::array();
        addButton(buttons.get(), modelText("Send Ctrl+Alt+Del", kCommentButton).get(), false, false,
                  kQDActionCadSequenceSend, nullptr);
        NRef<NMutableDictionary> form =
            menuItem(modelText("Send Ctrl+Alt+Del", kCommentMenuForm).get(), false, false, false,
                     kQDActionCadSequenceSend, nullptr, nullptr);
        addGroup(top, kQDModelTypeCadButton, buttons.get(), form.get());
    }
    addItem(top, kQDModelTypeFlex, nullptr);
    if (sliderType) addSlider(top, sliderType, modelText("Quality", kCommentSlider).get(), quality.get());
    if (viewer->isRecording()) {
        NRef<NMutableDictionary> form = menuItem(modelText("Stop recording", kCommentMenuItem).get(), false,
                                                 false, false, kQDActionRecordingStop, nullptr, nullptr);
        addItem(top, kQDModelTypeRecLabel, form.get());
    }
    if (facts.rdp && facts.resizeable) {
        NRef<NMutableArray> scales = NMutableArray::array();
        NRef<NDictionary> descriptor = facts.rdp->propertyDescriptorForKey(kRDPKeyDesktopScaleProfile);
        NRef<NArray> friendly = descriptor ? descriptor->arrayForKey(NSTR("friendlyValues")) : NRef<NArray>();
        NRef<NArray> values = descriptor ? descriptor->arrayForKey(NSTR("values")) : NRef<NArray>();
        NRef<NString> current = facts.string(kRDPKeyDesktopScaleProfile);
        for (uint64_t i = 0; friendly && values && i < friendly->count() && i < values->count(); ++i) {
            NString* value = ncast<NString>(values->objectAtIndexNoRetain(i));
            addMenuItem(scales.get(), ncast<NString>(friendly->objectAtIndexNoRetain(i)), false, false, false,
                        kQDActionScaleSet, value);
            if (value && current && value->isEqual(current.get()))
                ncast<NMutableDictionary>(scales->lastObject().get())
                    ->setObjectForKey(NNumber::trueNumber().get(), modelKey(kQDModelKeyIsActive));
        }
        addSelector(top, kQDModelTypeScaleSelector, modelText("Scale", kCommentSelector).get(), scales.get());
    }
    addSelector(top, kQDModelTypeOtherSelector, modelText("Other", kCommentSelector).get(), other.get());
    return model;
}

NRef<NMutableDictionary> QDViewerActionsModel::buildPlayerModel(QDViewerWithActions* viewer,
                                                                NObject* windowController) {
    NRef<NMutableDictionary> model = NMutableDictionary::dictionary();
    NRef<NMutableArray> items = NMutableArray::array();
    model->setObjectForKey(items.get(), modelKey(kQDModelKeyItems));
    model->setObjectForKey(NNumber::falseNumber().get(), modelKey(kQDModelKeyIsDisabled));
    bool actual = viewer && viewer->isZoomActualEnabled();
    bool fit = viewer && viewer->isZoomFitEnabled();
    NRef<NMutableArray> buttons = NMutableArray::array();
    addButton(buttons.get(), modelText("Actual size", kCommentPlayerButton).get(), false, !actual,
              kQDActionZoomActual, windowController);
    addButton(buttons.get(), modelText("Zoom to fit", kCommentPlayerButton).get(), false, !fit,
              kQDActionZoomFit, windowController);
    NRef<NMutableArray> entries = NMutableArray::array();
    addMenuItem(entries.get(), modelText("Actual size", kCommentPlayerMenuForm).get(), false, !actual, false,
                kQDActionZoomActual, windowController);
    addMenuItem(entries.get(), modelText("Zoom to fit", kCommentPlayerMenuForm).get(), false, !fit, false,
                kQDActionZoomFit, windowController);
    NRef<NMutableDictionary> zoomForm = menuItem(modelText("Zoom", kCommentPlayerMenuForm).get(), false,
                                                 false, false, nullptr, nullptr, entries.get());
    addGroup(items.get(), kQDModelTypeZoomButtons, buttons.get(), zoomForm.get());
    addItem(items.get(), kQDModelTypeFlex, nullptr);
    bool visible = viewer && viewer->isConnectionInfoVisible();
    const char* action = visible ? kQDActionConnectionInfoHide : kQDActionConnectionInfoShow;
    NRef<NMutableArray> infoButtons = NMutableArray::array();
    addButton(infoButtons.get(), modelText("Connection info", kCommentPlayerButton).get(), visible, false,
              action, nullptr);
    NRef<NMutableDictionary> infoForm = menuItem(modelText("Connection info", kCommentMenuForm).get(),
                                                 visible, false, false, action, nullptr, nullptr);
    addGroup(items.get(), kQDModelTypeConnectionInfoButton, infoButtons.get(), infoForm.get());
    return model;
}
