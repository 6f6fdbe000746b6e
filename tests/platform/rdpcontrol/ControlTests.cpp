// The RDP control without a server: the results of its property setters, the FreeRDP settings a
// connection is made with, the disconnect reasons and descriptions, and the store of trusted
// certificates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <freerdp/error.h>
#include <freerdp/settings.h>

#include <fstream>
#include <functional>
#include <string>

#include "RdpControlTestSupport.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpControlProperties.h"
#include "platform/rdpcontrol/NRdpDisconnectReasons.h"
#include "support/TestFiles.h"

namespace {

using rdptest::Control;

struct SetterCase {
    const char* name;
    std::function<NComResult(Control&)> put;
    NComResult expected;
};

// Every setter the viewer uses, with values in and out of range: the platform's results.
TEST(RdpControlProperties, SettersAnswerThePlatformsResults) {
    const SetterCase cases[] = {
        {"DesktopWidth 1024", [](Control& c) { return c.client->put_DesktopWidth(1024); }, kNComOK},
        {"DesktopWidth 100", [](Control& c) { return c.client->put_DesktopWidth(100); },
         kNComInvalidArgument},
        {"DesktopHeight 9000", [](Control& c) { return c.client->put_DesktopHeight(9000); },
         kNComInvalidArgument},
        {"ColorDepth 24", [](Control& c) { return c.client->put_ColorDepth(24); }, kNComOK},
        {"ColorDepth 13", [](Control& c) { return c.client->put_ColorDepth(13); }, kNComInvalidArgument},
        {"RDPPort 0", [](Control& c) { return c.as<IMsRdpClientAdvancedSettings>()->put_RDPPort(0); },
         kNComInvalidArgument},
        {"RDPPort 65535", [](Control& c) { return c.as<IMsRdpClientAdvancedSettings>()->put_RDPPort(65535); },
         kNComOK},
        {"KeyboardHookMode 3",
         [](Control& c) { return c.as<IMsRdpClientSecuredSettings>()->put_KeyboardHookMode(3); },
         kNComInvalidArgument},
        {"AudioRedirectionMode 2",
         [](Control& c) { return c.as<IMsRdpClientAdvancedSettings5>()->put_AudioRedirectionMode(2); },
         kNComOK},
        {"AudioRedirectionMode 3",
         [](Control& c) { return c.as<IMsRdpClientAdvancedSettings5>()->put_AudioRedirectionMode(3); },
         kNComInvalidArgument},
        {"NetworkConnectionType 0",
         [](Control& c) { return c.as<IMsRdpClientAdvancedSettings7>()->put_NetworkConnectionType(0); },
         kNComInvalidArgument},
        {"NetworkConnectionType 7",
         [](Control& c) { return c.as<IMsRdpClientAdvancedSettings7>()->put_NetworkConnectionType(7); },
         kNComOK},
        {"GatewayHostname gw:443",
         [](Control& c) {
             return c.as<IMsRdpClientTransportSettings>()->put_GatewayHostname(u"gw.example:443");
         },
         kNComOK},
        {"GatewayHostname gw:99999",
         [](Control& c) {
             return c.as<IMsRdpClientTransportSettings>()->put_GatewayHostname(u"gw.example:99999");
         },
         kNComInvalidArgument},
        {"GatewayPreAuthRequirement 1",
         [](Control& c) { return c.as<IMsRdpClientTransportSettings2>()->put_GatewayPreAuthRequirement(1); },
         kNComNotImplemented},
        {"PromptForCredentials true",
         [](Control& c) {
             return c.as<IMsRdpClientNonScriptable3>()->put_PromptForCredentials(kNVariantTrue);
         },
         kNComNotImplemented},
        {"PromptForCredentials false",
         [](Control& c) {
             return c.as<IMsRdpClientNonScriptable3>()->put_PromptForCredentials(kNVariantFalse);
         },
         kNComOK},
        {"DesktopScaleFactor 150",
         [](Control& c) {
             NRdpVariant v = NRdpVariant::ofUInt32(150);
             return c.as<IMsRdpExtendedSettings>()->put_Property(u"DesktopScaleFactor", &v);
         },
         kNComOK},
        {"DesktopScaleFactor as a string",
         [](Control& c) {
             NRdpVariant v = NRdpVariant::ofString(u"150");
             return c.as<IMsRdpExtendedSettings>()->put_Property(u"DesktopScaleFactor", &v);
         },
         kNRdpTypeMismatch},
        {"DeviceScaleFactor 120",
         [](Control& c) {
             NRdpVariant v = NRdpVariant::ofUInt32(120);
             return c.as<IMsRdpExtendedSettings>()->put_Property(u"DeviceScaleFactor", &v);
         },
         kNComInvalidArgument},
        {"ZoomLevel without EnableZoom",
         [](Control& c) {
             NRdpVariant v = NRdpVariant::ofUInt32(150);
             return c.as<IMsRdpExtendedSettings>()->put_Property(u"ZoomLevel", &v);
         },
         kNComUnexpected},
        {"an unknown named property",
         [](Control& c) {
             NRdpVariant v = NRdpVariant::ofUInt32(1);
             return c.as<IMsRdpExtendedSettings>()->put_Property(u"NoSuchProperty", &v);
         },
         kNComInvalidArgument},
        {"UpdateSessionDisplaySettings while not connected",
         [](Control& c) {
             return c.as<IMsRdpClient9>()->UpdateSessionDisplaySettings(1024, 768, 0, 0, 0, 100, 100);
         },
         kNComUnexpected},
        {"UpdateSessionDisplaySettings odd width",
         [](Control& c) {
             return c.as<IMsRdpClient9>()->UpdateSessionDisplaySettings(1023, 768, 0, 0, 0, 100, 100);
         },
         kNComInvalidArgument},
        {"Connect without a server", [](Control& c) { return c.client->Connect(); }, kNComFail},
        {"Disconnect while idle", [](Control& c) { return c.client->Disconnect(); }, kNComOK},
    };
    for (const SetterCase& row : cases) {
        Control control;
        EXPECT_EQ(row.put(control), row.expected) << row.name;
    }
}

TEST(RdpControlProperties, InterfacesOfOneObjectAndNoRemoteApp) {
    Control control;
    NComPtr<IMsTscAdvancedSettings> advanced;
    ASSERT_EQ(control.client->get_AdvancedSettings(advanced.put()), kNComOK);
    ASSERT_EQ(advanced->put_ContainerHandledFullScreen(1), kNComOK);
    int32_t handled = 0;
    ASSERT_EQ(control.as<IMsTscAdvancedSettings>()->get_ContainerHandledFullScreen(&handled), kNComOK);
    EXPECT_EQ(handled, 1);

    NComPtr<ITSRemoteProgram> remote;
    EXPECT_EQ(control.as<IMsRdpClient5>()->get_RemoteProgram(remote.put()), kNComNotImplemented);
    EXPECT_FALSE(remote);
    int32_t supported = 0;
    EXPECT_EQ(control.as<IMsRdpClientTransportSettings>()->get_GatewayIsSupported(&supported), kNComOK);
    EXPECT_EQ(supported, 1);

    char16_t* text = nullptr;
    control.setText(&IMsRdpClient::put_Server, "host.example");
    ASSERT_EQ(control.client->get_Server(&text), kNComOK);
    EXPECT_EQ(rdptest::taken(text), "host.example");
}

// The properties as a connection hands them to FreeRDP.
TEST(RdpControlProperties, ConnectionSettingsComeFromTheProperties) {
    NRdpControlProperties p;
    p.server = u"srv.example";
    p.rdpPort = 3390;
    p.userName = u"anna";
    p.domain = u"CORP";
    p.password = u"s3cret";
    p.connectToServerConsole = true;
    p.compress = 0;
    p.performanceFlags = kNRdpPerformanceDisableWallpaper | kNRdpPerformanceEnableFontSmoothing;
    p.networkConnectionType = kNRdpConnectionTypeLAN;
    p.bandwidthDetection = true;
    p.enableAutoReconnect = false;
    p.enableCredSspSupport = false;
    p.publicMode = true;
    p.startProgram = u"/usr/bin/xterm";
    p.workDir = u"/tmp";
    p.gatewayUsageMethod = kNRdpGatewayDirect;
    p.gatewayHostname = u"gw.example:8443";
    p.gatewayCredSharing = 1;
    nrdpSetAudioSubsystems("fake", "fake");
    rdpSettings* s = freerdp_settings_new(0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(nrdpApplyProperties(p, s));
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_ServerHostname), "srv.example");
    EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_ServerPort), 3390u);
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_Username), "anna");
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_Domain), "CORP");
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_Password), "s3cret");
    EXPECT_TRUE(freerdp_settings_get_bool(s, FreeRDP_ConsoleSession));
    EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_CompressionEnabled));
    EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_PerformanceFlags), 0x81u);
    EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_ConnectionType), uint32_t(kNRdpConnectionTypeLAN));
    EXPECT_TRUE(freerdp_settings_get_bool(s, FreeRDP_NetworkAutoDetect));
    EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_AutoReconnectionEnabled));
    EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_NlaSecurity));
    EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_BitmapCachePersistEnabled));
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_AlternateShell), "/usr/bin/xterm");
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_ShellWorkingDirectory), "/tmp");
    EXPECT_TRUE(freerdp_settings_get_bool(s, FreeRDP_GatewayEnabled));
    EXPECT_STREQ(freerdp_settings_get_string(s, FreeRDP_GatewayHostname), "gw.example");
    EXPECT_EQ(freerdp_settings_get_uint32(s, FreeRDP_GatewayPort), 8443u);
    // The certificate is never accepted without this side's check.
    EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_IgnoreCertificate));
    EXPECT_FALSE(freerdp_settings_get_bool(s, FreeRDP_AutoAcceptCertificate));
    freerdp_settings_free(s);
}

struct EndingCase {
    const char* name;
    NRdpEnding ending;
    int32_t reason;
    int32_t extended;
    bool described;
};

TEST(RdpDisconnectReasons, EndingsBecomeReasons) {
    auto ending = [](bool local, bool connected, bool creds, bool refused, uint32_t error, uint32_t info) {
        NRdpEnding e;
        e.localStop = local;
        e.connected = connected;
        e.credentialsMissing = creds;
        e.certificateRefused = refused;
        e.lastError = error;
        e.errorInfo = info;
        return e;
    };
    const EndingCase cases[] = {
        {"local stop", ending(true, true, false, false, 0, 0), kNRdpDisconnectLocal, 0, false},
        {"certificate refused", ending(false, false, false, true, 0, 0), kNRdpDisconnectCertificateRefused, 0,
         true},
        {"credentials missing", ending(false, false, true, false, 0, 0), kNRdpDisconnectLogonFailed, 0,
         false},
        {"wrong password", ending(false, false, false, false, FREERDP_ERROR_CONNECT_LOGON_FAILURE, 0),
         kNRdpDisconnectLogonFailed, 0, false},
        {"password expired", ending(false, false, false, false, FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED, 0),
         kNRdpDisconnectPasswordExpired, 0, false},
        {"user logged off", ending(false, true, false, false, 0, ERRINFO_LOGOFF_BY_USER),
         kNRdpDisconnectRemoteByUser, kNRdpExtendedLogoffByUser, false},
        {"admin disconnect", ending(false, true, false, false, 0, 1), kNRdpDisconnectByServer,
         kNRdpExtendedAPIInitiatedDisconnect, false},
        {"server out of memory", ending(false, true, false, false, 0, ERRINFO_OUT_OF_MEMORY),
         kNRdpDisconnectByServer, kNRdpExtendedOutOfMemory, true},
        {"credentials refused by closing after network-level authentication",
         [&] {
             NRdpEnding e = ending(false, false, false, false, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, 0);
             e.nlaSelected = true;
             e.certificateAccepted = true;
             return e;
         }(),
         kNRdpDisconnectLogonFailed, 0, false},
        {"closed after TLS without network-level authentication",
         [&] {
             NRdpEnding e = ending(false, false, false, false, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, 0);
             e.certificateAccepted = true;
             return e;
         }(),
         kNRdpDisconnectSocketClosed, 0, true},
        {"refused connection", ending(false, false, false, false, FREERDP_ERROR_CONNECT_FAILED, 0),
         kNRdpDisconnectSocketConnectFailed, 0, true},
        // As FreeRDP reports a refused TCP connection: a failed transport, before any certificate.
        {"refused connection reported as a failed transport",
         ending(false, false, false, false, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, 0),
         kNRdpDisconnectSocketConnectFailed, 0, true},
        {"lost connection", ending(false, true, false, false, 0, ERRINFO_NONE), kNRdpDisconnectSocketClosed,
         0, true},
        {"failed before the session", ending(false, false, false, false, 0, 0), kNRdpDisconnectInternalError,
         0, true},
    };
    for (const EndingCase& row : cases) {
        NRdpDisconnect result = nrdpDisconnectFor(row.ending);
        EXPECT_EQ(result.reason, row.reason) << row.name;
        EXPECT_EQ(result.extendedReason, row.extended) << row.name;
        EXPECT_EQ(!result.description.empty(), row.described) << row.name << ": " << result.description;
        // Only the ends the session asked for are graceful.
        const bool graceful = result.reason >= 0 && result.reason <= 2;
        EXPECT_EQ(graceful, row.reason == kNRdpDisconnectLocal || row.reason == kNRdpDisconnectRemoteByUser)
            << row.name;
    }
    for (int32_t reason :
         {kNRdpDisconnectLogonFailed, kNRdpDisconnectPasswordExpired, kNRdpDisconnectAccountRestricted})
        EXPECT_TRUE(nrdpIsLogonFailure(reason)) << reason;
    EXPECT_FALSE(nrdpIsLogonFailure(kNRdpDisconnectSecurityFailed));
}

TEST(RdpDisconnectReasons, DescriptionsAreEmptyWhereTheCallerHasItsOwn) {
    struct Row {
        uint32_t reason, extended;
        int32_t lastReason;
        const char* lastDescription;
        bool empty;
    } rows[] = {
        {kNRdpDisconnectLocal, 0, kNRdpDisconnectLocal, "", true},
        {kNRdpDisconnectLogonFailed, 0, -1, "", true},
        {kNRdpDisconnectNoAuthority, 0, -1, "", true},
        {kNRdpDisconnectByServer, kNRdpExtendedLogoffByUser, -1, "", true},
        {kNRdpDisconnectByServer, kNRdpExtendedOutOfMemory, -1, "", false},
        {kNRdpDisconnectSocketClosed, 0, -1, "", false},
        {kNRdpDisconnectSecurityFailed, 0, kNRdpDisconnectSecurityFailed, "the exact cause", false},
    };
    for (const Row& row : rows) {
        const std::string text =
            nrdpErrorDescription(row.reason, row.extended, row.lastReason, row.lastDescription);
        EXPECT_EQ(text.empty(), row.empty) << std::hex << row.reason << " " << row.extended << ": " << text;
    }
    EXPECT_EQ(nrdpErrorDescription(kNRdpDisconnectSecurityFailed, 0, kNRdpDisconnectSecurityFailed,
                                   "the exact cause"),
              "the exact cause");
}

// Two SHA-256 fingerprints in the store's form.
std::string fingerprintOf(const char* pair) {
    std::string text;
    for (int i = 0; i < 32; ++i) text += std::string(i ? ":" : "") + pair;
    return text;
}
const std::string kPrintA = fingerprintOf("aa");
const std::string kPrintB = fingerprintOf("bb");

class RdpTrustStore : public testing::Test {
protected:
    void SetUp() override { NRdpTrustStore::forgetAllInMemory(); }
    void TearDown() override { NRdpTrustStore::forgetAllInMemory(); }
    std::string path() { return folder_.file("settings/rdp-trusted-certificates"); }
    TempFolder folder_{"rdp-trust"};
};

TEST_F(RdpTrustStore, KeepsFingerprintsPerServerInAPrivateFile) {
    NRdpTrustStore store(path());
    EXPECT_EQ(store.check("Host.Example", 3389, kPrintA), NRdpTrustStore::Verdict::kUnknown);
    std::string error;
    ASSERT_TRUE(store.trust("Host.Example", 3389, kPrintA, &error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    NRdpTrustStore::forgetAllInMemory();  // as a new process: only the file
    std::string kept;
    EXPECT_EQ(store.check("host.example", 3389, kPrintA), NRdpTrustStore::Verdict::kTrusted);
    EXPECT_EQ(store.check("host.example", 3390, kPrintA), NRdpTrustStore::Verdict::kUnknown);
    EXPECT_EQ(store.check("host.example", 3389, kPrintB, &kept), NRdpTrustStore::Verdict::kChanged);
    EXPECT_EQ(kept, kPrintA);

    ASSERT_TRUE(store.trust("host.example", 3389, kPrintB));
    NRdpTrustStore::forgetAllInMemory();
    EXPECT_EQ(store.check("host.example", 3389, kPrintB), NRdpTrustStore::Verdict::kTrusted);
    EXPECT_EQ(store.check("host.example", 3389, kPrintA), NRdpTrustStore::Verdict::kChanged);
}

TEST_F(RdpTrustStore, FilesItCannotReadAreKeptAsTheyAre) {
    struct Row {
        const char* name;
        std::string content;
        bool written;
    } rows[] = {
        {"a later version", "quendal-rdp-trusted-certificates 9\nhost 3389 sha256 " + kPrintA + "\n", false},
        {"not a store", "something else entirely\n", false},
        {"a line it cannot read", "quendal-rdp-trusted-certificates 1\n# note\nhost 3389 md5 1234\n", true},
    };
    for (const Row& row : rows) {
        NRdpTrustStore::forgetAllInMemory();
        ::mkdir(folder_.file("settings").c_str(), 0700);
        {
            std::ofstream out(path(), std::ios::binary | std::ios::trunc);
            out << row.content;
        }
        NRdpTrustStore store(path());
        EXPECT_EQ(store.check("host", 3389, kPrintA), NRdpTrustStore::Verdict::kUnknown) << row.name;
        std::string error;
        EXPECT_EQ(store.trust("other", 3389, kPrintB, &error), row.written) << row.name;
        const std::string after = readFile(path());
        if (row.written) {
            EXPECT_NE(after.find("host 3389 md5 1234"), std::string::npos) << row.name;
            EXPECT_NE(after.find("# note"), std::string::npos) << row.name;
            EXPECT_NE(after.find("other 3389 sha256 " + kPrintB), std::string::npos) << row.name;
        } else {
            EXPECT_EQ(after, row.content) << row.name;
            EXPECT_FALSE(error.empty()) << row.name;
        }
        // This process trusts what the user accepted even when the file could not keep it.
        EXPECT_EQ(store.check("other", 3389, kPrintB), NRdpTrustStore::Verdict::kTrusted) << row.name;
    }
}

TEST(RdpCertificates, UnreadableCertificatesAreRefused) {
    const std::string cases[] = {
        "",
        "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nMII*\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nMIIB",
    };
    for (const std::string& pem : cases) {
        NRdpCertificateInfo info;
        EXPECT_FALSE(nrdpReadCertificate(reinterpret_cast<const uint8_t*>(pem.data()), pem.size(), &info))
            << pem;
    }
}

}  // namespace
