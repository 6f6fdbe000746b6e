#include "viewer/qt/actions/QDViewerActionsModel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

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

// The quality choices of the session's kind (menu items) and the type of the slider that shows them;
// null for a session without quality choices.
const char* addQualityChoices(QDViewerActionsModel* builder, const ModelFacts& facts,
                              NMutableArray* quality) {
    NRef<NString> connectionType = facts.string(kRFBKeyConnectionType);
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
            builder->addMenuItem(quality, modelText(level.title, kCommentMenuItem).get(),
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
            builder->addMenuItem(quality, modelText(depth.title, kCommentMenuItem).get(), bpp == depth.bits,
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
            builder->addMenuItem(quality, modelText(level.title, kCommentMenuItem).get(),
                                 level.value->isEqual(current.get()), false, true, kQDActionTarnQualitySet,
                                 level.value);
    }

    return sliderType;
}

// The displays menu: a choice of display, and a resolutions submenu for each display that lists modes.
void addDisplayChoices(QDViewerActionsModel* builder, const ModelFacts& facts, NMutableArray* displays) {
    if (facts.settings && facts.settings->supportsDisplaySelection()) {
        NRef<NArray> titles = facts.settings->displaySelectorItems();
        uint64_t lead = facts.qdp ? 2 : 1;
        uint64_t active = facts.settings->activeDisplayIndex();
        uint64_t count = titles ? titles->count() : 0;
        if (count > lead + 1) {
            for (uint64_t i = 0; i < count; ++i) {
                NString* title = ncast<NString>(titles->objectAtIndexNoRetain(i));
                builder->addMenuItem(displays, title, i == active, false, false, kQDActionDisplaySelect,
                                     NNumber::numberWithUnsignedInt(static_cast<uint32_t>(i)).get());
            }
        } else if (count > lead) {
            builder->addMenuItem(displays, ncast<NString>(titles->objectAtIndexNoRetain(lead)), false, true,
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
                    builder->addMenuItem(resolutions.get(), displayModeTitle(mode, facts.isMac).get(),
                                         isCurrent, false, true, kQDActionDisplayModeSelect, param.get());
                }
                NRef<NString> format = modelText("Display %d resolution", kCommentResolution);
                NRef<NString> title = NString::stringWithFormat(
                    format.get(), static_cast<int>(std::min<int64_t>(display + 1, INT32_MAX)));
                builder->addSubmenu(displays, title.get(), resolutions.get());
            }
        }
    }
}

// ---- the rows of the viewer model ----

// One entry of a menu; an entry without a title is a separator.
struct ModelMenuRow {
    bool shown;
    const char* title;
    bool active;
    bool disabled;
    bool exclusive;
    const char* action;
    NObject* param;
};

void addMenuRows(QDViewerActionsModel* builder, NMutableArray* list,
                 std::initializer_list<ModelMenuRow> rows) {
    for (const ModelMenuRow& row : rows) {
        if (!row.shown) continue;
        if (!row.title)
            builder->addSeparator(list);
        else
            builder->addMenuItem(list, modelText(row.title, kCommentMenuItem).get(), row.active, row.disabled,
                                 row.exclusive, row.action, row.param);
    }
}

// One button of a toolbar group.
struct ModelButtonRow {
    const char* title;
    bool active;
    bool disabled;
    const char* action;
    NObject* param;
};

// One toolbar group: its buttons and its menu form. With one button the form is a menu item of the
// button's action; with more, a submenu of the form's title with an entry for each button.
struct ModelGroupRow {
    bool shown;
    const char* type;
    const char* formTitle;
    const char* formComment;
    std::vector<ModelButtonRow> buttons;
    bool spaceAfter;
};

void addGroupRows(QDViewerActionsModel* builder, NMutableArray* top,
                  std::initializer_list<ModelGroupRow> rows) {
    for (const ModelGroupRow& row : rows) {
        if (!row.shown) continue;
        NRef<NMutableArray> buttons = NMutableArray::array();
        for (const ModelButtonRow& b : row.buttons)
            builder->addButton(buttons.get(), modelText(b.title, kCommentButton).get(), b.active, b.disabled,
                               b.action, b.param);
        NRef<NMutableDictionary> form;
        if (row.buttons.size() == 1) {
            const ModelButtonRow& b = row.buttons.front();
            form = builder->menuItem(modelText(row.formTitle, row.formComment).get(), b.active, false, false,
                                     b.action, b.param, nullptr);
        } else {
            NRef<NMutableArray> entries = NMutableArray::array();
            for (const ModelButtonRow& b : row.buttons)
                builder->addMenuItem(entries.get(), modelText(b.title, kCommentMenuForm).get(), b.active,
                                     b.disabled, false, b.action, b.param);
            form = builder->menuItem(modelText(row.formTitle, row.formComment).get(), false, false, false,
                                     nullptr, nullptr, entries.get());
        }
        builder->addGroup(top, row.type, buttons.get(), form.get());
        if (row.spaceAfter) builder->addItem(top, kQDModelTypeSpace, nullptr);
    }
}

// The "Other" menu.
void addOtherMenu(QDViewerActionsModel* builder, QDViewerWithActions* viewer, const ModelFacts& facts,
                  NMutableArray* o) {
    const QDViewerModelEnvironment& environment = QDViewerModelEnvironment::current();
    const bool recording = viewer->isRecording();
    const int32_t keyboardMode = viewer->keyboardMode();
    const bool appleVNC = facts.vnc && facts.vnc->isAppleServer();
    const bool autofocus = viewer->isAutofocusEnabled();
    const bool cloudGateway = facts.isCloud && facts.gateway;
    const bool reports = cloudGateway && gatewayGrants(facts, environment.canViewReports) && facts.info &&
                         facts.info->allowsSystemReporting();
    const bool systemActions = cloudGateway && gatewayGrants(facts, environment.canRunSystemActions) &&
                               facts.info && facts.info->allowsSystemActions();
    const bool infoVisible = viewer->isConnectionInfoVisible();
    NRef<NNumber> smartKeys = NNumber::numberWithInt(0);
    NRef<NNumber> rawKeys = NNumber::numberWithInt(2);
    NRef<NNumber> autofocusNext = modelBool(!autofocus);
    addMenuRows(
        builder, o,
        {
            {facts.qdp && recording, "Stop recording", false, false, false, kQDActionRecordingStop, nullptr},
            {facts.qdp && !recording && facts.recordingAllowed, "Start recording...", false, false, false,
             kQDActionRecordingStart, nullptr},
            {facts.qdp != nullptr, nullptr, false, false, false, nullptr, nullptr},
            {!facts.rdp && facts.flag(kRFBKeyClipboardIsAutoSyncAvailable), "Clipboard auto sync",
             facts.flag(kRFBKeyClipboardIsAutoSyncEnabled), false, false, kQDActionClipboardAutosyncToggle,
             nullptr},
            {true, "Send clipboard", false, !(facts.flag(kRFBKeyClipboardCanUserSend) && !facts.observe),
             false, kQDActionClipboardSend, nullptr},
            {true, "Get clipboard", false, !facts.flag(kRFBKeyClipboardCanUserRequest), false,
             kQDActionClipboardGet, nullptr},
            {true, nullptr, false, false, false, nullptr, nullptr},
            {true, "Smart keyboard", keyboardMode == 0, appleVNC, true, kQDActionKeyboardModeSet,
             smartKeys.get()},
            {true, "Raw keys with all shortcuts", keyboardMode == 2, false, true, kQDActionKeyboardModeSet,
             rawKeys.get()},
            {true, nullptr, false, false, false, nullptr, nullptr},
            {true, "Keyboard focus on mouse hover", autofocus, false, false, kQDActionAutofocusSet,
             autofocusNext.get()},
            {true, nullptr, false, false, false, nullptr, nullptr},
            {facts.isMac, "Send force quit", false, false, false, kQDActionForceQuitSequenceSend, nullptr},
            {facts.isMac, nullptr, false, false, false, nullptr, nullptr},
            {reports, "Reports", false, false, false, kQDActionReports, nullptr},
            {reports, nullptr, false, false, false, nullptr, nullptr},
            {systemActions, "Log out", false, false, false, kQDActionLogout, nullptr},
            {systemActions, "Reboot", false, false, false, kQDActionReboot, nullptr},
            {systemActions, "Sleep", false, false, false, kQDActionSleep, nullptr},
            {systemActions, "Shut down", false, false, false, kQDActionShutdown, nullptr},
            {systemActions, "Empty trash", false, false, false, kQDActionEmptyTrash, nullptr},
            {systemActions, nullptr, false, false, false, nullptr, nullptr},
            {infoVisible, "Hide connection info", false, false, false, kQDActionConnectionInfoHide, nullptr},
            {!infoVisible, "Show connection info", false, false, false, kQDActionConnectionInfoShow, nullptr},
            {facts.qdp != nullptr, "Remote sound", facts.flag(kQDPKeyEnableSound), false, false,
             kQDActionSoundToggle, nullptr},
            {facts.inLiveModel(kRFBKeyHideLocalCursor), "Local cursor", !facts.flag(kRFBKeyHideLocalCursor),
             false, false, kQDActionHideLocalCursorToggle, nullptr},
            {facts.inLiveModel(kRFBKeyAlwaysShowCursor), "Do not hide cursor",
             facts.flag(kRFBKeyAlwaysShowCursor), false, false, kQDActionAlwaysShowCursorToggle, nullptr},
            {facts.inLiveModel(kRFBKeyAppleServerScalingEnabled), "Server scaling",
             facts.vnc && facts.vnc->boolForKey(kRFBKeyAppleServerScalingEnabled), false, false,
             kQDActionServerScalingToggle, nullptr},
            {true, nullptr, false, false, false, nullptr, nullptr},
            {true, "Show main window", false, false, false, kQDActionMainWindowShow, nullptr},
        });
}

// The RDP session's scale choices, the current one active.
void addScaleChoices(QDViewerActionsModel* builder, const ModelFacts& facts, NMutableArray* scales) {
    NRef<NDictionary> descriptor = facts.rdp->propertyDescriptorForKey(kRDPKeyDesktopScaleProfile);
    NRef<NArray> friendly = descriptor ? descriptor->arrayForKey(NSTR("friendlyValues")) : NRef<NArray>();
    NRef<NArray> values = descriptor ? descriptor->arrayForKey(NSTR("values")) : NRef<NArray>();
    NRef<NString> current = facts.string(kRDPKeyDesktopScaleProfile);
    for (uint64_t i = 0; friendly && values && i < friendly->count() && i < values->count(); ++i) {
        NString* value = ncast<NString>(values->objectAtIndexNoRetain(i));
        builder->addMenuItem(scales, ncast<NString>(friendly->objectAtIndexNoRetain(i)), false, false, false,
                             kQDActionScaleSet, value);
        if (value && current && value->isEqual(current.get()))
            ncast<NMutableDictionary>(scales->lastObject().get())
                ->setObjectForKey(NNumber::trueNumber().get(), modelKey(kQDModelKeyIsActive));
    }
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

    NRef<NMutableArray> quality = NMutableArray::array();
    const char* sliderType = addQualityChoices(this, facts, quality.get());
    NRef<NMutableArray> displays = NMutableArray::array();
    addDisplayChoices(this, facts, displays.get());
    NRef<NMutableArray> other = NMutableArray::array();
    addOtherMenu(this, viewer, facts, other.get());

    // The top-level items, in order.
    NMutableArray* top = items.get();
    const bool rdpClipboard = facts.rdp && facts.flag(kRFBKeyClipboardIsAutoSyncAvailable);
    const bool clipboardSync = facts.flag(kRFBKeyClipboardIsAutoSyncEnabled);
    const bool actual = !facts.resizeable && viewer->isZoomActualEnabled();
    const bool fit = !facts.resizeable && viewer->isZoomFitEnabled();
    const bool lockAvailable = viewer->isScreenLockAvailable();
    const bool locked = lockAvailable && viewer->isScreenLocked();
    const bool lockFixed = lockAvailable && !viewer->canChangeScreenLock();
    addGroupRows(
        this, top,
        {
            {rdpClipboard,
             kQDModelTypeClipboardButton,
             "Clipboard auto sync",
             kCommentMenuForm,
             {{"Clipboard auto sync", clipboardSync, false, kQDActionClipboardAutosyncToggle, nullptr}},
             false},
            {!facts.resizeable,
             kQDModelTypeZoomButtons,
             "Zoom",
             kCommentMenuForm,
             {{"Actual size", false, !actual, kQDActionZoomActual, windowController},
              {"Zoom to fit", false, !fit, kQDActionZoomFit, windowController}},
             true},
            {sliderType != nullptr,
             kQDModelTypeControlObserveButtons,
             "Mode",
             kCommentMenuForm,
             {{"Control", !facts.observe, facts.observeOnly, kQDActionControlMode, nullptr},
              {"Observe", facts.observe, facts.observeOnly, kQDActionObserveMode, nullptr}},
             true},
            {lockAvailable,
             kQDModelTypeLockButtons,
             "Lock",
             kCommentMenuForm,
             {{"Lock screen", locked, lockFixed, kQDActionScreenLock, nullptr},
              {"Unlock screen", !locked, lockFixed, kQDActionScreenUnlock, nullptr}},
             true},
        });
    if (displays->count() > 0) {
        addSelector(top, kQDModelTypeDisplaySelector, modelText("Displays", kCommentSelector).get(),
                    displays.get());
        addItem(top, kQDModelTypeSpace, nullptr);
    }
    const bool fileTransfer =
        (facts.info && facts.info->offersQDPFileTransferService()) || (facts.qdp && !facts.isCloud);
    const bool chat = facts.isCloud && gatewayGrants(facts, environment.canChat) && facts.info &&
                      facts.info->isChatAvailable();
    addGroupRows(this, top,
                 {
                     {fileTransfer,
                      kQDModelTypeFtButton,
                      "File transfer",
                      kCommentButton,
                      {{"File transfer", false, false, kQDActionFileTransfer, nullptr}},
                      !facts.isCloud},
                     {chat,
                      kQDModelTypeChatButton,
                      "Chat",
                      kCommentButton,
                      {{"Chat", false, false, kQDActionChat, nullptr}},
                      true},
                     {facts.recordingAllowed,
                      kQDModelTypeScreenshotButton,
                      "Take screenshot",
                      kCommentMenuForm,
                      {{"Take screenshot", false, false, kQDActionScreenshot, nullptr}},
                      false},
                     {!facts.isMac,
                      kQDModelTypeCadButton,
                      "Send Ctrl+Alt+Del",
                      kCommentMenuForm,
                      {{"Send Ctrl+Alt+Del", false, false, kQDActionCadSequenceSend, nullptr}},
                      false},
                 });
    addItem(top, kQDModelTypeFlex, nullptr);
    if (sliderType) addSlider(top, sliderType, modelText("Quality", kCommentSlider).get(), quality.get());
    if (viewer->isRecording()) {
        NRef<NMutableDictionary> form = menuItem(modelText("Stop recording", kCommentMenuItem).get(), false,
                                                 false, false, kQDActionRecordingStop, nullptr, nullptr);
        addItem(top, kQDModelTypeRecLabel, form.get());
    }
    if (facts.rdp && facts.resizeable) {
        NRef<NMutableArray> scales = NMutableArray::array();
        addScaleChoices(this, facts, scales.get());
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
