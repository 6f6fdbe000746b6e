// The desktop editor's forms of stored computers (VNC, RDP, QDP, SSH) and cloud computers, written out
// item by item: which fields appear, in which sections and order, and which depend on the agent kind,
// the cloud policy, the security type, the shared credential, the tunnel and gateway choices and the
// RDP profiles.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormsTestSupport.h"
#include "settings/QDConnectionTypes.h"

namespace desktopformtests {

using namespace formstest;

using Lines = std::vector<std::string>;

const Lines kDesktopConnectionHead = {"H0 \"Connection\" #computer",
                                      "SH \"Basic connection settings\" #computer", "name", "categories",
                                      "privacy.storeThumbnail"};
const std::string kDesktopNotes = "multiline notes \"Notes\"";
const std::string kCredentialChoice = "commonCredentialUID commonCredentialUID \"Use credentials\"";
const std::string kComputerID = "string agent.machineUID \"Computer ID\"";

const Lines kVNCHeaders = {"H0 \"VNC\"", "H1 \"Authentication\" #authentication",
                           "SH \"VNC authentication scheme\" #authentication", kCredentialChoice};
const Lines kVNCSSHSection = {"H0 \"SSH tunnel \" #ssh", "sshServer ssh.tunnelUID"};
const std::string kVNCSettingsHeader = "H1 \"Settings\" #settings";
// The VNC keys of a server type "serverType.auto" (the default) or "other".
const Lines kVNCAutoKeys = {"serverType",
                            "hostOS",
                            "vnc.keyboardMode",
                            "vnc.keyboardType",
                            "generic.preferredEncodings",
                            "generic.preferredBpp",
                            "hideLocalCursor"};

const Lines kRDPAuthentication = {"H0 \"RDP\"", "H1 \"Authentication\" #authentication",
                                  "SH \"RDP authentication parameters\" #authentication", kCredentialChoice};
const Lines kRDPLogin = {"rdp.username", "rdp.password", "rdp.domain"};
const Lines kRDPGatewayHead = {"H1 \"Gateway\" #rdg", "SH \"Select either SSH tunnel or RD gateway\" #rdg"};
const std::string kAutofitHint =
    "hint \"Note: Autofit and Desktop Scale are only available on non-server Windows editions starting from "
    "Windows 8.1.\"";
const Lines kRDPSettingsTail = {"rdp.desktopScaleProfile", kAutofitHint,
                                "rdp.useMultimon",         "rdp.consoleSession",
                                "rdp.redirectSound",       "rdp.redirectSoundRecording",
                                "rdp.redirectPrinters",    "rdp.redirectFilesMode"};
const Lines kRDPPerformanceHead = {
    "H1 \"Performance\" #performance",
    "SH \"Settings which affect the performance of your RDP connection\" #performance",
    "rdp.performanceProfile", "rdp.compression", "rdp.colorDepth"};
const Lines kRDPCustomEffects = {"rdp.enableWallpaper",      "rdp.enableFullWindowDrag",
                                 "rdp.enableMenuAnimations", "rdp.enableTheming",
                                 "rdp.enableCursorShadow",   "rdp.enableCursorSettings",
                                 "rdp.enableFontSmoothing",  "rdp.enableDesktopComposition"};
const Lines kRDPRetina = {
    "bool rdp.optimizeForRetina \"Optimize for Retina displays\"",
    "hint \"Only recommended for connections to Windows 10, Windows Server 2016, and later.\""};
const Lines kRDPStartup = {"H1 \"Startup\" #startup", "rdp.alternateShell", "rdp.shellWorkingDirectory",
                           "hint \"Note: startup options are only available on Windows Server.\""};

// The "TARN" section of the QDP settings object labelled `label`.
Lines qdpSection(const std::string& label, const Lines& login) {
    return lines({{"H0 \"TARN\" @" + label, "H1 \"Authentication\" #authentication @" + label,
                   "SH \"TARN authentication scheme\" #authentication", kCredentialChoice},
                  login,
                  {"H1 \"Settings\" #settings @" + label, "qdp.qualityLevel",
                   "bool qdp.enableSound \"Enable remote sound\"", "qdp.keyboardMode", "hideLocalCursor",
                   "alwaysShowCursor"}});
}

struct DesktopCase {
    const char* name;
    const char* connectionType;
    Settings settings;
    bool cloudAllowed;
    Lines expected;
};

void PrintTo(const DesktopCase& c, std::ostream* out) {
    *out << c.name;
}

std::string desktopCaseName(const ::testing::TestParamInfo<DesktopCase>& param) {
    return param.param.name;
}

class DesktopComputerForm : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopComputerForm, ListsTheSectionsAndKeysInOrder) {
    const DesktopCase& c = GetParam();
    sharedServerList();  // the stored credential
    CloudPolicy policy(c.cloudAllowed);
    NRef<RFBServerSettings> settings = computer(c.connectionType, c.settings);
    ASSERT_TRUE(settings);
    NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindDesktop, nullptr);
    ASSERT_TRUE(form);
    EXPECT_EQ(describe(form.get(), {{settings.get(), "S"}}), c.expected);
}

const DesktopCase kVNCCases[] = {
    {"VNCWithoutAgent",
     "connectionTypeVNC",
     {},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    // The computer ID in place of the address; no SSH tunnel, so "Settings" follows "Authentication".
    {"VNCThroughTheCloud",
     "connectionTypeVNC",
     {{"agent.useAgentKind", "agent.useCloud"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", kComputerID, "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCThroughALocalAgent",
     "connectionTypeVNC",
     {{"agent.useAgentKind", "agent.useLocal"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "agent.port", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCPolicyForbidsTheCloud",
     "connectionTypeVNC",
     {},
     false,
     lines({kDesktopConnectionHead,
            {"address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    // Neither the agent keys nor the address: the stored kind is not "no agent".
    {"VNCPolicyForbidsTheCloudOfACloudComputer",
     "connectionTypeVNC",
     {{"agent.useAgentKind", "agent.useCloud"}},
     false,
     lines({kDesktopConnectionHead,
            {"port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCPassword",
     "connectionTypeVNC",
     {{"securityType", 2}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", "vncPassword"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCMacOSLogin",
     "connectionTypeVNC",
     {{"securityType", 30}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", "apple.username", "apple.password"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCMSLogon",
     "connectionTypeVNC",
     {{"securityType", 113}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", "ultra.username", "ultra.password"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCVeNCryptPlain",
     "connectionTypeVNC",
     {{"securityType", 259}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", "plain.username", "plain.password"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCNoSecurity",
     "connectionTypeVNC",
     {{"securityType", 1}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    // The stored credential supplies the login: only the choice.
    {"VNCStoredSharedCredential",
     "connectionTypeVNC",
     {{"securityType", 30}, {"commonCredentialUID", kStoredCredentialUID}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCSharedCredentialNoLongerStored",
     "connectionTypeVNC",
     {{"securityType", 30}, {"commonCredentialUID", kMissingCredentialUID}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType", "apple.username", "apple.password"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCServerTypeRealVNC",
     "connectionTypeVNC",
     {{"serverType", "realvnc"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader, "serverType", "hostOS", "vnc.keyboardType", "generic.preferredEncodings",
             "generic.preferredBpp", "hideLocalCursor"}})},
    {"VNCServerTypeOther",
     "connectionTypeVNC",
     {{"serverType", "other"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader},
            kVNCAutoKeys})},
    {"VNCServerTypeUltraHasNoHostOS",
     "connectionTypeVNC",
     {{"serverType", "ultra"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader, "serverType", "vnc.keyboardType", "generic.preferredEncodings",
             "generic.preferredBpp", "hideLocalCursor"}})},
    {"VNCServerTypeVine",
     "connectionTypeVNC",
     {{"serverType", "serverType.vine"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader, "serverType", "vnc.keyboardType", "generic.preferredEncodings",
             "generic.preferredBpp", "hideLocalCursor"}})},
    {"VNCAppleServer",
     "connectionTypeVNC",
     {{"serverType", "apple"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", "address", "port", kDesktopNotes},
            kVNCHeaders,
            {"securityType"},
            kVNCSSHSection,
            {kVNCSettingsHeader, "serverType", "vnc.keyboardType", "apple.encryptionMode",
             "apple.qualityLevel", "apple.serverScalingEnabled", "hideLocalCursor"}})},
};
INSTANTIATE_TEST_SUITE_P(VNC, DesktopComputerForm, ::testing::ValuesIn(kVNCCases), desktopCaseName);

Lines rdpForm(const Lines& login, const Lines& gateway, const Lines& settingsKeys, const Lines& performance) {
    return lines({kDesktopConnectionHead,
                  {"agent.useAgentKind", "address", "rdp.port", kDesktopNotes},
                  kRDPAuthentication,
                  login,
                  gateway,
                  {"H1 \"Settings\" #settings"},
                  settingsKeys,
                  performance,
                  kRDPRetina,
                  kRDPStartup});
}

const Lines kBothChoicesEnabled =
    lines({kRDPGatewayHead, {"sshServer ssh.tunnelUID", "rdGatewayUID rdpTsg.UID"}});
const Lines kSSHDisabled =
    lines({kRDPGatewayHead, {"sshServer ssh.tunnelUID disabled", "rdGatewayUID rdpTsg.UID"}});
const Lines kGatewayDisabled =
    lines({kRDPGatewayHead, {"sshServer ssh.tunnelUID", "rdGatewayUID rdpTsg.UID disabled"}});
const Lines kDefaultSize = lines({{"rdp.desktopSizeProfile"}, kRDPSettingsTail});

const DesktopCase kRDPCases[] = {
    {"RDPWithoutAgent",
     "connectionTypeRDP",
     {},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPInlineGatewayDisablesTheTunnel",
     "connectionTypeRDP",
     {{"rdp.tsgEnabled", true}},
     true,
     rdpForm(kRDPLogin, kSSHDisabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPStoredGatewayDisablesTheTunnel",
     "connectionTypeRDP",
     {{"rdpTsg.UID", "G-1"}},
     true,
     rdpForm(kRDPLogin, kSSHDisabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPInlineTunnelDisablesTheGateway",
     "connectionTypeRDP",
     {{"ssh.useTunnel", true}},
     true,
     rdpForm(kRDPLogin, kGatewayDisabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPStoredTunnelDisablesTheGateway",
     "connectionTypeRDP",
     {{"ssh.tunnelUID", "S-1"}},
     true,
     rdpForm(kRDPLogin, kGatewayDisabled, kDefaultSize, kRDPPerformanceHead)},
    // An empty uid names no item.
    {"RDPEmptyGatewayUidDisablesNothing",
     "connectionTypeRDP",
     {{"rdpTsg.UID", ""}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPStoredSharedCredential",
     "connectionTypeRDP",
     {{"commonCredentialUID", kStoredCredentialUID}},
     true,
     rdpForm({}, kBothChoicesEnabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPSharedCredentialNoLongerStored",
     "connectionTypeRDP",
     {{"commonCredentialUID", kMissingCredentialUID}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, kDefaultSize, kRDPPerformanceHead)},
    {"RDPAllMonitorsHaveNoSize",
     "connectionTypeRDP",
     {{"rdp.useMultimon", true}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, kRDPSettingsTail, kRDPPerformanceHead)},
    {"RDPCustomSize",
     "connectionTypeRDP",
     {{"rdp.desktopSizeProfile", "rdp.desktopSizeProfileCustom"}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled,
             lines({{"rdp.desktopSizeProfile", "rdp.desktopWidth", "rdp.desktopHeight"}, kRDPSettingsTail}),
             kRDPPerformanceHead)},
    // All monitors win over the custom size.
    {"RDPAllMonitorsWithACustomSize",
     "connectionTypeRDP",
     {{"rdp.desktopSizeProfile", "rdp.desktopSizeProfileCustom"}, {"rdp.useMultimon", true}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, kRDPSettingsTail, kRDPPerformanceHead)},
    {"RDPCustomPerformance",
     "connectionTypeRDP",
     {{"rdp.performanceProfile", "rdp.performanceProfileCustom"}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, kDefaultSize, lines({kRDPPerformanceHead, kRDPCustomEffects}))},
    {"RDPCustomFolder",
     "connectionTypeRDP",
     {{"rdp.redirectFilesMode", "rdp.redirectDisksMode.customFolder"}},
     true,
     rdpForm(kRDPLogin, kBothChoicesEnabled, lines({kDefaultSize, {"rdp.redirectDisksCustomFolder"}}),
             kRDPPerformanceHead)},
    // Through the cloud: the computer ID, and no gateway choices.
    {"RDPThroughTheCloud",
     "connectionTypeRDP",
     {{"agent.useAgentKind", "agent.useCloud"}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", kComputerID, "rdp.port", kDesktopNotes},
            kRDPAuthentication,
            kRDPLogin,
            {"H1 \"Settings\" #settings"},
            kDefaultSize,
            kRDPPerformanceHead,
            kRDPRetina,
            kRDPStartup})},
};
INSTANTIATE_TEST_SUITE_P(RDP, DesktopComputerForm, ::testing::ValuesIn(kRDPCases), desktopCaseName);

const Lines kQDPHead =
    lines({kDesktopConnectionHead,
           {"agent.useAgentKind", "address", "qdp.port", "select qdp.protocol \"Protocol\"", kDesktopNotes}});
const Lines kQDPSystemLogin = {"qdp.authType", "qdp.username", "password qdp.password \"Password\""};

const DesktopCase kOtherCases[] = {
    // The class's default type -1 (ask when needed) brings no login fields.
    {"QDPAskWhenNeeded", "connectionTypeQDP", {}, true, lines({kQDPHead, qdpSection("S", {"qdp.authType"})})},
    {"QDPSystemLogin",
     "connectionTypeQDP",
     {{"qdp.authType", 6}},
     true,
     lines({kQDPHead, qdpSection("S", kQDPSystemLogin)})},
    {"QDPAccessCode",
     "connectionTypeQDP",
     {{"qdp.authType", 5}},
     true,
     lines({kQDPHead, qdpSection("S", {"qdp.authType", "password qdp.password \"Access code\""})})},
    {"QDPNoAuthentication",
     "connectionTypeQDP",
     {{"qdp.authType", 0}},
     true,
     lines({kQDPHead, qdpSection("S", {"qdp.authType"})})},
    {"QDPStoredSharedCredential",
     "connectionTypeQDP",
     {{"qdp.authType", 6}, {"commonCredentialUID", kStoredCredentialUID}},
     true,
     lines({kQDPHead, qdpSection("S", {})})},
    {"QDPThroughTheCloud",
     "connectionTypeQDP",
     {{"agent.useAgentKind", "agent.useCloud"}, {"qdp.authType", 6}},
     true,
     lines({kDesktopConnectionHead,
            {"agent.useAgentKind", kComputerID, kDesktopNotes},
            qdpSection("S", kQDPSystemLogin)})},
    {"SSHComputer",
     "connectionTypeSSH",
     {},
     true,
     lines({kDesktopConnectionHead, {"agent.useAgentKind", "address"}})},
    {"SSHComputerPolicyForbidsTheCloud",
     "connectionTypeSSH",
     {},
     false,
     lines({kDesktopConnectionHead, {"address"}})},
};
INSTANTIATE_TEST_SUITE_P(QDPAndSSH, DesktopComputerForm, ::testing::ValuesIn(kOtherCases), desktopCaseName);

// ---- cloud computers ----

TEST(DesktopCloudComputerForm, OneSectionPerConnectionEditingItsOwnSettings) {
    NRef<QDCloudSettings> cloud = cloudComputer(
        {{"connectionTypeQDP", 5850}, {"connectionTypeVNC", 5900}, {"connectionTypeRDP", 3389}});
    ASSERT_TRUE(cloud);
    NRef<NMutableArray> connections = cloud->subsettingsForConnections();
    ASSERT_EQ(connections->count(), 3u);
    Labels labels = {{cloud.get(), "cloud"},
                     {connections->objectAtIndexNoRetain(0), "qdp"},
                     {connections->objectAtIndexNoRetain(1), "vnc"},
                     {connections->objectAtIndexNoRetain(2), "rdp"}};
    NRef<NMutableArray> form = cloud->formModel(kQDSettingsModelKindDesktop, nullptr);
    Lines expected = lines({{"H0 \"Computer\" #computer", "SH \"Basic computer parameters\" #computer",
                             "name", "categories", "privacy.storeThumbnail", kDesktopNotes},
                            qdpSection("qdp", {"qdp.authType"}),
                            {"H0 \"VNC\" @vnc", "H1 \"Authentication\" #authentication @vnc",
                             "SH \"VNC/Screen Sharing authentication scheme\" #authentication",
                             kCredentialChoice, "securityType", "H1 \"Settings\" #settings @vnc"},
                            kVNCAutoKeys,
                            {"H0 \"RDP\" @rdp", "H1 \"Authentication\" #authentication @rdp",
                             "SH \"RDP authentication\" #authentication", kCredentialChoice},
                            kRDPLogin,
                            {"H1 \"Settings\" #settings @rdp"},
                            kDefaultSize,
                            {"H1 \"Performance\" #performance @rdp"},
                            Lines(kRDPPerformanceHead.begin() + 1, kRDPPerformanceHead.end()),
                            kRDPRetina,
                            // No submodel: its keys stay on the RDP connection's settings.
                            kRDPStartup});
    EXPECT_EQ(describe(form.get(), labels), expected);
}

TEST(DesktopCloudComputerForm, HasNoAddressAgentTunnelOrGatewayItems) {
    NRef<QDCloudSettings> cloud = cloudComputer({{"connectionTypeRDP", 3389}}, "M-PLAIN");
    ASSERT_TRUE(cloud);
    NRef<NMutableArray> form = cloud->formModel(kQDSettingsModelKindDesktop, nullptr);
    for (const std::string& line : describe(form.get())) {
        for (const char* absent : {"address", "port", "rdp.port", "agent.useAgentKind", "agent.machineUID",
                                   "sshServer", "rdGatewayUID"})
            EXPECT_EQ(line.rfind(absent, 0), std::string::npos) << line;
    }
}

TEST(DesktopCloudComputerForm, WithoutConnectionsHoldsTheComputerSectionOnly) {
    NRef<QDCloudSettings> cloud = cloudComputer({}, "M-EMPTY");
    ASSERT_TRUE(cloud);
    NRef<NMutableArray> form = cloud->formModel(kQDSettingsModelKindDesktop, nullptr);
    EXPECT_EQ(describe(form.get()),
              (Lines{"H0 \"Computer\" #computer", "SH \"Basic computer parameters\" #computer", "name",
                     "categories", "privacy.storeThumbnail", kDesktopNotes}));
}

// ---- the live kind ----

TEST(DesktopLiveForm, LeavesOutTheAppleServersTypeAndAddsItsDisplays) {
    struct Case {
        int displays;
        bool displayTypeSupported;
        bool clipboardAvailable;
        bool keyboardThroughClipboard;
        Lines settingsKeys;
    };
    const Case cases[] = {
        {1,
         false,
         false,
         false,
         {"apple.encryptionMode", "apple.qualityLevel", "apple.serverScalingEnabled", "hideLocalCursor"}},
        {2,
         false,
         false,
         false,
         {"apple.encryptionMode", "apple.qualityLevel", "apple.serverScalingEnabled", "apple.activeDisplayID",
          "hideLocalCursor"}},
        {3,
         true,
         true,
         false,
         {"apple.encryptionMode", "apple.qualityLevel", "apple.serverScalingEnabled", "apple.activeDisplayID",
          "apple.displayType", "clipboard.isAutoSyncEnabled", "hideLocalCursor"}},
        // Keyboard input through the clipboard: no automatic clipboard sync.
        {1,
         false,
         true,
         true,
         {"apple.encryptionMode", "apple.qualityLevel", "apple.serverScalingEnabled", "hideLocalCursor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.displays << " displays");
        NRef<RFBServerSettings> settings =
            computer("connectionTypeVNC", {{"serverType", "apple"},
                                           {"apple.displayTypeSupported", c.displayTypeSupported},
                                           {"clipboard.isAutoSyncAvailable", c.clipboardAvailable},
                                           {"apple.keyboardModeSendClipboard", c.keyboardThroughClipboard}});
        settings->setDisplayList(displaysWithOneModeEach(c.displays).get());
        NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindLive, nullptr);
        Lines all = describe(form.get());
        auto settingsHeader = std::find(all.begin(), all.end(), kVNCSettingsHeader);
        ASSERT_NE(settingsHeader, all.end());
        EXPECT_EQ(Lines(settingsHeader + 1, all.end()), c.settingsKeys);
    }
}

TEST(DesktopLiveForm, OtherVNCServersOfferClipboardSyncWhenAvailable) {
    NRef<RFBServerSettings> settings =
        computer("connectionTypeVNC", {{"clipboard.isAutoSyncAvailable", true}});
    NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindLive, nullptr);
    Lines all = describe(form.get());
    auto settingsHeader = std::find(all.begin(), all.end(), kVNCSettingsHeader);
    ASSERT_NE(settingsHeader, all.end());
    EXPECT_EQ(Lines(settingsHeader + 1, all.end()),
              (Lines{"hostOS", "vnc.keyboardMode", "vnc.keyboardType", "generic.preferredEncodings",
                     "generic.preferredBpp", "clipboard.isAutoSyncEnabled", "hideLocalCursor"}));
}

// ---- titles and prompts the lines do not show ----

TEST(DesktopComputerFormFields, ComputerIDAndQDPPasswordsCarryTheirPrompts) {
    NRef<RFBServerSettings> cloudAgent =
        computer("connectionTypeQDP", {{"agent.useAgentKind", "agent.useCloud"}, {"qdp.authType", 6}});
    NRef<NMutableArray> form = cloudAgent->formModel(kQDSettingsModelKindDesktop, nullptr);
    NDictionary* machine = itemWithID(form.get(), "agent.machineUID");
    ASSERT_TRUE(machine);
    EXPECT_EQ(entryText(machine, kQDSettingsItemPromptValue), "computer ID");
    NDictionary* password = itemWithID(form.get(), "qdp.password");
    ASSERT_TRUE(password);
    EXPECT_EQ(entryText(password, kQDSettingsItemPromptValue), "password");

    NRef<RFBServerSettings> accessCode = computer("connectionTypeQDP", {{"qdp.authType", 5}});
    form = accessCode->formModel(kQDSettingsModelKindDesktop, nullptr);
    password = itemWithID(form.get(), "qdp.password");
    ASSERT_TRUE(password);
    EXPECT_EQ(entryText(password, kQDSettingsItemPromptValue), "access code");

    NDictionary* transport = itemWithID(form.get(), "qdp.protocol");
    ASSERT_TRUE(transport);
    EXPECT_EQ(stringsOf(transport, kQDSettingsItemValues), (Lines{"qdp.protocol.tcp", "qdp.protocol.udp"}));
    EXPECT_EQ(stringsOf(transport, kQDSettingsItemFriendlyValues), (Lines{"TCP", "UDP"}));
}

TEST(DesktopComputerFormFields, EveryFormIsBuiltFromTheCurrentValues) {
    NRef<RFBServerSettings> settings = computer("connectionTypeRDP");
    NRef<NMutableArray> before = settings->formModel(kQDSettingsModelKindDesktop, nullptr);
    (void)settings->setObjectForKey(NSTR("rdp.performanceProfileCustom"), NSTR("rdp.performanceProfile"));
    NRef<NMutableArray> after = settings->formModel(kQDSettingsModelKindDesktop, nullptr);
    EXPECT_EQ(after->count(), before->count() + kRDPCustomEffects.size());
    EXPECT_TRUE(itemWithID(before.get(), "rdp.optimizeForRetina"));
    EXPECT_NE(before.get(), after.get());
}

}  // namespace desktopformtests
