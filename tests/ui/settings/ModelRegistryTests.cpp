// The choice of a settings model by the form's kind, the start-up registrations, and the section
// builders the models share, each asked directly.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "settings/QDPSettings.h"
#include "support/StartupChecks.h"
#include "ui/settings/QDDesktopModel.h"
#include "ui/settings/QDKioskModel.h"
#include "ui/settings/QDMobileModel.h"
#include "ui/settings/QDTVModel.h"
#include "ui/settings/UISettingsStartup.h"

namespace modelregistrytests {

using namespace formstest;
using Lines = std::vector<std::string>;

TEST(SettingsModelStartup, TheFourModelsFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferUISettings);
}

TEST(SettingsModelRegistry, EachKindIsServedByItsModel) {
    struct Case {
        const char* kind;
        const char* model;  // null: none
    };
    const Case cases[] = {
        {"settingsModelKind.Desktop", "QDDesktopModel"},
        {"settingsModelKind.Live", "QDDesktopModel"},
        {"settingsModelKind.AndroidKiosk", "QDKioskModel"},
        {"settingsModelKind.iOSVNCKiosk", "QDKioskModel"},
        {"settingsModelKind.iOSRDPKiosk", "QDKioskModel"},
        {"settingsModelKind.WinRDPKiosk", "QDKioskModel"},
        {"settingsModelKind.iOS", "QDMobileModel"},
        {"settingsModelKind.iOSLive", "QDMobileModel"},
        {"settingsModelKind.Android", "QDMobileModel"},
        {"settingsModelKind.AndroidLive", "QDMobileModel"},
        {"settingsModelKind.tvOS", "QDTVModel"},
        {"settingsModelKind.desktop", nullptr},  // kinds compare exactly
        {"settingsModelKind.macOS", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        NRef<QDCommonModel> model = QDCommonModel::modelForKind(nstr(c.kind).get(), nullptr);
        if (!c.model) {
            EXPECT_FALSE(model);
            continue;
        }
        ASSERT_TRUE(model);
        EXPECT_STREQ(model->className(), c.model);
        EXPECT_TRUE(ncast<QDCommonModel>(model.get()));
        EXPECT_TRUE(ncast<QDSettingsModelBuilder>(model.get()));
    }
    EXPECT_FALSE(QDCommonModel::modelForKind(nullptr, nullptr));
}

TEST(SettingsModelRegistry, AKindNoModelServesGivesNoForm) {
    NRef<RFBServerSettings> settings = computer("connectionTypeVNC");
    EXPECT_FALSE(settings->formModel(NSTR("settingsModelKind.macOS"), nullptr));
    EXPECT_FALSE(settings->formModel(nullptr, nullptr));
    NRef<NMutableArray> form = settings->formModel(NSTR("settingsModelKind.iOSLive"), nullptr);
    ASSERT_TRUE(form);
    // The mobile live form opens with its title-less header.
    EXPECT_EQ(describe(form.get()).front(), "H0 \"\"");
}

TEST(SettingsModelRegistry, EveryModelTakesItsOwnAndTheSharedTokens) {
    NRef<NObject> models[] = {
        NRef<NObject>(nnew<QDDesktopModel>().get()), NRef<NObject>(nnew<QDKioskModel>().get()),
        NRef<NObject>(nnew<QDMobileModel>().get()), NRef<NObject>(nnew<QDTVModel>().get())};
    const char* tokens[] = {QDDesktopModel::kClass, QDKioskModel::kClass, QDMobileModel::kClass,
                            QDTVModel::kClass};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(tokens[i]);
        EXPECT_TRUE(models[i]->cast(tokens[i]));
        EXPECT_TRUE(models[i]->cast(QDCommonModel::kClass));
        EXPECT_TRUE(models[i]->cast(QDSettingsModelBuilder::kClass));
        EXPECT_TRUE(models[i]->cast(NObject::kClass));
        for (size_t j = 0; j < 4; ++j) {
            if (j == i) continue;
            EXPECT_FALSE(models[i]->cast(tokens[j]));
        }
    }
}

// ---- shared sections ----

TEST(SharedSections, SSHTunnelAndGatewayChoicesByTheirFlags) {
    struct Case {
        bool disabled, withHeader, withHint;
        Lines tunnel, gateway;
    };
    const std::string tunnelHint = "hint \"You can only use SSH tunnel if the RD gateway is disabled.\"";
    const std::string gatewayHint = "hint \"You can only use RD gateway if the SSH tunnel is disabled.\"";
    const Case cases[] = {
        {false, false, false, {"sshServer ssh.tunnelUID"}, {"rdGatewayUID rdpTsg.UID"}},
        {false,
         true,
         false,
         {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID"},
         {"H0 \"RD gateway\"", "rdGatewayUID rdpTsg.UID"}},
        // A hint only for a disabled choice.
        {false,
         true,
         true,
         {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID"},
         {"H0 \"RD gateway\"", "rdGatewayUID rdpTsg.UID"}},
        {true,
         false,
         true,
         {"sshServer ssh.tunnelUID disabled", tunnelHint},
         {"rdGatewayUID rdpTsg.UID disabled", gatewayHint}},
        {true,
         true,
         true,
         {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID disabled", tunnelHint},
         {"H0 \"RD gateway\"", "rdGatewayUID rdpTsg.UID disabled", gatewayHint}},
        {true, false, false, {"sshServer ssh.tunnelUID disabled"}, {"rdGatewayUID rdpTsg.UID disabled"}},
    };
    NRef<RFBServerSettings> settings = computer("connectionTypeRDP");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disabled << c.withHeader << c.withHint);
        NRef<NMutableArray> tunnel = NMutableArray::array();
        QDCommonModel::addSSHTunnelSection(settings.get(), tunnel.get(), c.disabled, c.withHeader,
                                           c.withHint);
        EXPECT_EQ(describe(tunnel.get()), c.tunnel);
        NRef<NMutableArray> gateway = NMutableArray::array();
        QDCommonModel::addRDGatewaySection(settings.get(), gateway.get(), c.disabled, c.withHeader,
                                           c.withHint);
        EXPECT_EQ(describe(gateway.get()), c.gateway);
    }
}

TEST(SharedSections, VNCKeysAreOnlyForVNCComputers) {
    for (const char* type : {"connectionTypeRDP", "connectionTypeQDP", "connectionTypeSSH"}) {
        SCOPED_TRACE(type);
        NRef<RFBServerSettings> settings = computer(type);
        NRef<NMutableArray> form = NMutableArray::array();
        QDCommonModel::addVNCSettingsKeys(settings.get(), form.get(), kQDSettingsModelKindDesktop);
        EXPECT_EQ(form->count(), 0u);  // not even "hideLocalCursor"
    }
}

TEST(SharedSections, VNCKeysByKind) {
    struct Case {
        const char* kind;
        const char* serverType;
        Lines expected;
    };
    const Case cases[] = {
        {"settingsModelKind.Android",
         "realvnc",
         {"serverType", "droid.keyboardType", "serverKeyboardLayout", "hostOS", "vnc.keyboardType",
          "generic.preferredEncodings", "generic.preferredBpp", "hideLocalCursor"}},
        {"settingsModelKind.AndroidLive",
         "realvnc",
         {"droid.keyboardType", "serverKeyboardLayout", "hostOS", "vnc.keyboardType",
          "generic.preferredEncodings", "generic.preferredBpp", "hideLocalCursor"}},
        {"settingsModelKind.iOSLive",
         "apple",
         {"apple.encryptionMode", "apple.qualityLevel", "apple.serverScalingEnabled", "hideLocalCursor"}},
        {"settingsModelKind.tvOS",
         "x11vnc",
         {"serverType", "vnc.keyboardType", "generic.preferredEncodings", "generic.preferredBpp",
          "hideLocalCursor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        NRef<RFBServerSettings> settings = computer("connectionTypeVNC", {{"serverType", c.serverType}});
        NRef<NMutableArray> form = NMutableArray::array();
        QDCommonModel::addVNCSettingsKeys(settings.get(), form.get(), nstr(c.kind).get());
        EXPECT_EQ(describe(form.get()), c.expected);
    }
}

TEST(SharedSections, AgentKeysByTheAgentKind) {
    struct Case {
        const char* agentKind;
        bool editable;
        Lines expected;
    };
    const Case cases[] = {
        {"agent.useAgentNone", true, {"agent.useAgentKind"}},
        {"agent.useLocal", true, {"agent.useAgentKind", "address", "agent.port"}},
        {"agent.useCloud", true, {"agent.useAgentKind", "string agent.machineUID \"Computer ID\""}},
        {"agent.useCloud", false, {"agent.useAgentKind", "string agent.machineUID \"Computer ID\" disabled"}},
        {"agent.unknownKind", true, {"agent.useAgentKind"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.agentKind << " " << c.editable);
        NRef<RFBServerSettings> settings =
            computer("connectionTypeVNC", {{"agent.useAgentKind", c.agentKind}});
        NRef<NMutableArray> form = NMutableArray::array();
        QDCommonModel::addAgentSection(settings.get(), form.get(), c.editable);
        EXPECT_EQ(describe(form.get()), c.expected);
    }
}

TEST(SharedSections, ConnectionTypeChoice) {
    NRef<NMutableArray> form = NMutableArray::array();
    QDCommonModel::addConnectionTypeField(form.get(), true);
    ASSERT_EQ(describe(form.get()), (Lines{"select connectionType disabled"}));
    NDictionary* item = itemWithID(form.get(), "connectionType");
    EXPECT_EQ(stringsOf(item, kQDSettingsItemValues),
              (Lines{"connectionTypeVNC", "connectionTypeRDP", "connectionTypeQDP"}));
    EXPECT_FALSE(item->objectForKey(kQDSettingsItemFriendlyValues));
}

TEST(SharedSections, DisplayModeChoiceListsTheDisplaysModesBestFirst) {
    // Display 2's modes given worst first; the Mac titles show the high-density form.
    NRef<NMutableArray> list = displayList(
        {{displayMode(10, 1920, 1080)},
         {displayMode(21, 1280, 720), displayMode(22, 3840, 2160, 2.0), displayMode(23, 2560, 1440)}});
    struct Case {
        const char* hostOS;
        const char* modeKey;
        NArray* displays;
        std::string title;
        Lines ids, titles;
    };
    const Case cases[] = {
        {"windows",
         "qdp.display1ModeID",
         list.get(),
         "Display 2 resolution",
         {"22", "23", "21"},
         {"1080p", "2560x1440", "720p"}},
        {"macosx",
         "qdp.display1ModeID",
         list.get(),
         "Display 2 resolution",
         {"22", "23", "21"},
         {"1920x1080 Retina (3840x2160)", "2560x1440", "720p"}},
        {"windows", "qdp.display0ModeID", list.get(), "Display 1 resolution", {"10"}, {"1080p"}},
        // No third display: an empty choice.
        {"windows", "qdp.display2ModeID", list.get(), "Display 3 resolution", {}, {}},
        {"windows", "qdp.display0ModeID", nullptr, "Display resolution", {}, {}},
        // A key of another form names no display.
        {"windows", "qdp.activeDisplayID", list.get(), "Display 0 resolution", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostOS << " " << c.modeKey);
        NRef<RFBServerSettings> settings = computer("connectionTypeQDP");
        settings->setHostOS(nstr(c.hostOS).get());
        settings->setDisplayList(c.displays);
        NRef<NMutableArray> form = NMutableArray::array();
        QDCommonModel::addDisplayModeField(nstr(c.modeKey).get(), settings.get(), form.get());
        ASSERT_EQ(form->count(), 1u);
        NDictionary* item = itemWithID(form.get(), c.modeKey);
        ASSERT_TRUE(item);
        EXPECT_EQ(entryText(item, kQDSettingsItemType), "select");
        EXPECT_EQ(entryText(item, kQDSettingsItemLocalizedTitle), c.title);
        EXPECT_EQ(stringsOf(item, kQDSettingsItemValues), c.ids);
        EXPECT_EQ(stringsOf(item, kQDSettingsItemFriendlyValues), c.titles);
    }
    // The computer's own list keeps the order the session reported.
    NDictionary* second = ncast<NDictionary>(list->objectAtIndexNoRetain(2));
    NRef<NObject> modes = second->objectForKey(NSTR("modes"));
    NDictionary* first = ncast<NDictionary>(ncast<NArray>(modes.get())->objectAtIndexNoRetain(0));
    NRef<NObject> firstID = first->objectForKey(NSTR("modeId"));
    EXPECT_EQ(ncast<NNumber>(firstID.get())->intValue(), 21);
}

TEST(SharedSections, DisplayModeChoicePassesOverMalformedEntries) {
    // A display entry that is not a dictionary, one whose "modes" is not a list, and modes without an id.
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(NMutableDictionary::dictionary().get());
    list->addObject(NSTR("not a display"));
    list->addObject(NMutableDictionary::dictionaryWithObjectForKey(NSTR("nothing"), NSTR("modes")).get());
    NRef<NMutableDictionary> withoutID = displayMode(1, 800, 600);
    withoutID->removeObjectForKey(NSTR("modeId"));
    NRef<NMutableDictionary> third = NMutableDictionary::dictionary();
    third->setObjectForKey(
        NMutableArray::arrayWithObjects(withoutID.get(), NSTR("junk"), displayMode(7, 1024, 768).get()).get(),
        NSTR("modes"));
    list->addObject(third.get());
    NRef<RFBServerSettings> settings = computer("connectionTypeQDP");
    settings->setDisplayList(list.get());
    for (int display = 0; display < 3; ++display) {
        NRef<NString> key = QDPSettings::displayModeIDKeyAtIndex(display);
        NRef<NMutableArray> form = NMutableArray::array();
        QDCommonModel::addDisplayModeField(key.get(), settings.get(), form.get());
        NDictionary* item = itemWithID(form.get(), text(key.get()).c_str());
        ASSERT_TRUE(item);
        EXPECT_EQ(stringsOf(item, kQDSettingsItemValues), display == 2 ? Lines{"7"} : Lines{});
        EXPECT_EQ(stringsOf(item, kQDSettingsItemFriendlyValues), display == 2 ? Lines{"1024x768"} : Lines{});
    }
}

}  // namespace modelregistrytests
