// The RDP session and its viewer over the scripted control (FakeRdpControl.h): the properties put onto
// the control, in order, with their values and the texts logged for refused ones; the RD gateway; the
// control's events turned into codes, the viewer's states with exactly one disconnect report, the
// control's own dialogs, the close question, and a credential prompt that leads to a new viewer.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "FakeRdpControl.h"
#include "RdpTestSupport.h"
#include "foundation/io/NAppSettings.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "support/LogCapture.h"

using namespace rdptest;

namespace {

// Every test runs with the scripted control under the control's class id.
class FakeControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeRdpRegister();
        fakeRdpSetScript(&script);
    }
    void TearDown() override {
        fakeRdpSetScript(nullptr);
        fakeRdpRestore();
        MSRDPViewer::setCloseQuestionForTesting(nullptr);
        if (NRef<NAppSettings> app = NAppSettings::sharedSettings())
            app->removeObjectForKey(NSTR("shouldConfirmViewerClose"));
    }

    // The calls whose name is one of `names`, in order.
    std::vector<std::string> callsNamed(std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const std::string& call : script.calls) {
            const std::string name = call.substr(0, call.find('='));
            for (const char* n : names)
                if (name == n) out.push_back(call);
        }
        return out;
    }
    std::string valueOf(const char* name) {
        std::string found = "<none>";
        for (const std::string& call : script.calls)
            if (call.substr(0, call.find('=')) == name)
                found = call.find('=') == std::string::npos ? "" : call.substr(call.find('=') + 1);
        return found;
    }

    NRef<RDPSettings> alice() {
        NRef<RDPSettings> settings = computer("rdp.example.test", 3390);
        set(settings.get(), "rdp.username", "alice");
        set(settings.get(), "rdp.password", "s3cret-word");
        return settings;
    }

    FakeRdpScript script;
};

TEST_F(FakeControlTest, PropertiesGoOntoTheControlInOrderWithTheirValues) {
    LogCapture log;
    NRef<RDPSettings> settings = alice();
    set(settings.get(), "rdp.alternateShell", "/usr/bin/startwm");
    setBool(settings.get(), "rdp.compression", true);
    set(settings.get(), "rdp.desktopSizeProfile", "rdp.desktopSizeProfile1280x800");
    Session session(settings.get(), kQDConnectionOptionAutoReconnect);
    ASSERT_TRUE(startDirect(session)) << log.text();
    EXPECT_EQ(session.viewer()->state(), kMSRDPViewerConnecting);

    const std::vector<std::string> tableA = callsNamed({"ColorDepth",
                                                        "FullScreenTitle",
                                                        "Server",
                                                        "UserName",
                                                        "Domain",
                                                        "StartProgram",
                                                        "WorkDir",
                                                        "DisableRdpdr",
                                                        "Compress",
                                                        "ContainerHandledFullScreen",
                                                        "EnableAutoReconnect",
                                                        "SmartSizing",
                                                        "RedirectClipboard",
                                                        "PublicMode",
                                                        "ClearTextPassword",
                                                        "RDPPort",
                                                        "ConnectToServerConsole",
                                                        "DisableCtrlAltDel",
                                                        "KeyboardHookMode",
                                                        "ConnectionBarText",
                                                        "EnableCredSspSupport",
                                                        "PromptForCredentials",
                                                        "AllowCredentialSaving",
                                                        "PromptForCredsOnClient",
                                                        "AllowPromptingForCredentials",
                                                        "UseMultimon",
                                                        "DesktopWidth",
                                                        "DesktopHeight",
                                                        "EnableZoom",
                                                        "Connect"});
    const std::vector<std::string> expected = {"ColorDepth=32",
                                               "FullScreenTitle=Office (RDP)",
                                               "Server=rdp.example.test",
                                               "UserName=alice",
                                               "Domain",
                                               "StartProgram=/usr/bin/startwm",
                                               "DisableRdpdr=0",
                                               "Compress=1",
                                               "ContainerHandledFullScreen=-1",
                                               "EnableAutoReconnect=-1",
                                               "SmartSizing=-1",
                                               "RedirectClipboard=-1",
                                               "PublicMode=-1",
                                               "ClearTextPassword=<set>",
                                               "RDPPort=3390",
                                               "ConnectToServerConsole=0",
                                               "DisableCtrlAltDel=1",
                                               "KeyboardHookMode=1",
                                               "ConnectionBarText=Office (RDP)",
                                               "EnableCredSspSupport=-1",
                                               "PromptForCredentials=0",
                                               "AllowCredentialSaving=0",
                                               "PromptForCredsOnClient=0",
                                               "AllowPromptingForCredentials=0",
                                               "DesktopWidth=1280",
                                               "DesktopHeight=800",
                                               "EnableZoom=true",
                                               "Connect"};
    EXPECT_EQ(tableA, expected);
    EXPECT_EQ(script.password, u"s3cret-word");
    // Redirections and performance come before the connection properties.
    EXPECT_EQ(valueOf("AudioQualityMode"), "0");
    EXPECT_EQ(valueOf("AudioRedirectionMode"), "0");
    EXPECT_EQ(valueOf("RedirectDrives"), "0");
    EXPECT_EQ(valueOf("BandwidthDetection"), "-1");
    EXPECT_TRUE(session.viewer()->containerHandlesFullScreen());
    EXPECT_TRUE(log.mentions("MSRDP connecting to rdp.example.test:3390"));
    EXPECT_TRUE(log.mentions("putting password"));
    EXPECT_FALSE(log.mentions("s3cret-word"));
}

TEST_F(FakeControlTest, RefusedPropertiesAreLoggedWithTheirDescriptionTextsAndTheWorkGoesOn) {
    struct Row {
        const char* property;
        NComResult answer;
        const char* line;
    };
    const Row rows[] = {
        {"ColorDepth", kNComInvalidArgument,
         "UNSUCCESSFUL: m_client->put_ColorDepth(bpp->qClass<NNumber>()->integerValue())."},
        {"Compress", kNComFalse, "FALSE: mstscAdvancedSettings->put_Compress(isCompressionEnabled)."},
        {"PublicMode", kNComFail, "UNSUCCESSFUL: advancedSettings5->put_PublicMode(VARIANT_TRUE)."},
        {"ClearTextPassword", kNComFail, "UNSUCCESSFUL: advancedSettings->put_ClearTextPassword(pwd)."},
        {"KeyboardHookMode", kNComFalse,
         "FALSE: securedSettings2->put_KeyboardHookMode(KEYBOARD_HOOK_APPLY_REMOTE)."},
        {"PerformanceFlags", kNComFail,
         "UNSUCCESSFUL: advancedSettings->put_PerformanceFlags(performanceFlags)."},
        {"PromptForCredsOnClient", kNComFail,
         "UNSUCCESSFUL: ns4->put_PromptForCredsOnClient(VARIANT_FALSE)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.property);
        script = FakeRdpScript();
        script.results[row.property] = row.answer;
        LogCapture log;
        Session session(alice().get());
        ASSERT_TRUE(startDirect(session));
        EXPECT_TRUE(log.mentions(row.line)) << log.text();
        EXPECT_EQ(script.calls.back(), "Connect");
        EXPECT_EQ(session.viewer()->state(), kMSRDPViewerConnecting);
    }
    // A refused address or port is logged too, but ends the start: the control would connect to the
    // address or port it had before, another computer than the one named.
    for (const Row& row :
         {Row{"Server", kNComFail, "UNSUCCESSFUL: m_client->put_Server(server)."},
          Row{"RDPPort", kNComInvalidArgument, "UNSUCCESSFUL: advancedSettings->put_RDPPort(port)."}}) {
        SCOPED_TRACE(row.property);
        script = FakeRdpScript();
        script.results[row.property] = row.answer;
        LogCapture log;
        Session session(alice().get());
        ASSERT_FALSE(session.connection->start().failed());
        EXPECT_TRUE(log.mentions(row.line)) << log.text();
        EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Connect"), 0);
        EXPECT_EQ(session.heard->errors, std::vector<int32_t>{-1});
        EXPECT_FALSE(session.viewer());
    }
}

TEST_F(FakeControlTest, ARefusedContainerFullScreenAndMissingInterfaces) {
    struct Row {
        const char* refused;
        const char* missing;
        int32_t status;
        bool containerHandles;
        const char* line;
    };
    const Row rows[] = {
        {"ContainerHandledFullScreen", nullptr, 0, false,
         "put_ContainerHandledFullScreen failed with error 0x80004005."},
        // Performance flags come first and need the advanced settings too.
        {nullptr, "IMsRdpClientAdvancedSettings", -1, false,
         "performance settings: can not obtain AdvancedSettings with error 0x80004002."},
        {nullptr, "IMsRdpClientNonScriptable5", -3201, true,
         "initializing: can not obtain nonScriptable5 iface."},
        {nullptr, "IMsRdpClient", -3200, false, "Can not create MS RDP component instance."},
        {nullptr, "IMsRdpClientNonScriptable3", 0, true,
         "initializing: can not obtain nonScriptable3 iface."},
        {nullptr, "IMsTscAdvancedSettings", 0, false,
         "initializing: can not obtain IMsTscAdvancedSettings with error 0x80004002."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        script = FakeRdpScript();
        if (row.refused) script.results[row.refused] = kNComFail;
        if (row.missing) script.missing.insert(row.missing);
        LogCapture log;
        NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
        NRef<MSRDPViewer> viewer =
            MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
        EXPECT_EQ(viewer->initializing(nullptr, alice().get(), nullptr, nullptr), row.status);
        EXPECT_TRUE(log.mentions(row.line));
        EXPECT_EQ(viewer->containerHandlesFullScreen(), row.containerHandles);
        EXPECT_FALSE(viewer->useMultimon());
        EXPECT_EQ(viewer->state(), row.status == 0 ? kMSRDPViewerConnecting : kMSRDPViewerStopped);
        EXPECT_EQ(valueOf("Connect"), row.status == 0 ? "" : "<none>");
    }
}

TEST_F(FakeControlTest, UserNamesWithADomainAreSplit) {
    struct Row {
        const char* user;
        const char* domain;
        const char* sentUser;
        const char* sentDomain;
    };
    const Row rows[] = {
        {"CORP\\alice", nullptr, "alice", "CORP"},
        {"CORP\\alice", "", "alice", "CORP"},
        {"\\alice", nullptr, "\\alice", ""},
        {"alice\\", nullptr, "alice\\", ""},
        {"CORP\\alice", "HOME", "CORP\\alice", "HOME"},
        {"alice", nullptr, "alice", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        script = FakeRdpScript();
        NRef<RDPSettings> settings = computer("h", 3389);
        set(settings.get(), "rdp.username", row.user);
        if (row.domain) set(settings.get(), "rdp.domain", row.domain);
        NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
        NRef<MSRDPViewer> viewer =
            MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
        ASSERT_EQ(viewer->initializing(nullptr, settings.get(), nullptr, nullptr), 0);
        EXPECT_EQ(valueOf("UserName"), std::string(row.sentUser));
        EXPECT_EQ(valueOf("Domain"), std::string(row.sentDomain));
        EXPECT_EQ(valueOf("ClearTextPassword"), "<none>");
    }
}

TEST_F(FakeControlTest, ACommonCredentialHidesTheSettingsCredentials) {
    NRef<QDCommonCredential> credential = nnew<QDCommonCredential>();
    (void)credential->setObjectForKey(NSTR("bob"), NSTR("username"));
    (void)credential->setObjectForKey(NSTR("common-pass"), NSTR("password"));
    NRef<RDPSettings> settings = alice();
    set(settings.get(), "rdp.domain", "CORP");
    NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
    NRef<MSRDPViewer> viewer = MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
    ASSERT_EQ(viewer->initializing(nullptr, settings.get(), nullptr, credential.get()), 0);
    EXPECT_EQ(valueOf("UserName"), "bob");
    EXPECT_EQ(valueOf("Domain"), "");
    EXPECT_EQ(script.password, u"common-pass");
}

TEST_F(FakeControlTest, PerformanceProfilesAndSoundModes) {
    struct Row {
        const char* performance;
        bool hasSettings8;
        const char* sound;
        const char* flags;
        const char* network;  // NetworkConnectionType, or "<none>" with bandwidth detection
        const char* audioMode;
        const char* audioQuality;
    };
    const Row rows[] = {
        {"rdp.performanceProfile3G", true, "rdp.redirectSoundNone", "15", "1", "2", "<none>"},
        {"rdp.performanceProfileLAN", true, "rdp.redirectSoundPlayOnComputer", "384", "6", "1", "<none>"},
        {"rdp.performanceProfileBroadband", true, "rdp.redirectSoundQualityHigh", "1", "4", "0", "2"},
        {"rdp.performanceProfileAuto", true, "rdp.redirectSoundQualityMedium", "0", "<none>", "0", "1"},
        {"rdp.performanceProfileAuto", false, "rdp.redirectSoundQualityDynamic", "384", "6", "0", "0"},
        {"rdp.performanceProfileCustom", true, "something else", "96", "<none>", "0", "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.performance) + " " + row.sound);
        script = FakeRdpScript();
        if (!row.hasSettings8) script.missing.insert("IMsRdpClient8");
        NRef<RDPSettings> settings = alice();
        set(settings.get(), "rdp.performanceProfile", row.performance);
        set(settings.get(), "rdp.redirectSound", row.sound);
        // Custom: cursor shadow and cursor settings off, the others at their defaults.
        setBool(settings.get(), "rdp.enableCursorShadow", false);
        setBool(settings.get(), "rdp.enableCursorSettings", false);
        setBool(settings.get(), "rdp.enableFontSmoothing", false);
        NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
        NRef<MSRDPViewer> viewer =
            MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
        ASSERT_EQ(viewer->initializing(nullptr, settings.get(), nullptr, nullptr), 0);
        EXPECT_EQ(valueOf("PerformanceFlags"), row.flags);
        EXPECT_EQ(valueOf("NetworkConnectionType"), row.network);
        EXPECT_EQ(valueOf("BandwidthDetection"),
                  std::string(row.network) == "<none>" && row.hasSettings8 ? "-1" : "<none>");
        EXPECT_EQ(valueOf("AudioRedirectionMode"), row.audioMode);
        EXPECT_EQ(valueOf("AudioQualityMode"), row.audioQuality);
    }
}

TEST_F(FakeControlTest, DrivesAreRedirectedOnlyForAllDisks) {
    const std::pair<const char*, const char*> rows[] = {{"rdp.redirectDisksMode.allDisks", "-1"},
                                                        {"rdp.redirectDisksMode.home", "0"},
                                                        {"rdp.redirectDisksMode.none", "0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        script = FakeRdpScript();
        NRef<RDPSettings> settings = alice();
        set(settings.get(), "rdp.redirectFilesMode", row.first);
        NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
        NRef<MSRDPViewer> viewer =
            MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
        ASSERT_EQ(viewer->initializing(nullptr, settings.get(), nullptr, nullptr), 0);
        EXPECT_EQ(valueOf("RedirectDrives"), row.second);
        EXPECT_EQ(valueOf("RedirectDynamicDrives"), row.second);
    }
}

NRef<RDGServerSettings> gateway(bool useSame) {
    NRef<RDGServerSettings> g = nnew<RDGServerSettings>();
    (void)g->setObjectForKey(NSTR("gw.example.test"), NSTR("rdp.tsgHost"));
    (void)g->setObjectForKey(NNumber::numberWithInt(8443).get(), NSTR("rdp.tsgPort"));
    (void)g->setObjectForKey(NSTR("CORP\\gwuser"), NSTR("rdp.tsgUsername"));
    (void)g->setObjectForKey(NSTR("gw-pass"), NSTR("rdp.tsgPassword"));
    (void)g->setObjectForKey(NNumber::numberWithBool(useSame).get(), NSTR("rdp.tsgUseSameCredentials"));
    (void)g->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("rdp.tsgBypassLocal"));
    return g;
}

TEST_F(FakeControlTest, TheRDGatewayGetsItsHostAndCredentials) {
    LogCapture log;
    NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
    NRef<MSRDPViewer> viewer = MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
    ASSERT_EQ(viewer->initializing(nullptr, alice().get(), gateway(false).get(), nullptr), 0);
    const std::vector<std::string> expected = {
        "GatewayUsageMethod=2",        "GatewayHostname=gw.example.test:8443",
        "GatewayCredsSource=0",        "GatewayUserSelectedCredsSource=0",
        "GatewayProfileUsageMethod=1", "GatewayUsername=gwuser",
        "GatewayPassword=<set>",       "GatewayDomain=CORP",
        "GatewayCredSharing=0",        "GatewayPreAuthRequirement=0"};
    EXPECT_EQ(
        callsNamed({"GatewayUsageMethod", "GatewayHostname", "GatewayCredsSource",
                    "GatewayUserSelectedCredsSource", "GatewayProfileUsageMethod", "GatewayUsername",
                    "GatewayPassword", "GatewayDomain", "GatewayCredSharing", "GatewayPreAuthRequirement"}),
        expected);
    EXPECT_EQ(script.gatewayPassword, u"gw-pass");
    EXPECT_FALSE(log.mentions("gw-pass"));
    EXPECT_EQ(valueOf("Server"), "rdp.example.test");

    // Through a local entry point the gateway is not used: the control connects to the entry.
    script = FakeRdpScript();
    NRef<MSRDPViewer> tunnelled =
        MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
    NRef<NHostEndpoint> entry = NHostEndpoint::endpointWithHost(NSTR("127.0.0.1"), 40123);
    ASSERT_EQ(tunnelled->initializing(entry.get(), alice().get(), gateway(false).get(), nullptr), 0);
    EXPECT_EQ(valueOf("GatewayHostname"), "<none>");
    EXPECT_EQ(valueOf("Server"), "127.0.0.1");
    EXPECT_EQ(valueOf("RDPPort"), "40123");

    // A control without gateway support cannot connect through one.
    script = FakeRdpScript();
    script.gatewaySupported = 0;
    NRef<MSRDPViewer> unsupported =
        MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(unsupported->initializing(nullptr, alice().get(), gateway(false).get(), nullptr), -1);
    EXPECT_EQ(valueOf("Connect"), "<none>");
}

TEST_F(FakeControlTest, AGatewayOnTheSessionCredentialsWithoutThemAsksForThem) {
    // Without a password the session asks the user; with a common credential it is an error.
    NRef<RDPSettings> settings = computer("rdp.example.test", 3389);
    set(settings.get(), "rdp.username", "alice");
    {
        Session session(settings.get(), 0, nullptr, gateway(true).get());
        ASSERT_FALSE(session.connection->start().failed());
        EXPECT_EQ(session.heard->credentialRequests, 1);
        EXPECT_EQ(session.heard->requestedUsers, std::vector<std::string>{"alice"});
        EXPECT_TRUE(session.heard->errors.empty());
        EXPECT_FALSE(session.viewer());
    }
    NRef<QDCommonCredential> credential = nnew<QDCommonCredential>();
    (void)credential->setObjectForKey(NSTR("bob"), NSTR("username"));
    {
        Session session(settings.get(), 0, credential.get(), gateway(true).get());
        ASSERT_FALSE(session.connection->start().failed());
        EXPECT_EQ(session.heard->credentialRequests, 0);
        EXPECT_EQ(session.heard->errors, std::vector<int32_t>{-2062});
    }
    // With the session's credentials the gateway shares them.
    script = FakeRdpScript();
    Session session(alice().get(), 0, nullptr, gateway(true).get());
    ASSERT_TRUE(startDirect(session));
    EXPECT_EQ(valueOf("GatewayUsername"), "alice");
    EXPECT_EQ(valueOf("GatewayCredSharing"), "1");
    EXPECT_EQ(script.gatewayPassword, u"s3cret-word");
}

// ---- events ----

TEST_F(FakeControlTest, DisconnectReasonsBecomeCodes) {
    struct Row {
        int reason;
        int32_t extended;
        const char16_t* description;
        bool commonCredential;
        int32_t code;
        const char* text;  // the failure description, "" for none
    };
    const Row rows[] = {
        {0x904, 0, u"", false, -1, ""},
        {3, 3, u"", false, -3003, ""},
        {3, 3, u"The server said no.", false, -3203, "The server said no."},
        {3, 12, u"", false, -3010, ""},
        {3, 6, u"", false, -1, ""},
        {0x1807, 0, u"", false, -3014, ""},
        {0x300001D, 0, u"", false, 0, ""},
        {0x807, 0, u"", true, -2062, ""},
        {0x2107, 0, u"", true, -2062, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        script = FakeRdpScript();
        script.extendedReason = row.extended;
        script.errorDescription = row.description;
        NRef<QDCommonCredential> credential;
        if (row.commonCredential) {
            credential = nnew<QDCommonCredential>();
            (void)credential->setObjectForKey(NSTR("bob"), NSTR("username"));
            (void)credential->setObjectForKey(NSTR("pw"), NSTR("password"));
        }
        Session session(alice().get(), 0, credential.get());
        ASSERT_TRUE(startDirect(session));
        NRef<MSRDPViewer> viewer(session.viewer());
        emit viewer->axWidget()->OnDisconnected(row.reason);
        EXPECT_EQ(session.heard->errors, std::vector<int32_t>{row.code});
        EXPECT_EQ(text(session.connection->failureDescription().get()), row.text);
        EXPECT_EQ(viewer->state(), kMSRDPViewerStopped);
        EXPECT_TRUE(session.connection->isCancelled());
        // The ended viewer goes on the GUI thread.
        EXPECT_TRUE(pumpUntil([&] { return !session.viewer(); }));
    }
}

TEST_F(FakeControlTest, TheViewerReportsOneConnectAndExactlyOneDisconnect) {
    Session session(alice().get());
    ASSERT_TRUE(startDirect(session));
    NRef<MSRDPViewer> viewer(session.viewer());
    emit viewer->axWidget()->OnConnected();
    EXPECT_EQ(viewer->state(), kMSRDPViewerConnected);
    EXPECT_EQ(session.heard->validated, 1);
    EXPECT_TRUE(session.connection->isConnected());
    EXPECT_TRUE(viewer->axWidget()->isVisible());
    emit viewer->axWidget()->OnLoginComplete();
    EXPECT_TRUE(viewer->isLoggedIn());

    emit viewer->axWidget()->OnFatalError(3);
    EXPECT_EQ(session.heard->errors, std::vector<int32_t>{-3204});
    emit viewer->axWidget()->OnFatalError(3);
    emit viewer->axWidget()->OnDisconnected(0x904);
    viewer->requestStop();
    EXPECT_EQ(session.heard->errors, std::vector<int32_t>{-3204});
    EXPECT_EQ(viewer->state(), kMSRDPViewerStopped);
}

TEST_F(FakeControlTest, AGracefulEndAndAStopReportNoError) {
    for (int reason : {0, 1, 2}) {
        SCOPED_TRACE(reason);
        Session session(alice().get());
        ASSERT_TRUE(startDirect(session));
        NRef<MSRDPViewer> viewer(session.viewer());
        emit viewer->axWidget()->OnConnected();
        emit viewer->axWidget()->OnDisconnected(reason);
        EXPECT_TRUE(session.heard->errors.empty());
        EXPECT_EQ(viewer->state(), kMSRDPViewerConnected);  // the Dispatcher's drop ends it
    }
    // The session's cancel stops the viewer, whose report then finds the session cancelled.
    LogCapture log;
    Session session(alice().get());
    ASSERT_TRUE(startDirect(session));
    NRef<MSRDPViewer> viewer(session.viewer());
    emit viewer->axWidget()->OnConnected();
    session.connection->cancel();
    EXPECT_EQ(viewer->state(), kMSRDPViewerStopped);
    EXPECT_TRUE(viewer->axWidget()->isNull());
    EXPECT_TRUE(session.heard->errors.empty());
    session.connection->cancel();
    EXPECT_TRUE(log.mentions("Already cancelled"));
    viewer->requestStop();
    EXPECT_TRUE(log.mentions("already stopped, ignore request."));
}

TEST_F(FakeControlTest, ALogonFailureAsksForCredentialsAndTheAnswerMakesANewViewer) {
    NRef<RDPSettings> settings = computer("rdp.example.test", 3389);
    set(settings.get(), "rdp.username", "alice");
    Session session(settings.get());
    ASSERT_TRUE(startDirect(session));
    NRef<MSRDPViewer> first(session.viewer());
    emit first->axWidget()->OnDisconnected(0x807);
    EXPECT_EQ(session.heard->credentialRequests, 1);
    EXPECT_TRUE(session.heard->errors.empty());
    EXPECT_FALSE(session.connection->isCancelled());
    EXPECT_TRUE(pumpUntil([&] { return !session.viewer(); }));

    LogCapture log;
    session.connection->setCredentials(NSTR("alice"), NSTR("typed-pass"), NSTR("CORP"), true);
    ASSERT_TRUE(session.viewer());
    EXPECT_NE(session.viewer(), first.get());
    EXPECT_EQ(script.made, 2);
    EXPECT_EQ(script.password, u"typed-pass");
    EXPECT_EQ(valueOf("Domain"), "CORP");
    EXPECT_EQ(session.viewer()->state(), kMSRDPViewerConnecting);
    NRef<RFBServerSettings> kept = session.connection->serverSettings();
    EXPECT_TRUE(kept->boolForKey(kRDPKeyNeedStoreAuth));
    EXPECT_FALSE(log.mentions("typed-pass"));

    // A disconnect of the old viewer is ignored.
    session.connection->viewerDidDisconnect(first.get(), -1, nullptr);
    EXPECT_TRUE(log.mentions("old viewer, ignoring."));

    // Now with a stored user and password the failure is an authentication result.
    emit session.viewer()->axWidget()->OnDisconnected(0x807);
    EXPECT_EQ(session.heard->authResults, std::vector<int32_t>{-2050});
    EXPECT_EQ(session.heard->credentialRequests, 1);
}

TEST_F(FakeControlTest, RemoteAppResultsEndTheSessionWithTheirText) {
    NRef<RDPSettings> settings = alice();
    setBool(settings.get(), "rdp.remoteAppMode", true);
    set(settings.get(), "rdp.remoteAppProgram", "||calc");
    Session session(settings.get());
    ASSERT_TRUE(startDirect(session));
    NRef<MSRDPViewer> viewer(session.viewer());
    EXPECT_EQ(valueOf("RemoteProgramMode"), "-1");
    emit viewer->axWidget()->OnConnected();
    EXPECT_EQ(viewer->state(), kMSRDPViewerConnecting);  // a RemoteApp session waits for its program
    emit viewer->axWidget()->OnLoginComplete();
    EXPECT_EQ(valueOf("ServerStartProgram"), "||calc||");

    std::vector<NRdpVariant> args = {NRdpVariant::ofBool(true), NRdpVariant::ofInt32(3),
                                     NRdpVariant::ofString(u"||calc")};  // last argument first
    emit viewer->axWidget()->signal(QStringLiteral("OnRemoteProgramResult(QString,int,bool)"), 3,
                                    args.data());
    EXPECT_EQ(session.heard->errors, std::vector<int32_t>{-3203});
    EXPECT_EQ(text(session.connection->failureDescription().get()),
              "The RemoteApp program is not in the approved list of the RD Session Host server.");
}

TEST_F(FakeControlTest, TheControlsOwnDialogsHideTheApplicationsForTheirTime) {
    Session session(alice().get());
    ASSERT_TRUE(startDirect(session));
    AxViewerWidget* widget = session.viewer()->axWidget();
    emit widget->OnAuthenticationWarningDisplayed();
    EXPECT_EQ(session.heard->dialogs, std::vector<bool>{true});
    emit widget->OnAuthenticationWarningDismissed();
    EXPECT_EQ(session.heard->dialogs, std::vector<bool>{true});  // not at once
    EXPECT_TRUE(pumpUntil([&] { return session.heard->dialogs.size() == 2; }));
    EXPECT_EQ(session.heard->dialogs, (std::vector<bool>{true, false}));

    // Shown again before the pause ends: the pending "hidden" is dropped.
    emit widget->OnAuthenticationWarningDismissed();
    emit widget->OnAuthenticationWarningDisplayed();
    pumpFor(0.6);
    EXPECT_EQ(session.heard->dialogs, (std::vector<bool>{true, false, true}));
}

TEST_F(FakeControlTest, ClosingAConnectedSessionAsksWhenTheSettingSaysSo) {
    NRef<NAppSettings> app = NAppSettings::sharedSettings();
    ASSERT_TRUE(app);
    Session session(alice().get());
    ASSERT_TRUE(startDirect(session));
    NRef<MSRDPViewer> viewer(session.viewer());
    int asked = 0;
    bool answer = false;
    MSRDPViewer::setCloseQuestionForTesting([&] {
        ++asked;
        return answer;
    });
    // Still connecting: never asks.
    EXPECT_TRUE(viewer->confirmClose(true));
    emit viewer->axWidget()->OnConnected();
    EXPECT_TRUE(viewer->confirmClose(true));  // the setting is off
    app->setBoolForKey(true, NSTR("shouldConfirmViewerClose"));
    EXPECT_TRUE(viewer->shouldCancelAppTermination());
    EXPECT_EQ(asked, 0);

    // The control's close button (the generic event with the flag it reads back).
    NVariantBool allow = kNVariantTrue;
    std::vector<NRdpVariant> args = {NRdpVariant::ofBoolReference(&allow)};
    emit viewer->axWidget()->signal(QStringLiteral("OnConfirmClose(VARIANT_BOOL*)"), 1, args.data());
    EXPECT_EQ(allow, kNVariantFalse);
    EXPECT_EQ(asked, 1);

    // The window's close: "Do not close" keeps it open.
    EXPECT_TRUE(pumpUntil([&] {
        return viewer->axWidget()->windowHandle() && viewer->axWidget()->windowHandle()->isExposed();
    }));
    EXPECT_FALSE(viewer->axWidget()->close());
    EXPECT_TRUE(viewer->axWidget()->isVisible());
    EXPECT_EQ(asked, 2);
    answer = true;
    allow = kNVariantFalse;
    emit viewer->axWidget()->signal(QStringLiteral("OnConfirmClose(VARIANT_BOOL*)"), 1, args.data());
    EXPECT_EQ(allow, kNVariantTrue);
}

TEST_F(FakeControlTest, TheSessionAnswersItsOtherOperations) {
    Session session(alice().get());
    MSRDPConnection* c = session.connection.get();
    EXPECT_EQ(c->sendKeyCode(0x61, true, 0, 0).code(), -7);
    EXPECT_EQ(c->sendXKeysym(0x61, 0, QDKeysymAction::press()).code(), -7);
    EXPECT_EQ(c->sendPointerEvent(1, 2, 3, false).code(), -7);
    EXPECT_EQ(c->sendScrollEvent(1, 2, 0, 1, false).code(), -7);
    EXPECT_EQ(c->sendString(NSTR("x"), nullptr, 0).code(), -7);
    EXPECT_EQ(c->resume().code(), -7);
    EXPECT_FALSE(c->connectionStatistics());
    EXPECT_TRUE(c->acceptsSettings(alice().get()));
    EXPECT_EQ(c->applyLiveSettings(nullptr).code(), -1);
    NRef<RDPSettings> changed = alice();
    set(changed.get(), "rdp.desktopScaleProfile", "rdp.desktopScaleProfile125");
    EXPECT_EQ(c->applyLiveSettings(changed.get()).code(), 0);
    EXPECT_EQ(text(c->serverSettings()->stringForKey(NSTR("rdp.desktopScaleProfile")).get()),
              "rdp.desktopScaleProfile125");
    // A direct computer gets its viewer at once, with no entry point.
    ASSERT_FALSE(c->start().failed());
    EXPECT_TRUE(session.viewer());
    EXPECT_FALSE(c->entryEndpoint());
}

}  // namespace
