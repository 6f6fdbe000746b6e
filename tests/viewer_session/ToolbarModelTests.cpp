// The toolbar and menu model of a viewer on a real server connection over a scripted session: the
// item lists of each kind of session (VNC to an Apple server and at each colour depth, a resizable RDP
// session, a QDP session with several displays, cloud computers with and without permissions), the
// item builders' rules, the time texts, the player model and record, and the rebuild through the Qt
// viewer to each window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ViewerSessionTestSupport.h"
#include "connection/MQDPlaybackControl.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"

using namespace viewertest;

namespace {

NString* k(const char* name) {
    return NString::constantStringNoRetain(name);
}

std::string str(NObject* object) {
    NString* text = ncast<NString>(object);
    return text ? text->UTF8String() : std::string();
}

// "type type ..." of a model's top-level items.
std::string itemTypes(NDictionary* model) {
    std::string out;
    NRef<NArray> items = model->arrayForKey(k(kQDModelKeyItems));
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        out += (out.empty() ? "" : " ") + str(item->objectForKeyNoRetain(k(kQDModelKeyType)));
    }
    return out;
}

NRef<NDictionary> itemOfType(NDictionary* model, const char* type) {
    NRef<NArray> items = model->arrayForKey(k(kQDModelKeyItems));
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        if (str(item->objectForKeyNoRetain(k(kQDModelKeyType))) == type) return NRef<NDictionary>(item);
    }
    return NRef<NDictionary>();
}

std::string paramText(NObject* param) {
    if (!param) return "";
    if (NString* text = ncast<NString>(param)) return "(" + std::string(text->UTF8String()) + ")";
    if (NNumber* number = ncast<NNumber>(param)) return "(" + std::to_string(number->longLongValue()) + ")";
    if (NDictionary* d = ncast<NDictionary>(param)) {
        NRef<NNumber> display = d->numberForKey(k(kQDModelKeyDisplayNum));
        NRef<NNumber> mode = d->numberForKey(k(kQDModelKeyModeID));
        return "(" + std::to_string(display ? display->longLongValue() : -1) + "," +
               std::to_string(mode ? mode->longLongValue() : -1) + ")";
    }
    return "(object)";
}

// Entries as "action[*][!][x](param)": * active, ! disabled, x exclusive; "|" a separator, a submenu
// as "title{...}".
std::string entries(NArray* list) {
    std::string out;
    for (uint64_t i = 0; list && i < list->count(); ++i) {
        NDictionary* e = ncast<NDictionary>(list->objectAtIndexNoRetain(i));
        std::string type = str(e->objectForKeyNoRetain(k(kQDModelKeyType)));
        std::string one;
        if (type == kQDModelTypeSeparator) {
            one = "|";
        } else if (type == kQDModelTypeSubmenu) {
            one = str(e->objectForKeyNoRetain(k(kQDModelKeyTitle))) + "{" +
                  entries(e->arrayForKey(k(kQDModelKeyChildren)).get()) + "}";
        } else {
            one = str(e->objectForKeyNoRetain(k(kQDModelKeyAction)));
            if (e->boolForKey(k(kQDModelKeyIsActive))) one += "*";
            if (e->boolForKey(k(kQDModelKeyIsDisabled))) one += "!";
            if (e->boolForKey(k(kQDModelKeyIsExclusive))) one += "x";
            one += paramText(e->objectForKeyNoRetain(k(kQDModelKeyParam)));
        }
        out += (out.empty() ? "" : " ") + one;
    }
    return out;
}

std::string children(NDictionary* item) {
    return item ? entries(item->arrayForKey(k(kQDModelKeyChildren)).get()) : "<none>";
}

std::string buttons(NDictionary* item) {
    return item ? entries(item->arrayForKey(k(kQDModelKeyItems)).get()) : "<none>";
}

// The cloud computer, the gateway and the policy as a test sets them.
struct World {
    bool cloud = false;
    bool gateway = true;
    bool reports = false;
    bool systemActions = false;
    bool chat = false;
    bool recordingAllowed = true;
    bool infoReporting = false;
    bool infoActions = false;
    bool infoChat = false;
    bool infoFileTransfer = false;
};

class ToolbarModelTest : public ViewerTest {
public:
    void TearDown() override {
        QDViewerModelEnvironment::resetCurrent();
        ViewerTest::TearDown();
    }

    // A new server connection and viewer over the settings.
    void open(RFBServerSettings* s) {
        if (viewer) viewer->cleanup();
        viewer = nullptr;
        connection->drop();
        pumpFor(0.0);
        ScriptedSession::all().clear();
        connection = nnew<QDServerConnection>();
        connection->initWithDelegates(delegate.get(), nullptr, s);
        establishScripted();
        if (HasFatalFailure()) return;
        makeViewer();
    }

    void setWorld(const World& w) {
        NRef<QDServerInfo> info = QDServerInfo::initWithName(ns("box").get(), ns("10.0.0.1").get());
        NRef<NMutableDictionary> capabilities = NMutableDictionary::dictionary();
        capabilities->setObjectForKey(NNumber::numberWithInt(w.infoChat ? 1 : 0).get(), ns("chat").get());
        info->setChatFromInfo(capabilities.get());
        NRef<NMutableDictionary> permissions = NMutableDictionary::dictionary();
        permissions->setBoolForKey(w.infoReporting, ns("allow_system_reporting").get());
        permissions->setBoolForKey(w.infoActions, ns("allow_system_actions").get());
        info->setSystemFlagsFromInfo(permissions.get());
        info->setHasQDPFileTransferService(w.infoFileTransfer);
        NRef<QDCloudSettings> cloud = w.cloud ? nnew<QDCloudSettings>() : NRef<QDCloudSettings>();
        NRef<QDGSConnection> gateway = w.gateway ? nnew<QDGSConnection>() : NRef<QDGSConnection>();
        QDViewerModelEnvironment environment;
        environment.cloudServerWithUid = [cloud](NString*) { return cloud; };
        environment.cloudServerInfo = [info](QDCloudSettings*) { return info; };
        environment.storedServerInfoWithUid = [info](NString*) { return info; };
        environment.gateway = [gateway] { return gateway; };
        environment.canViewReports = [w](QDGSConnection*) { return w.reports; };
        environment.canRunSystemActions = [w](QDGSConnection*) { return w.systemActions; };
        environment.canChat = [w](QDGSConnection*) { return w.chat; };
        environment.sessionRecordingAllowed = [w] { return w.recordingAllowed; };
        QDViewerModelEnvironment::setCurrent(environment);
    }

    NRef<NMutableDictionary> build() {
        return nnew<QDViewerActionsModel>()->buildActionsModel(viewer.get(), controllerToken.get());
    }

    NRef<NObject> controllerToken = NRef<NObject>(nnew<NObject>().get());
};

NRef<RFBServerSettings> vncSettings(int bpp, bool apple, bool mac) {
    NRef<RFBSettings> s = nnew<RFBSettings>();
    s->setAddress(ns("127.0.0.1").get());
    s->setPort(5999);
    s->setPreferredBpp(NNumber::numberWithInt(bpp).get());
    if (apple) (void)s->setObjectForKey(kRFBServerTypeApple, kRFBKeyServerType);
    if (apple) (void)s->setObjectForKey(ns("apple.qualityLevelMedium").get(), kRFBKeyAppleQualityLevel);
    if (mac) (void)s->setObjectForKey(ns("macosx").get(), kRFBKeyHostOS);
    return NRef<RFBServerSettings>(s.get());
}

NRef<RFBServerSettings> rdpSettings(bool resizeable) {
    NRef<RDPSettings> s = nnew<RDPSettings>();
    s->setAddress(ns("127.0.0.1").get());
    (void)s->setObjectForKey(kQDConnectionTypeRDP, kRFBKeyConnectionType);
    (void)s->setObjectForKey(NNumber::numberWithBool(resizeable).get(), ns("isViewResizeable").get());
    (void)s->setObjectForKey(ns("rdp.desktopScaleProfile150").get(), ns("rdp.desktopScaleProfile").get());
    (void)s->setObjectForKey(NNumber::trueNumber().get(), kRFBKeyClipboardIsAutoSyncAvailable);
    (void)s->setObjectForKey(NNumber::trueNumber().get(), kRFBKeyClipboardIsAutoSyncEnabled);
    return NRef<RFBServerSettings>(s.get());
}

NRef<NDictionary> mode(int64_t id, int64_t width, int64_t height) {
    NRef<NMutableDictionary> m = NMutableDictionary::dictionary();
    m->setLongLongForKey(id, ns("modeId").get());
    for (const char* key : {"physicalWidth", "logicalWidth"}) m->setLongLongForKey(width, ns(key).get());
    for (const char* key : {"physicalHeight", "logicalHeight"}) m->setLongLongForKey(height, ns(key).get());
    m->setLongLongForKey(60, ns("refreshRate").get());
    return NRef<NDictionary>(m.get());
}

NRef<NDictionary> display(uint32_t id, int64_t width, int64_t height, NArray* modes) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(NNumber::numberWithUnsignedInt(id).get(), ns("displayId").get());
    d->setLongLongForKey(width, ns("width").get());
    d->setLongLongForKey(height, ns("height").get());
    if (modes) d->setObjectForKey(modes, ns("modes").get());
    return NRef<NDictionary>(d.get());
}

// A QDP computer with the combined desktop, the split view and `displays` real displays; display 1 has
// two modes (1024x768 current, then 1920x1080).
NRef<RFBServerSettings> qdpSettings(int displays) {
    NRef<QDPSettings> s = nnew<QDPSettings>();
    s->setAddress(ns("127.0.0.1").get());
    (void)s->setObjectForKey(kQDConnectionTypeQDP, kRFBKeyConnectionType);
    (void)s->setObjectForKey(ns("qdp.qualityLevel.balanced").get(), ns("qdp.qualityLevel").get());
    (void)s->setObjectForKey(NNumber::trueNumber().get(), ns("qdp.enableSound").get());
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(display(kQDPCombinedDisplayID, 2944, 1080, nullptr).get());
    list->addObject(display(kQDPSplitDisplayID, 2944, 1080, nullptr).get());
    for (int i = 0; i < displays; ++i) {
        NRef<NMutableArray> modes = NMutableArray::array();
        if (i == 0) {
            modes->addObject(mode(7, 1024, 768).get());
            modes->addObject(mode(9, 1920, 1080).get());
        }
        list->addObject(display(static_cast<uint32_t>(i + 1), 1920, 1080, modes.get()).get());
    }
    s->setDisplayList(list.get());
    s->setActiveDisplayID(1);
    s->setDisplayModeIDForDisplay(0, 7);
    return NRef<RFBServerSettings>(s.get());
}

// Each kind of session gives its own exact toolbar and "other" menu.
TEST_F(ToolbarModelTest, EachKindOfSessionGivesItsItems) {
    struct Case {
        const char* name;
        NRef<RFBServerSettings> settings;
        World world;
        const char* types;
        const char* other;
    };
    World local;
    World cloudAll;
    cloudAll.cloud = true;
    cloudAll.reports = cloudAll.systemActions = cloudAll.chat = true;
    cloudAll.infoReporting = cloudAll.infoActions = cloudAll.infoChat = cloudAll.infoFileTransfer = true;
    World cloudNone = cloudAll;
    cloudNone.reports = cloudNone.systemActions = cloudNone.chat = false;
    World noRecording;
    noRecording.recordingAllowed = false;
    const std::string vncOther =
        "clipboardSend! clipboardGet! | keyboardModeSet*x(0) keyboardModeSetx(2) | autofocusSet(1) | "
        "connectionInfoShow | mainWindowShow";
    const std::string qdpOther =
        "recordingStart | clipboardSend! clipboardGet! | keyboardModeSet*x(0) keyboardModeSetx(2) | "
        "autofocusSet(1) | connectionInfoShow soundToggle* | mainWindowShow";
    Case cases[] = {
        {"apple vnc on a mac", vncSettings(32, true, true), local,
         "zoomButtons space controlObserveButtons space lockButtons space screenshotButton flex "
         "ssQualitySlider "
         "otherSelector",
         "clipboardSend! clipboardGet! | keyboardModeSet*!x(0) keyboardModeSetx(2) | autofocusSet(1) | "
         "forceQuitSequenceSend | connectionInfoShow | mainWindowShow"},
        {"vnc 16 bpp", vncSettings(16, false, false), local,
         "zoomButtons space controlObserveButtons space lockButtons space screenshotButton cadButton flex "
         "bppSlider "
         "otherSelector",
         vncOther.c_str()},
        {"vnc without recording", vncSettings(8, false, false), noRecording,
         "zoomButtons space controlObserveButtons space lockButtons space cadButton flex bppSlider "
         "otherSelector",
         vncOther.c_str()},
        {"resizable rdp", rdpSettings(true), local,
         "clipboardButton lockButtons space screenshotButton cadButton flex scaleSelector otherSelector",
         "clipboardSend! clipboardGet! | keyboardModeSet*x(0) keyboardModeSetx(2) | autofocusSet(1) | "
         "connectionInfoShow | mainWindowShow"},
        {"fixed rdp", rdpSettings(false), local,
         "clipboardButton zoomButtons space lockButtons space screenshotButton cadButton flex otherSelector",
         "clipboardSend! clipboardGet! | keyboardModeSet*x(0) keyboardModeSetx(2) | autofocusSet(1) | "
         "connectionInfoShow | mainWindowShow"},
        {"qdp with two displays", qdpSettings(2), local,
         "zoomButtons space controlObserveButtons space lockButtons space displaySelector space ftButton "
         "space "
         "screenshotButton cadButton flex qualitySlider otherSelector",
         qdpOther.c_str()},
        {"cloud with permissions", qdpSettings(1), cloudAll,
         "zoomButtons space controlObserveButtons space lockButtons space displaySelector space ftButton "
         "chatButton space screenshotButton cadButton flex qualitySlider otherSelector",
         "recordingStart | clipboardSend! clipboardGet! | keyboardModeSet*x(0) keyboardModeSetx(2) | "
         "autofocusSet(1) | reports | logout reboot sleep shutdown emptyTrash | connectionInfoShow "
         "soundToggle* | "
         "mainWindowShow"},
        {"cloud without permissions", qdpSettings(1), cloudNone,
         "zoomButtons space controlObserveButtons space lockButtons space displaySelector space ftButton "
         "screenshotButton cadButton flex qualitySlider otherSelector",
         qdpOther.c_str()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWorld(c.world);
        open(c.settings.get());
        NRef<NMutableDictionary> model = build();
        EXPECT_EQ(itemTypes(model.get()), c.types);
        EXPECT_EQ(children(itemOfType(model.get(), kQDModelTypeOtherSelector).get()), c.other);
        EXPECT_FALSE(model->boolForKey(k(kQDModelKeyIsDisabled)));
    }
}

// The quality choices: the slider's values follow the choices and its selection the active one.
TEST_F(ToolbarModelTest, QualitySlidersSelectTheCurrentChoice) {
    struct Case {
        const char* name;
        NRef<RFBServerSettings> settings;
        const char* type;
        int64_t selected;
        const char* choices;
    } cases[] = {
        {"vnc 8", vncSettings(8, false, false), kQDModelTypeBppSlider, 0,
         "bppSet*x(8) bppSetx(16) bppSetx(32)"},
        {"vnc 16", vncSettings(16, false, false), kQDModelTypeBppSlider, 1,
         "bppSetx(8) bppSet*x(16) bppSetx(32)"},
        {"vnc 32", vncSettings(32, false, false), kQDModelTypeBppSlider, 2,
         "bppSetx(8) bppSetx(16) bppSet*x(32)"},
        {"apple", vncSettings(32, true, false), kQDModelTypeSsQualitySlider, 3,
         "appleQualitySetx(apple.qualityLevelBlackAndWhite) appleQualitySetx(apple.qualityLevelGrayscale) "
         "appleQualitySetx(apple.qualityLevelHigh) appleQualitySet*x(apple.qualityLevelMedium) "
         "appleQualitySetx(apple.qualityLevelHighest)"},
        {"qdp", qdpSettings(1), kQDModelTypeQualitySlider, 1,
         "tarnQualitySetx(qdp.qualityLevel.smooth) tarnQualitySet*x(qdp.qualityLevel.balanced) "
         "tarnQualitySetx(apple.qualityLevel.sharp)"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.settings.get());
        NRef<NMutableDictionary> model = build();
        NRef<NDictionary> slider = itemOfType(model.get(), c.type);
        ASSERT_TRUE(slider);
        NRef<NArray> values = slider->arrayForKey(k(kQDModelKeyValues));
        NRef<NDictionary> form = slider->dictionaryForKey(k(kQDModelKeyMenuForm));
        EXPECT_EQ(slider->longLongForKey(k(kQDModelKeyValueMin)), 0);
        EXPECT_EQ(slider->longLongForKey(k(kQDModelKeyValueMax)), static_cast<int64_t>(values->count()) - 1);
        EXPECT_EQ(slider->longLongForKey(k(kQDModelKeyValueSelected)), c.selected);
        EXPECT_EQ(str(slider->objectForKeyNoRetain(k(kQDModelKeyTitle))), "Quality");
        EXPECT_EQ(children(form.get()), c.choices);
        EXPECT_TRUE(form->boolForKey(k(kQDModelKeyIsExclusive)));
        EXPECT_FALSE(slider->objectForKeyNoRetain(k(kQDModelKeyIsDisabled)));
        // Each value record carries its choice's action and parameter.
        NDictionary* first = ncast<NDictionary>(values->objectAtIndexNoRetain(0));
        EXPECT_TRUE(first->objectForKeyNoRetain(k(kQDModelKeyAction)));
        EXPECT_TRUE(first->objectForKeyNoRetain(k(kQDModelKeyParam)));
    }
}

// Displays: a choice among several, one disabled entry for a single display, resolution submenus for
// displays that report modes (sorted best first, the current one active).
TEST_F(ToolbarModelTest, DisplayMenusFollowTheDisplayList) {
    struct Case {
        const char* name;
        int displays;
        const char* menu;
        const char* firstTitle;
    } cases[] = {
        {"one display", 1,
         "displaySelect! Display 1 resolution{displayModeSelectx(0,9) displayModeSelect*x(0,7)}",
         "Display 1: 1920x1080"},
        {"two displays", 2,
         "displaySelect(0) displaySelect(1) displaySelect*(2) displaySelect(3) "
         "Display 1 resolution{displayModeSelectx(0,9) displayModeSelect*x(0,7)}",
         "Combined 2944x1080"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(qdpSettings(c.displays).get());
        NRef<NMutableDictionary> model = build();
        NRef<NDictionary> selector = itemOfType(model.get(), kQDModelTypeDisplaySelector);
        ASSERT_TRUE(selector);
        std::string menu = children(selector.get());
        EXPECT_EQ(menu, c.menu);
        NRef<NArray> list = selector->arrayForKey(k(kQDModelKeyChildren));
        EXPECT_EQ(str(ncast<NDictionary>(list->objectAtIndexNoRetain(0))
                          ->objectForKeyNoRetain(k(kQDModelKeyTitle))),
                  c.firstTitle);
        NRef<NDictionary> form = selector->dictionaryForKey(k(kQDModelKeyMenuForm));
        EXPECT_EQ(children(form.get()), menu);
        EXPECT_FALSE(form->boolForKey(k(kQDModelKeyIsExclusive)));
        EXPECT_FALSE(form->objectForKeyNoRetain(k(kQDModelKeyAction)));
    }
}

// The button groups carry the viewer's states, the zoom actions name the window, and a reconnecting
// viewer disables the whole model.
TEST_F(ToolbarModelTest, GroupsCarryTheViewerState) {
    open(vncSettings(32, false, false).get());
    viewer->setZoomActionsState(false, true);
    connection->setObserveMode(true);
    session->screenLocked = true;
    NRef<NMutableDictionary> model = build();
    NRef<NDictionary> zoom = itemOfType(model.get(), kQDModelTypeZoomButtons);
    EXPECT_EQ(buttons(zoom.get()), "zoomActual!(object) zoomFit(object)");
    NRef<NArray> zoomButtons = zoom->arrayForKey(k(kQDModelKeyItems));
    EXPECT_EQ(
        ncast<NDictionary>(zoomButtons->objectAtIndexNoRetain(0))->objectForKeyNoRetain(k(kQDModelKeyParam)),
        controllerToken.get());
    NRef<NDictionary> zoomForm = zoom->dictionaryForKey(k(kQDModelKeyMenuForm));
    EXPECT_EQ(str(zoomForm->objectForKeyNoRetain(k(kQDModelKeyTitle))), "Zoom");
    EXPECT_EQ(children(zoomForm.get()), "zoomActual!(object) zoomFit(object)");
    NRef<NDictionary> mode = itemOfType(model.get(), kQDModelTypeControlObserveButtons);
    EXPECT_EQ(buttons(mode.get()), "controlMode observeMode*");
    EXPECT_EQ(children(mode->dictionaryForKey(k(kQDModelKeyMenuForm)).get()), "controlMode observeMode*");
    NRef<NDictionary> lock = itemOfType(model.get(), kQDModelTypeLockButtons);
    EXPECT_EQ(buttons(lock.get()), "screenLock* screenUnlock");
    // An unknown lock state freezes both lock buttons.
    session->lockKnown = false;
    model = build();
    EXPECT_EQ(buttons(itemOfType(model.get(), kQDModelTypeLockButtons).get()), "screenLock*! screenUnlock!");
    // Single-button groups: the menu form has the button's title and action.
    NRef<NDictionary> cad = itemOfType(model.get(), kQDModelTypeCadButton);
    NRef<NDictionary> cadForm = cad->dictionaryForKey(k(kQDModelKeyMenuForm));
    EXPECT_EQ(str(cadForm->objectForKeyNoRetain(k(kQDModelKeyTitle))), "Send Ctrl+Alt+Del");
    EXPECT_EQ(str(cadForm->objectForKeyNoRetain(k(kQDModelKeyAction))), kQDActionCadSequenceSend);
}

// A second build of an unchanged viewer is equal to the first (the toolbar then only refreshes); a
// changed state keeps the item types (update in place); a new kind of item changes them (rebuild).
TEST_F(ToolbarModelTest, UpdateInPlaceOrRebuild) {
    open(vncSettings(32, false, false).get());
    NRef<NMutableDictionary> first = build();
    NRef<NArray> types = QDViewerActionsModel::itemTypes(first.get());
    NRef<NMutableDictionary> same = build();
    EXPECT_TRUE(same->isEqual(first.get()));
    EXPECT_TRUE(QDViewerActionsModel::sameItemTypes(same.get(), types.get()));

    connection->setObserveMode(true);
    NRef<NMutableDictionary> observed = build();
    EXPECT_FALSE(observed->isEqual(first.get()));
    EXPECT_TRUE(QDViewerActionsModel::sameItemTypes(observed.get(), types.get()));

    session->screenLocking = false;  // the lock group goes away
    NRef<NMutableDictionary> unlocked = build();
    EXPECT_FALSE(QDViewerActionsModel::sameItemTypes(unlocked.get(), types.get()));
    EXPECT_EQ(QDViewerActionsModel::itemTypes(nullptr)->count(), 0u);
    EXPECT_TRUE(QDViewerActionsModel::sameItemTypes(nullptr, nullptr));
}

// The Qt viewer hands a fresh model to every window (live or not), the player model while a
// recording plays.
TEST_F(ToolbarModelTest, RebuildReachesEveryWindow) {
    open(vncSettings(32, false, false).get());
    viewer->initializeViewer(false);
    FakeLink* live = addWindow(true, 1);
    FakeLink* gone = addWindow(false, 2);
    ASSERT_TRUE(live && gone);
    live->models.clear();
    gone->models.clear();
    viewer->rebuildActionsModel();
    ASSERT_EQ(live->models.size(), 1u);
    ASSERT_EQ(gone->models.size(), 1u);
    EXPECT_NE(live->models[0].get(), gone->models[0].get());
    EXPECT_EQ(itemTypes(live->models[0].get()), itemTypes(gone->models[0].get()));
    // Each window's zoom buttons name that window.
    NRef<NDictionary> zoom = itemOfType(live->models[0].get(), kQDModelTypeZoomButtons);
    NDictionary* actual =
        ncast<NDictionary>(zoom->arrayForKey(k(kQDModelKeyItems))->objectAtIndexNoRetain(0));
    EXPECT_EQ(actual->objectForKeyNoRetain(k(kQDModelKeyParam)), static_cast<NObject*>(live));
}

// Time texts, the player record and the recording label.
TEST_F(ToolbarModelTest, TimeTextsAndPlayerState) {
    struct Time {
        double seconds;
        bool withHours;
        const char* text;
    } times[] = {
        {3725, true, "1:02:05"}, {125, false, "02:05"},           {59.9, true, "0:00:59"},
        {0, false, "00:00"},     {-5, true, "0:00:00"},           {3600 * 100 + 61, true, "100:01:01"},
        {3725, false, "02:05"},  {std::nan(""), true, "0:00:00"},
    };
    for (const Time& t : times) {
        SCOPED_TRACE(t.seconds);
        EXPECT_EQ(str(QDViewerActionsModel::timeString(t.seconds, t.withHours).get()), t.text);
    }
    open(vncSettings(32, false, false).get());
    EXPECT_EQ(str(nnew<QDViewerActionsModel>()->recordingTimeText(viewer.get()).get()), "REC: 0:00:00");

    struct Player {
        double position;
        double duration;
        const char* positionText;
        const char* durationText;
        float fraction;
    } players[] = {
        {30, 3600, "0:00:30", "1:00:00", 30.0f / 3600.0f},
        {30, 120, "00:30", "02:00", 0.25f},
        {5, 0, "00:05", "00:00", 0.0f},  // an unknown length shows the start
    };
    for (const Player& p : players) {
        SCOPED_TRACE(p.positionText);
        ScriptedSession fake;
        fake.position = p.position;
        fake.duration = p.duration;
        fake.playing = true;
        fake.playbackVolume = 0.75;
        NRef<NMutableDictionary> record =
            nnew<QDViewerActionsModel>()->playerState(&fake, false, ns("1x").get());
        EXPECT_EQ(str(record->objectForKeyNoRetain(ns("positionString").get())), p.positionText);
        EXPECT_EQ(str(record->objectForKeyNoRetain(ns("durationString").get())), p.durationText);
        EXPECT_FLOAT_EQ(record->numberForKey(ns("position").get())->floatValue(), p.fraction);
        EXPECT_TRUE(record->boolForKey(ns("isPlaying").get()));
        EXPECT_FALSE(record->boolForKey(ns("isFinished").get()));
        EXPECT_FLOAT_EQ(record->numberForKey(ns("volume").get())->floatValue(), 0.75f);
        EXPECT_EQ(str(record->objectForKeyNoRetain(ns("speedString").get())), "1x");
    }
}

// The player model, and a reconnecting viewer's disabled model.
TEST_F(ToolbarModelTest, PlayerModelAndReconnecting) {
    open(vncSettings(32, false, false).get());
    viewer->setZoomActionsState(true, false);
    NRef<NMutableDictionary> player =
        nnew<QDViewerActionsModel>()->buildPlayerModel(viewer.get(), controllerToken.get());
    EXPECT_EQ(itemTypes(player.get()), "zoomButtons flex connectionInfoButton");
    EXPECT_EQ(buttons(itemOfType(player.get(), kQDModelTypeZoomButtons).get()),
              "zoomActual(object) zoomFit!(object)");
    EXPECT_EQ(buttons(itemOfType(player.get(), kQDModelTypeConnectionInfoButton).get()),
              "connectionInfoShow");
    EXPECT_FALSE(player->boolForKey(k(kQDModelKeyIsDisabled)));
    viewer->performAction(k(kQDActionConnectionInfoShow), nullptr);
    player = nnew<QDViewerActionsModel>()->buildPlayerModel(viewer.get(), controllerToken.get());
    EXPECT_EQ(buttons(itemOfType(player.get(), kQDModelTypeConnectionInfoButton).get()),
              "connectionInfoHide*");

    viewer->autoreconnectStarted(nullptr, nullptr);
    EXPECT_TRUE(build()->boolForKey(k(kQDModelKeyIsDisabled)));
    viewer->autoreconnectFinished(nullptr);
    EXPECT_FALSE(build()->boolForKey(k(kQDModelKeyIsDisabled)));
}

// The builders: no two separators in a row, one on an empty list; a slider without an active choice
// selects the first; the scale selector of a resizable RDP session lists the scale profiles.
TEST_F(ToolbarModelTest, BuildersAndScaleChoices) {
    NRef<QDViewerActionsModel> b = nnew<QDViewerActionsModel>();
    NRef<NMutableArray> list = NMutableArray::array();
    b->addSeparator(list.get());
    b->addSeparator(list.get());
    EXPECT_EQ(entries(list.get()), "|");
    b->addMenuItem(list.get(), ns("A").get(), false, false, false, "a", nullptr);
    b->addSeparator(list.get());
    b->addSeparator(list.get());
    EXPECT_EQ(entries(list.get()), "| a |");

    NRef<NMutableArray> choices = NMutableArray::array();
    b->addMenuItem(choices.get(), ns("x").get(), false, false, true, "q", ns("1").get());
    b->addMenuItem(choices.get(), ns("y").get(), false, false, true, "q", ns("2").get());
    NRef<NMutableArray> items = NMutableArray::array();
    NRef<NMutableDictionary> slider =
        b->addSlider(items.get(), kQDModelTypeQualitySlider, ns("Quality").get(), choices.get());
    EXPECT_EQ(slider->longLongForKey(k(kQDModelKeyValueSelected)), 0);
    EXPECT_EQ(slider->longLongForKey(k(kQDModelKeyValueMax)), 1);

    open(rdpSettings(true).get());
    NRef<NDictionary> scale = itemOfType(build().get(), kQDModelTypeScaleSelector);
    ASSERT_TRUE(scale);
    std::string scales = children(scale.get());
    EXPECT_NE(scales.find("scaleSet*(rdp.desktopScaleProfile150)"), std::string::npos) << scales;
    EXPECT_NE(scales.find("scaleSet(rdp.desktopScaleProfileAuto)"), std::string::npos) << scales;
}

}  // namespace
