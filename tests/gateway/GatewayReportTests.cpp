// The connection reports against the fake gateway: their order with one report in flight, the
// ticket, the token carried over to a reconnect, the rate of ongoing reports under an injected
// clock, what identifies the target, and silence without a signed-in user. The operations are
// called from a thread of their own, as the sessions call them.
#include <atomic>
#include <thread>

#include "GatewayTestSupport.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "gateway/QDConnInfoGSImpl.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"

using namespace gwtest;

namespace {

const char kReportSignedIn[] =
    R"("register": [{"plist": {"status": 0, "session_id": "s", "user_info": {"email": "ann@example.com"}}}])";

class GatewayReports : public GatewayTest {
protected:
    // A signed-in session on the fake gateway and a reporter on the test's loop and clock.
    void startReporting(const std::string& answers, const char* signedIn = kReportSignedIn) {
        ASSERT_TRUE(
            startGateway(std::string("{") + signedIn + (answers.empty() ? "" : ", ") + answers + "}"));
        makeSession();
        session->start();
        ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
        reporter = nnew<QDConnInfoGSImpl>();
        reporter->setConnection(session.get());
        reporter->setRunLoop(loop.get());
        reporter->setClock([this] { return now.load(); });
    }

    // Runs `calls` on a thread of its own while the test's loop runs.
    void onSessionThread(const std::function<void()>& calls) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            calls();
            done = true;
        });
        const bool finished = runUntil([&] { return done.load(); });
        thread.join();
        ASSERT_TRUE(finished);
    }

    std::vector<Recorded> reports() {
        std::vector<Recorded> list;
        for (Recorded& r : requests()) {
            if (r.name().rfind("connection_", 0) == 0) list.push_back(r);
        }
        return list;
    }

    bool idle() { return !reporter->isBusy() && reporter->queuedCount() == 0; }

    std::atomic<int64_t> now{1000000};
    NRef<QDConnInfoGSImpl> reporter;
};

NRef<RFBServerSettings> reportSettings(NString* type, bool cloud) {
    return cloud
               ? RFBServerSettings::cloudSettingsWithConnectionType(type, NSTR("Box"), NSTR("machine-uid-9"),
                                                                    nullptr)
               : RFBServerSettings::settingsWithConnectionType(type, NSTR("Box"), NSTR("10.1.2.3"), nullptr);
}

TEST_F(GatewayReports, OneInFlightInOrderWithTicketAndReconnectToken) {
    startReporting(R"("connection_started": [{"delay": 0.3, "plist": {"status": 0}}],
        "connection_ongoing": [{"plist": {"status": 0, "ticket": "ticket-77"}}, {"plist": {"status": 9}}])");
    LogCapture log;
    NRef<RFBServerSettings> settings = reportSettings(kQDConnectionTypeVNC, false);
    NRef<NDictionary> info = NDictionary::dictionaryWithObjectsAndKeys(NSTR("direct"), NSTR("transport"));
    const uint64_t holds = NClassFactory::shared()->delayedReleaseCount();
    onSessionThread([&] {
        reporter->connectionStarted(settings.get(), 0, info.get(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return reporter->token() != nullptr; }, 60));
        now += 30000000;  // 30 s: too early for an ongoing report
        reporter->connectionOngoing();
        now += 31000000;  // 61 s since the start
        reporter->connectionOngoing();
        reporter->connectionOngoing();  // at once again: too early
        now += 61000000;
        reporter->connectionOngoing();
    });
    // The finish report is made once the others are answered: it ends the cycle at once, so a ticket
    // answered later would find no cycle to go with.
    ASSERT_TRUE(runUntil([&] { return reports().size() == 3 && idle(); })) << peer.log();
    onSessionThread([&] { reporter->connectionFinished(QDConnInfoSummary{}); });
    ASSERT_TRUE(runUntil([&] { return reports().size() == 4 && idle(); })) << peer.log();
    std::vector<Recorded> sent = reports();
    std::vector<std::string> names;
    for (Recorded& r : sent) names.push_back(r.name());
    EXPECT_EQ((std::vector<std::string>{"connection_started", "connection_ongoing", "connection_ongoing",
                                        "connection_finished"}),
              names);
    for (Recorded& r : sent) EXPECT_EQ(1, r.inFlight()) << r.name();  // never two at once

    const std::string token = sent[0].param("token");
    EXPECT_EQ(36u, token.size());
    EXPECT_EQ("10.1.2.3", sent[0].param("target_addr"));
    EXPECT_FALSE(sent[0].hasParam("target_machine_uid"));
    EXPECT_EQ("vnc", sent[0].param("type"));
    EXPECT_EQ(settings->port(),
              ncast<NNumber>(sent[0].params()->objectForKey(NSTR("target_port")))->longLongValue());
    EXPECT_EQ("direct",
              sv(sent[0].params()->dictionaryForKey(NSTR("info"))->stringForKey(NSTR("transport"))));
    EXPECT_FALSE(sent[0].hasParam("reconnect_token"));
    EXPECT_EQ(token, sent[1].param("token"));
    EXPECT_FALSE(sent[1].hasParam("ticket"));
    EXPECT_EQ("ticket-77", sent[2].param("ticket"));  // from the first ongoing report's answer
    EXPECT_EQ(1u, sent[3].params()->count());         // the finish report carries the token only
    EXPECT_EQ(token, sent[3].param("token"));
    // A failed report is dropped: the session goes on.
    EXPECT_TRUE(connected());
    EXPECT_FALSE(reporter->isKeptAlive());
    EXPECT_EQ(holds, NClassFactory::shared()->delayedReleaseCount());

    // The reconnect of the same connection names the previous cycle.
    onSessionThread([&] { reporter->connectionStarted(settings.get(), 0, nullptr, nullptr); });
    ASSERT_TRUE(runUntil([&] { return reports().size() == 5 && idle(); }));
    Recorded again = reports().back();
    EXPECT_EQ(token, again.param("reconnect_token"));
    EXPECT_NE(token, again.param("token"));
    EXPECT_FALSE(again.hasParam("ticket"));

    for (const std::string& secret : {token, again.param("token"), std::string("ticket-77")})
        EXPECT_FALSE(log.mentions(secret)) << secret;
}

TEST_F(GatewayReports, TargetAndTypeFollowTheSettings) {
    startReporting("");
    struct Case {
        NString* type;
        bool cloud;
        uint32_t options;
        const char* reportedType;
    } cases[] = {
        {kQDConnectionTypeVNC, false, 0, "vnc"},
        {kQDConnectionTypeRDP, false, kQDConnectionOptionObserveOnly, "rdp"},
        {kQDConnectionTypeQDP, false, 0, "qdp"},
        {kQDConnectionTypeQDP, true, kQDConnectionOptionFileTransferOnly, "qdp_ft"},
        {kQDConnectionTypeVNC, true, 0, "vnc"},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        NRef<RFBServerSettings> settings = reportSettings(c.type, c.cloud);
        onSessionThread([&] { reporter->connectionStarted(settings.get(), c.options, nullptr, nullptr); });
        ++expected;
        ASSERT_TRUE(runUntil([&] { return reports().size() == expected && idle(); }));
        Recorded r = reports().back();
        EXPECT_EQ(c.reportedType, r.param("type")) << c.reportedType;
        EXPECT_EQ(c.cloud ? "machine-uid-9" : "(null)", r.param("target_machine_uid")) << c.reportedType;
        EXPECT_EQ(c.cloud ? "(null)" : "10.1.2.3", r.param("target_addr")) << c.reportedType;
        EXPECT_EQ(settings->port(),
                  ncast<NNumber>(r.params()->objectForKey(NSTR("target_port")))->longLongValue());
    }
}

TEST_F(GatewayReports, NothingIsReportedWithoutASignedInUser) {
    startReporting("", R"("register": [{"plist": {"status": 0, "session_id": "s"}}])");
    NRef<RFBServerSettings> settings = reportSettings(kQDConnectionTypeVNC, false);
    onSessionThread([&] { reporter->connectionStarted(settings.get(), 0, nullptr, nullptr); });
    runFor(0.05);
    onSessionThread([&] {
        now += 120000000;
        reporter->connectionOngoing();
        reporter->connectionFinished(QDConnInfoSummary{});
    });
    runFor(0.1);
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(reporter->token());
    EXPECT_FALSE(reporter->isKeptAlive());
}

}  // namespace
