// The control against freerdp-shadow-cli on 127.0.0.1 with network-level authentication against a SAM
// file (tests/peers/RdpPeers.h), sharing a private Xvfb: a good password logs on, a wrong one ends with
// a reason of the logon-failure family.
#include <gtest/gtest.h>

#include <string>

#include "RdpControlTestSupport.h"
#include "peers/RdpPeers.h"
#include "peers/XvfbDisplay.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "support/TestFiles.h"

namespace {

using rdptest::Control;

constexpr char kShadowUser[] = "rdpuser";
constexpr char kShadowPassword[] = "Rdp-pass-1";

TEST(ShadowLogon, NetworkLevelAuthenticationTakesTheGoodPasswordOnly) {
    const std::string missing = peers::ShadowPeer::unavailableReason();
    if (!missing.empty()) GTEST_SKIP() << missing;
    TempFolder folder("rdpcontrol-shadow");
    peers::XvfbDisplay display;
    ASSERT_TRUE(display.start(folder.path(), 800, 600)) << display.log();
    peers::ShadowPeer server;
    ASSERT_TRUE(server.start(folder.path(), display.display(), true, kShadowUser, kShadowPassword))
        << server.error();
    NRdpTrustStore::forgetAllInMemory();
    NRdpTrustStore::setDefaultPath(folder.file("trusted"));
    nrdpSetAudioSubsystems("fake", "fake");

    struct Row {
        const char* password;
        bool logsOn;
    } rows[] = {{"wrong-password", false}, {kShadowPassword, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        Control control;
        control.answer = [](const NRdpCertificateQuestion&) { return true; };
        control.setText(&IMsRdpClient::put_Server, "127.0.0.1");
        control.setText(&IMsRdpClient::put_UserName, kShadowUser);
        NComPtr<IMsRdpClientAdvancedSettings> advanced = control.as<IMsRdpClientAdvancedSettings>();
        EXPECT_EQ(advanced->put_RDPPort(server.port()), kNComOK);
        EXPECT_EQ(advanced->put_ClearTextPassword(rdptest::u16(row.password).c_str()), kNComOK);
        EXPECT_EQ(control.as<IMsRdpClientAdvancedSettings2>()->put_EnableAutoReconnect(kNVariantFalse),
                  kNComOK);
        ASSERT_EQ(control.client->Connect(), kNComOK);
        if (row.logsOn) {
            ASSERT_TRUE(control.waitFor(NRdpEvent::kConnected, 60.0)) << control.trace() << server.log();
            EXPECT_EQ(control.client->Disconnect(), kNComOK);
        }
        ASSERT_TRUE(control.waitFor(NRdpEvent::kDisconnected, 60.0)) << control.trace() << server.log();
        const int32_t reason = control.first(NRdpEvent::kDisconnected)->values[0];
        if (row.logsOn) {
            EXPECT_EQ(reason, kNRdpDisconnectLocal);
        } else {
            EXPECT_TRUE(nrdpIsLogonFailure(reason)) << std::hex << reason << " " << control.trace();
            EXPECT_FALSE(control.has(NRdpEvent::kConnected));
            char16_t* text = nullptr;
            EXPECT_EQ(control.as<IMsRdpClient5>()->GetErrorDescription(uint32_t(reason), 0, &text), kNComOK);
            EXPECT_EQ(rdptest::taken(text), "");  // the caller has its own message for logon failures
        }
    }
    // The certificate was put to the user once: the first answer pinned it.
    NRdpTrustStore store;
    EXPECT_EQ(store.check("127.0.0.1", uint16_t(server.port()), server.fingerprint()),
              NRdpTrustStore::Verdict::kTrusted);
    NRdpTrustStore::setDefaultPath(std::string());
}

}  // namespace
