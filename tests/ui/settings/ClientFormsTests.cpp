// The forms of the other clients: kiosk, phone and tablet (with their live forms while connected and
// their cloud-computer form of submodels), and television; written out item by item.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormsTestSupport.h"

namespace clientformstests {

using namespace formstest;
using Lines = std::vector<std::string>;

const std::string kClientCredentialChoice = "commonCredentialUID commonCredentialUID \"Use credentials\"";
const std::string kClientComputerID = "string agent.machineUID \"Computer ID\"";
const Lines kClientPerformanceKeys = {"rdp.performanceProfile", "rdp.compression", "rdp.colorDepth"};
const Lines kClientCustomEffects = {"rdp.enableWallpaper",      "rdp.enableFullWindowDrag",
                                    "rdp.enableMenuAnimations", "rdp.enableTheming",
                                    "rdp.enableCursorShadow",   "rdp.enableCursorSettings",
                                    "rdp.enableFontSmoothing",  "rdp.enableDesktopComposition"};
const Lines kClientVNCAutoKeys = {"serverType",
                                  "hostOS",
                                  "vnc.keyboardMode",
                                  "vnc.keyboardType",
                                  "generic.preferredEncodings",
                                  "generic.preferredBpp",
                                  "hideLocalCursor"};
const std::string kServerStartupHint =
    "hint \"Startup and console options are only available on Windows Server.\"";

using Options = std::vector<std::pair<const char*, bool>>;

struct ClientCase {
    ClientCase(const char* n, const char* k, const char* type, Settings values, bool cloud, Lines lines,
               Options flags = {})
        : name(n),
          kind(k),
          connectionType(type),
          settings(std::move(values)),
          cloudAllowed(cloud),
          expected(std::move(lines)),
          options(std::move(flags)) {}

    const char* name;
    const char* kind;
    const char* connectionType;
    Settings settings;
    bool cloudAllowed;
    Lines expected;
    Options options;
};

void PrintTo(const ClientCase& c, std::ostream* out) {
    *out << c.name;
}

std::string clientCaseName(const ::testing::TestParamInfo<ClientCase>& param) {
    return param.param.name;
}

NRef<NMutableDictionary> optionsOf(const Options& flags) {
    if (flags.empty()) return nullptr;
    NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
    for (const auto& flag : flags)
        options->setObjectForKey(NNumber::numberWithBool(flag.second).get(), nstr(flag.first).get());
    return options;
}

class ClientForm : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientForm, ListsTheSectionsAndKeysInOrder) {
    const ClientCase& c = GetParam();
    sharedServerList();  // the stored credential
    CloudPolicy policy(c.cloudAllowed);
    NRef<RFBServerSettings> settings = computer(c.connectionType, c.settings);
    ASSERT_TRUE(settings);
    NRef<NMutableDictionary> options = optionsOf(c.options);
    NRef<NMutableArray> form = settings->formModel(nstr(c.kind).get(), options.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(describe(form.get()), c.expected);
}

// ---- kiosk ----

Lines kioskForm(const Lines& security, const Lines& tunnel, const Lines& rdpSettings, const Lines& kiosk) {
    return lines({{"H0 \"Connection\"", "address", "port", "H0 \"Authentication\"", "securityType"},
                  security,
                  {"H0 \"SSH tunnel\"", "bool ssh.useTunnel \"Use SSH tunnel\""},
                  tunnel,
                  {"rdp.port", "H0 \"Authentication\"", "rdp.domain", "rdp.username", "rdp.password",
                   "H0 \"RDP settings\""},
                  rdpSettings,
                  {"H0 \"Kiosk settings\"", "kiosk.masterPassword", "kiosk.autoReconnect"},
                  kiosk});
}

const Lines kKioskRDPDefault =
    lines({{"rdp.desktopSizeProfile"}, kClientPerformanceKeys, {"rdp.keyboardMode", "rdp.redirectSound"}});
const Lines kKioskDefault = {"kiosk.fitAndLockScreen", "kiosk.dontDimScreen", "kiosk.visualizeClicks",
                             "kiosk.clickSounds", "kiosk.hideMouseCursor"};

const ClientCase kKioskCases[] = {
    // The kiosk form does not look at the connection type: a VNC computer still lists the RDP keys.
    {"VNCComputerOfAnRDPKiosk",
     "settingsModelKind.iOSRDPKiosk",
     "connectionTypeVNC",
     {{"securityType", 2}},
     true,
     kioskForm({"vncPassword"}, {}, kKioskRDPDefault, kKioskDefault)},
    {"RDPComputerOfAVNCKiosk",
     "settingsModelKind.iOSVNCKiosk",
     "connectionTypeRDP",
     {},
     true,
     kioskForm({}, {}, kKioskRDPDefault, kKioskDefault)},
    {"MacOSLogin",
     "settingsModelKind.WinRDPKiosk",
     "connectionTypeVNC",
     {{"securityType", 30}},
     true,
     kioskForm({"apple.username", "apple.password"}, {}, kKioskRDPDefault, kKioskDefault)},
    {"MSLogon",
     "settingsModelKind.WinRDPKiosk",
     "connectionTypeVNC",
     {{"securityType", 113}},
     true,
     kioskForm({"ultra.username", "ultra.password"}, {}, kKioskRDPDefault, kKioskDefault)},
    // No keys of the VeNCrypt login in kiosks, and no shared credential even when one is stored.
    {"VeNCryptPlainShowsOnlyTheType",
     "settingsModelKind.WinRDPKiosk",
     "connectionTypeVNC",
     {{"securityType", 259}, {"commonCredentialUID", kStoredCredentialUID}},
     true,
     kioskForm({}, {}, kKioskRDPDefault, kKioskDefault)},
    {"TunnelWithPassword",
     "settingsModelKind.iOSVNCKiosk",
     "connectionTypeVNC",
     {{"ssh.useTunnel", true}, {"ssh.tunnelAuthType", "ssh.tunnelAuthType.passwordOrInteractive"}},
     true,
     kioskForm({},
               {"ssh.tunnelHost", "ssh.tunnelPort", "ssh.tunnelUsername", "ssh.tunnelAuthType",
                "ssh.tunnelPassword"},
               kKioskRDPDefault, kKioskDefault)},
    {"TunnelWithPublicKey",
     "settingsModelKind.iOSVNCKiosk",
     "connectionTypeVNC",
     {{"ssh.useTunnel", true}, {"ssh.tunnelAuthType", "ssh.tunnelAuthType.publickey"}},
     true,
     kioskForm({},
               {"ssh.tunnelHost", "ssh.tunnelPort", "ssh.tunnelUsername", "ssh.tunnelAuthType",
                "ssh.tunnelPrivateKeyPathContent", "ssh.tunnelPublicKeyPassphrase"},
               kKioskRDPDefault, kKioskDefault)},
    {"TunnelOffHidesItsKeys",
     "settingsModelKind.iOSVNCKiosk",
     "connectionTypeVNC",
     {{"ssh.useTunnel", false}, {"ssh.tunnelAuthType", "ssh.tunnelAuthType.publickey"}},
     true,
     kioskForm({}, {}, kKioskRDPDefault, kKioskDefault)},
    {"CustomSizeAndPerformance",
     "settingsModelKind.WinRDPKiosk",
     "connectionTypeRDP",
     {{"rdp.desktopSizeProfile", "rdp.desktopSizeProfileCustom"},
      {"rdp.performanceProfile", "rdp.performanceProfileCustom"},
      {"rdp.useMultimon", true}},
     true,
     kioskForm({}, {},
               lines({{"rdp.desktopSizeProfile", "rdp.desktopWidth", "rdp.desktopHeight"},
                      kClientPerformanceKeys,
                      kClientCustomEffects,
                      {"rdp.keyboardMode", "rdp.redirectSound"}}),
               kKioskDefault)},
    {"AndroidKioskWithLockedScreen",
     "settingsModelKind.AndroidKiosk",
     "connectionTypeRDP",
     {{"kiosk.fitAndLockScreen", true}},
     false,
     kioskForm(
         {}, {},
         lines({{"rdp.desktopSizeProfile"},
                kClientPerformanceKeys,
                {"rdp.keyboardMode", "droid.keyboardType", "serverKeyboardLayout", "rdp.redirectSound"}}),
         {"kiosk.droidImmersiveMode", "kiosk.droidShowToolbar", "kiosk.fitAndLockScreen",
          "kiosk.longTapForDrag", "kiosk.dontDimScreen", "kiosk.keepWIFI", "kiosk.visualizeClicks",
          "kiosk.clickSounds", "kiosk.hideMouseCursor"})},
};
INSTANTIATE_TEST_SUITE_P(Kiosk, ClientForm, ::testing::ValuesIn(kKioskCases), clientCaseName);

// ---- phone and tablet ----

Lines mobileHead(const Lines& connection, bool categories = true) {
    Lines head = {"H0 \"Common\"", "name"};
    if (categories) head.push_back("categories");
    head.push_back("privacy.storeThumbnail");
    head.push_back("H0 \"Connection\"");
    return lines({head, connection});
}
const Lines kMobileNotes = {"H0 \"Notes (optional)\"", "multiline notes"};
const Lines kMobileVNCSections =
    lines({{"H0 \"Authentication\"", kClientCredentialChoice, "securityType", "H0 \"VNC settings\""},
           kClientVNCAutoKeys});
const Lines kMobileSSH = {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID"};
const Lines kMobileDesktop = {
    "H0 \"Desktop\"", "rdp.desktopSizeProfile", "rdp.desktopScaleProfile",
    "hint \"Note: Autofit and Desktop scale are only available on non-server Windows editions starting from "
    "Windows 8.1.\""};
const Lines kMobileRDPTail = lines({{"H0 \"Performance\""},
                                    kClientPerformanceKeys,
                                    {"H0 \"Audio\"", "rdp.redirectSound", "rdp.redirectSoundRecording",
                                     "H0 \"Keyboard\"", "rdp.keyboardMode"}});
const Lines kMobileGateways = {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID", "H0 \"RD gateway\"",
                               "rdGatewayUID rdpTsg.UID"};
const Lines kMobileAdvanced = {"H0 \"Advanced\"", "rdp.consoleSession", "rdp.alternateShell",
                               "rdp.shellWorkingDirectory", kServerStartupHint};
const Lines kMobileQDPSections = {"H0 \"Authentication\"",
                                  kClientCredentialChoice,
                                  "qdp.authType",
                                  "qdp.username",
                                  "password qdp.password \"Password\"",
                                  "H0 \"Settings\"",
                                  "qdp.qualityLevel",
                                  "bool qdp.enableScaling \"Server scaling\"",
                                  "bool qdp.enableSound \"Enable remote sound\"",
                                  "qdp.keyboardMode",
                                  "hideLocalCursor",
                                  "alwaysShowCursor"};

const ClientCase kMobileCases[] = {
    {"VNC",
     "settingsModelKind.iOS",
     "connectionTypeVNC",
     {},
     true,
     lines({mobileHead({"address", "port"}), kMobileVNCSections, kMobileSSH, kMobileNotes})},
    {"VNCOnAndroidWithoutGroups",
     "settingsModelKind.Android",
     "connectionTypeVNC",
     {},
     true,
     lines({mobileHead({"address", "port"}, false),
            {"H0 \"Authentication\"", kClientCredentialChoice, "securityType", "H0 \"VNC settings\"",
             "serverType", "droid.keyboardType", "serverKeyboardLayout"},
            Lines(kClientVNCAutoKeys.begin() + 1, kClientVNCAutoKeys.end()),
            kMobileSSH,
            kMobileNotes}),
     {{"kRFBServerSettingsModelOption_HideCategorySelector", true}}},
    // The agent keys only without the address, and no SSH tunnel.
    {"VNCThroughTheCloud",
     "settingsModelKind.iOS",
     "connectionTypeVNC",
     {{"agent.useAgentKind", "agent.useCloud"}},
     true,
     lines(
         {mobileHead({"agent.useAgentKind", kClientComputerID, "port"}), kMobileVNCSections, kMobileNotes})},
    {"VNCThroughTheCloudPolicyForbidsIt",
     "settingsModelKind.iOS",
     "connectionTypeVNC",
     {{"agent.useAgentKind", "agent.useCloud"}},
     false,
     lines({mobileHead({"port"}), kMobileVNCSections, kMobileNotes})},
    {"VNCStoredSharedCredential",
     "settingsModelKind.iOS",
     "connectionTypeVNC",
     {{"commonCredentialUID", kStoredCredentialUID}, {"securityType", 2}},
     true,
     lines({mobileHead({"address", "port"}),
            {"H0 \"Authentication\"", kClientCredentialChoice, "H0 \"VNC settings\""},
            kClientVNCAutoKeys,
            kMobileSSH,
            kMobileNotes})},
    {"RDP",
     "settingsModelKind.iOS",
     "connectionTypeRDP",
     {},
     true,
     lines({mobileHead({"address", "rdp.port"}),
            {"H0 \"Authentication\"", kClientCredentialChoice, "rdp.username", "rdp.password", "rdp.domain"},
            kMobileDesktop,
            kMobileRDPTail,
            kMobileGateways,
            kMobileAdvanced,
            kMobileNotes})},
    // Unlike the desktop form the size does not depend on the monitors switch; the tunnel's choice is
    // disabled by the gateway, with its hint.
    {"RDPOnAndroidWithKeyCodesAndAGateway",
     "settingsModelKind.Android",
     "connectionTypeRDP",
     {{"rdp.keyboardMode", "vnc.keyboardModeKeysyms"},
      {"rdp.useMultimon", true},
      {"rdp.tsgEnabled", true},
      {"commonCredentialUID", kStoredCredentialUID}},
     true,
     lines({mobileHead({"address", "rdp.port"}),
            {"H0 \"Authentication\"", kClientCredentialChoice},
            kMobileDesktop,
            kMobileRDPTail,
            {"serverKeyboardLayout", "droid.keyboardType"},
            {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID disabled",
             "hint \"You can only use SSH tunnel if the RD gateway is disabled.\"", "H0 \"RD gateway\"",
             "rdGatewayUID rdpTsg.UID"},
            kMobileAdvanced,
            kMobileNotes})},
    {"RDPOnAndroidWithUnicode",
     "settingsModelKind.Android",
     "connectionTypeRDP",
     {{"agent.useAgentKind", "agent.useLocal"}},
     true,
     lines({mobileHead({"agent.useAgentKind", "address", "agent.port", "rdp.port"}),
            {"H0 \"Authentication\"", kClientCredentialChoice, "rdp.username", "rdp.password", "rdp.domain"},
            kMobileDesktop,
            kMobileRDPTail,
            {"droid.keyboardType"},
            kMobileAdvanced,
            kMobileNotes})},
    {"QDP",
     "settingsModelKind.iOS",
     "connectionTypeQDP",
     {{"qdp.authType", 6}},
     true,
     lines({mobileHead({"address", "qdp.port"}), kMobileQDPSections, kMobileNotes})},
    // Only the connection's own sections: it starts with "Authentication"; no port and no notes.
    {"QDPOnlySubmodel",
     "settingsModelKind.iOS",
     "connectionTypeQDP",
     {{"qdp.authType", 6}},
     true,
     kMobileQDPSections,
     {{"kRFBServerSettingsModelOption_OnlySubmodel", true}}},
    {"VNCOnlySubmodel",
     "settingsModelKind.Android",
     "connectionTypeVNC",
     {{"securityType", 2}},
     true,
     lines({{"H0 \"Authentication\"", kClientCredentialChoice, "securityType", "vncPassword",
             "H0 \"VNC settings\"", "serverType", "droid.keyboardType", "serverKeyboardLayout"},
            Lines(kClientVNCAutoKeys.begin() + 1, kClientVNCAutoKeys.end()),
            kMobileSSH}),
     {{"kRFBServerSettingsModelOption_OnlySubmodel", true}}},
    // An option that is off counts as absent.
    {"OptionsSetToFalse",
     "settingsModelKind.iOS",
     "connectionTypeSSH",
     {},
     true,
     lines({mobileHead({"address"}), kMobileNotes}),
     {{"kRFBServerSettingsModelOption_OnlySubmodel", false},
      {"kRFBServerSettingsModelOption_HideCategorySelector", false}}},
};
INSTANTIATE_TEST_SUITE_P(Mobile, ClientForm, ::testing::ValuesIn(kMobileCases), clientCaseName);

// ---- live forms ----

const Lines kIOSViewer = {"H0 \"Viewer\"",
                          "hideLocalCursor",
                          "alwaysShowCursor",
                          "kQDAppSettingCursorScale",
                          "kQDAppSettingScrollInverted",
                          "displayOnInViewer",
                          "H0 \"Bluetooth mouse\"",
                          "kQDAppSettingMouseSensitivity",
                          "kQDAppSettingMouseScrollSensitivity"};
const Lines kDisconnect = {"H0 \"\"", "button disconnect \"Disconnect\" destructive"};

const ClientCase kLiveCases[] = {
    {"IOSVNCWithOneAction",
     "settingsModelKind.iOSLive",
     "connectionTypeVNC",
     {},
     true,
     lines({kDisconnect,
            {"button zoom11 \"Zoom to 1:1\"", "H0 \"VNC settings\""},
            Lines(kClientVNCAutoKeys.begin() + 1, kClientVNCAutoKeys.end()),
            kIOSViewer}),
     {{"zoom11", true}, {"fullscreen", false}}},
    {"IOSEveryActionInItsOrder",
     "settingsModelKind.iOSLive",
     "connectionTypeSSH",
     {{"hideLocalCursor", true}},
     true,
     lines({kDisconnect,
            {"button takeScreenshot \"Take screenshot\"", "button zoom11 \"Zoom to 1:1\"",
             "button fullscreen \"Full screen mode\"", "button unlockRemoteScreen \"Unlock remote screen\"",
             "button lockRemoteScreen \"Lock remote screen\"", "button hideConnInfo \"Hide connection info\"",
             "button showConnInfo \"Show connection info\"", "button sendClipboard \"Send clipboard\"",
             "button recvClipboard \"Receive clipboard\""},
            // A hidden local cursor has no scale.
            {"H0 \"Viewer\"", "hideLocalCursor", "alwaysShowCursor", "kQDAppSettingScrollInverted",
             "displayOnInViewer", "H0 \"Bluetooth mouse\"", "kQDAppSettingMouseSensitivity",
             "kQDAppSettingMouseScrollSensitivity"}}),
     {{"recvClipboard", true},
      {"sendClipboard", true},
      {"showConnInfo", true},
      {"hideConnInfo", true},
      {"lockRemoteScreen", true},
      {"unlockRemoteScreen", true},
      {"fullscreen", true},
      {"zoom11", true},
      {"takeScreenshot", true}}},
    {"IOSRDPResizeableWithClipboard",
     "settingsModelKind.iOSLive",
     "connectionTypeRDP",
     {{"isViewResizeable", true}, {"clipboard.isAutoSyncAvailable", true}},
     true,
     lines({kDisconnect, kMobileDesktop, {"H0 \"Settings\"", "clipboard.isAutoSyncEnabled"}, kIOSViewer})},
    {"AndroidRDPKeyCodes",
     "settingsModelKind.AndroidLive",
     "connectionTypeRDP",
     {{"rdp.keyboardMode", "vnc.keyboardModeKeysyms"}},
     true,
     {"H0 \"Keyboard\"", "rdp.keyboardMode", "serverKeyboardLayout", "droid.keyboardType", "hideLocalCursor",
      "alwaysShowCursor"}},
    {"AndroidVNCApple",
     "settingsModelKind.AndroidLive",
     "connectionTypeVNC",
     {{"serverType", "apple"}},
     true,
     {"H0 \"VNC settings\"", "droid.keyboardType", "serverKeyboardLayout", "apple.encryptionMode",
      "apple.qualityLevel", "apple.serverScalingEnabled", "hideLocalCursor", "hideLocalCursor",
      "alwaysShowCursor"}},
};
INSTANTIATE_TEST_SUITE_P(Live, ClientForm, ::testing::ValuesIn(kLiveCases), clientCaseName);

TEST(MobileLiveForm, TheOwnProtocolsDisplaysOneToThree) {
    struct Case {
        int displays;
        bool clipboard;
        Lines expected;
    };
    const Case cases[] = {
        {1,
         false,
         {"H0 \"Connection\"", "select qdp.display0ModeID \"Display resolution\"", "qdp.qualityLevel",
          "qdp.keyboardMode"}},
        {2,
         true,
         {"H0 \"Connection\"", "qdp.activeDisplayID", "select qdp.display0ModeID \"Display 1 resolution\"",
          "select qdp.display1ModeID \"Display 2 resolution\"", "qdp.qualityLevel",
          "clipboard.isAutoSyncEnabled", "qdp.keyboardMode"}},
        {3,
         false,
         {"H0 \"Connection\"", "qdp.activeDisplayID", "select qdp.display0ModeID \"Display 1 resolution\"",
          "select qdp.display1ModeID \"Display 2 resolution\"",
          "select qdp.display2ModeID \"Display 3 resolution\"", "qdp.qualityLevel", "qdp.keyboardMode"}},
        {0, false, {"H0 \"Connection\"", "qdp.qualityLevel", "qdp.keyboardMode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.displays << " displays");
        NRef<RFBServerSettings> settings =
            computer("connectionTypeQDP", {{"clipboard.isAutoSyncAvailable", c.clipboard}});
        if (c.displays > 0) settings->setDisplayList(displaysWithOneModeEach(c.displays).get());
        NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindAndroidLive, nullptr);
        Lines all = describe(form.get());
        Lines expected = lines({c.expected, {"hideLocalCursor", "alwaysShowCursor"}});
        EXPECT_EQ(all, expected);
    }
}

TEST(MobileLiveForm, DisplaysWithoutModesAndBeyondTheTenthGetNoChoice) {
    std::vector<std::vector<NRef<NMutableDictionary>>> displays;
    displays.push_back({});  // display 1: no modes
    for (int i = 2; i <= 11; ++i) displays.push_back({displayMode(i, 1280, 1024)});
    NRef<RFBServerSettings> settings = computer("connectionTypeQDP");
    settings->setDisplayList(displayList(displays).get());
    NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindAndroidLive, nullptr);
    Lines choices;
    for (const std::string& line : describe(form.get()))
        if (line.rfind("select ", 0) == 0) choices.push_back(line);
    Lines expected;
    for (int index = 1; index <= 9; ++index)
        expected.push_back("select qdp.display" + std::to_string(index) + "ModeID \"Display " +
                           std::to_string(index + 1) + " resolution\"");
    EXPECT_EQ(choices, expected);
}

TEST(MobileLiveForm, ActionButtonsCarryTheirIcons) {
    NRef<RFBServerSettings> settings = computer("connectionTypeVNC");
    NRef<NMutableDictionary> options = optionsOf({{"sendClipboard", true}});
    NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindIOSLive, options.get());
    NDictionary* disconnect = itemWithID(form.get(), "disconnect");
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(entryText(disconnect, kQDSettingsItemIcon), "action_disconnect");
    EXPECT_EQ(entryText(disconnect, kQDSettingsItemIconDark), "action_disconnect_dark");
    NDictionary* send = itemWithID(form.get(), "sendClipboard");
    ASSERT_TRUE(send);
    EXPECT_EQ(entryText(send, kQDSettingsItemIcon), "action_clipboard_send");
    EXPECT_EQ(entryText(send, kQDSettingsItemIconDark), "action_clipboard_send_dark");
    EXPECT_FALSE(send->objectForKey(kQDSettingsItemIsDestructive));
    // Without options only the disconnect button.
    form = settings->formModel(kQDSettingsModelKindIOSLive, nullptr);
    EXPECT_FALSE(itemWithID(form.get(), "sendClipboard"));
}

// ---- the mobile cloud computer ----

TEST(MobileCloudComputerForm, OneSubmodelPerConnectionOpeningItsOwnForm) {
    NRef<QDCloudSettings> cloud = cloudComputer(
        {{"connectionTypeQDP", 5850}, {"connectionTypeVNC", 5901}, {"connectionTypeRDP", 3389}}, "M-MOBILE");
    ASSERT_TRUE(cloud);
    NRef<NMutableArray> connections = cloud->subsettingsForConnections();
    ASSERT_EQ(connections->count(), 3u);
    Labels labels = {{connections->objectAtIndexNoRetain(0), "qdp"},
                     {connections->objectAtIndexNoRetain(1), "vnc"},
                     {connections->objectAtIndexNoRetain(2), "rdp"}};
    NRef<NMutableArray> form = cloud->formModel(kQDSettingsModelKindIOS, nullptr);
    EXPECT_EQ(describe(form.get(), labels),
              (Lines{"H0 \"Common\"", "name", "categories", "privacy.storeThumbnail", "H0 \"Connection\"",
                     "submodel subsettingsTARN \"TARN settings\" @qdp",
                     "submodel subsettingsVNC:5901 \"VNC settings\" @vnc",
                     "submodel subsettingsRDP \"RDP settings\" @rdp", "H0 \"Notes (optional)\"",
                     "multiline notes"}));

    // Each submodel carries the option that opens only its connection's sections.
    for (const char* id : {"subsettingsTARN", "subsettingsVNC:5901", "subsettingsRDP"}) {
        SCOPED_TRACE(id);
        NDictionary* item = itemWithID(form.get(), id);
        ASSERT_TRUE(item);
        NRef<NObject> options = item->objectForKey(kQDSettingsItemModelOptions);
        NDictionary* dictionary = ncast<NDictionary>(options.get());
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(dictionary->count(), 1u);
        EXPECT_TRUE(entryFlag(dictionary, NSTR("kRFBServerSettingsModelOption_OnlySubmodel")));
        NRef<NObject> value = item->objectForKey(kQDSettingsItemValue);
        QDSettingsModel* subsetting = ncast<QDSettingsModel>(value.get());
        ASSERT_TRUE(subsetting);
        NRef<NMutableArray> opened = subsetting->formModel(kQDSettingsModelKindIOS, dictionary);
        Lines openedLines = describe(opened.get());
        ASSERT_FALSE(openedLines.empty());
        EXPECT_EQ(openedLines.front(), "H0 \"Authentication\"");
        EXPECT_EQ(std::count(openedLines.begin(), openedLines.end(), "H0 \"Common\""), 0);
    }
}

TEST(MobileCloudComputerForm, HidesTheGroupsWhenAsked) {
    NRef<QDCloudSettings> cloud = cloudComputer({{"connectionTypeVNC", 5900}}, "M-NOGROUPS");
    ASSERT_TRUE(cloud);
    NRef<NMutableDictionary> options =
        optionsOf({{"kRFBServerSettingsModelOption_HideCategorySelector", true}});
    NRef<NMutableArray> form = cloud->formModel(kQDSettingsModelKindAndroid, options.get());
    Lines all = describe(form.get());
    EXPECT_EQ(std::count(all.begin(), all.end(), "categories"), 0);
    EXPECT_EQ(all.size(), 7u);
}

// ---- television ----

const Lines kTVQDPLogin = {"qdp.qualityLevel", "bool qdp.enableScaling \"Server scaling\"",
                           "bool qdp.enableSound \"Redirect sound\"", "hideLocalCursor", "alwaysShowCursor"};

const ClientCase kTVCases[] = {
    {"VNC",
     "settingsModelKind.tvOS",
     "connectionTypeVNC",
     {},
     true,
     lines({{"H0 \"Connection\"", "name", "agent.useAgentKind", "address", "port", "privacy.storeThumbnail",
             "H0 \"Authentication\"", kClientCredentialChoice, "securityType", "H0 \"VNC settings\""},
            kClientVNCAutoKeys,
            {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID"}})},
    // The computer ID is shown but cannot be changed.
    {"VNCThroughTheCloud",
     "settingsModelKind.tvOS",
     "connectionTypeVNC",
     {{"agent.useAgentKind", "agent.useCloud"}},
     true,
     lines({{"H0 \"Connection\"", "name", "agent.useAgentKind", kClientComputerID + " disabled", "port",
             "privacy.storeThumbnail", "H0 \"Authentication\"", kClientCredentialChoice, "securityType",
             "H0 \"VNC settings\""},
            kClientVNCAutoKeys})},
    {"RDPWithAStoredTunnel",
     "settingsModelKind.tvOS",
     "connectionTypeRDP",
     {{"ssh.tunnelUID", "S-1"},
      {"commonCredentialUID", kStoredCredentialUID},
      {"rdp.performanceProfile", "rdp.performanceProfileCustom"}},
     false,
     lines({{"H0 \"Connection\"", "name", "address", "rdp.port", "privacy.storeThumbnail",
             "H0 \"Authentication\"", "rdp.username", "rdp.password", "rdp.domain", "H0 \"Desktop\"",
             "rdp.desktopSizeProfile", "rdp.desktopScaleProfile",
             "hint \"Note: Autofit and Desktop Scale are only available on non-server Windows editions "
             "starting "
             "from Windows 8.1.\"",
             "H0 \"Performance\""},
            kClientPerformanceKeys,
            kClientCustomEffects,
            {"H0 \"Audio\"", "rdp.redirectSound", "H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID",
             "H0 \"RD gateway\"", "rdGatewayUID rdpTsg.UID disabled",
             "hint \"You can only use RD gateway if the SSH tunnel is disabled.\"", "H0 \"Advanced\"",
             "rdp.consoleSession", "rdp.alternateShell", "rdp.shellWorkingDirectory", kServerStartupHint}})},
    {"QDPAccessCode",
     "settingsModelKind.tvOS",
     "connectionTypeQDP",
     {{"qdp.authType", 5}},
     true,
     lines({{"H0 \"Connection\"", "name", "agent.useAgentKind", "address", "qdp.port",
             "privacy.storeThumbnail", "qdp.authType", "password qdp.password \"Access Code\""},
            kTVQDPLogin})},
    // No shared-credential item, even for a stored credential.
    {"QDPSystemLoginThroughTheCloud",
     "settingsModelKind.tvOS",
     "connectionTypeQDP",
     {{"qdp.authType", 6},
      {"agent.useAgentKind", "agent.useCloud"},
      {"commonCredentialUID", kStoredCredentialUID}},
     true,
     lines({{"H0 \"Connection\"", "name", "agent.useAgentKind", kClientComputerID + " disabled",
             "privacy.storeThumbnail", "qdp.authType", "qdp.username", "password qdp.password \"Password\""},
            kTVQDPLogin})},
    {"SSH",
     "settingsModelKind.tvOS",
     "connectionTypeSSH",
     {},
     true,
     {"H0 \"Connection\"", "name", "agent.useAgentKind", "address"}},
};
INSTANTIATE_TEST_SUITE_P(Television, ClientForm, ::testing::ValuesIn(kTVCases), clientCaseName);

TEST(TelevisionForm, TheComputerIDIsDisabledWhereTheDesktopsIsNot) {
    NRef<RFBServerSettings> settings =
        computer("connectionTypeVNC", {{"agent.useAgentKind", "agent.useCloud"}});
    NRef<NMutableArray> tv = settings->formModel(kQDSettingsModelKindTVOS, nullptr);
    NRef<NMutableArray> desktop = settings->formModel(kQDSettingsModelKindDesktop, nullptr);
    NDictionary* tvField = itemWithID(tv.get(), "agent.machineUID");
    NDictionary* desktopField = itemWithID(desktop.get(), "agent.machineUID");
    ASSERT_TRUE(tvField);
    ASSERT_TRUE(desktopField);
    EXPECT_TRUE(entryFlag(tvField, kQDSettingsItemIsDisabled));
    EXPECT_FALSE(desktopField->objectForKey(kQDSettingsItemIsDisabled));
}

}  // namespace clientformstests
