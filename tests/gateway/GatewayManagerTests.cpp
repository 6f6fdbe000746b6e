// The sessions per account token (counts, the sweep under an injected clock, requests from several
// threads) and the connectivity check against each settled state the fake gateway can produce.
#include <atomic>
#include <thread>

#include "GatewayTestSupport.h"
#include "foundation/NClassFactory.h"
#include "gateway/QDConnInfoGSImpl.h"
#include "gateway/QDGSConnectionManager.h"

using namespace gwtest;

namespace {

// What a connectivity check reports.
class CheckReports : public NObject {
    N_OBJECT(CheckReports)
public:
    void* cast(const char* token) override {
        N_CAST_AS(CheckReports)
        return NObject::cast(token);
    }
    void reported(int32_t state) { states.push_back(state); }
    std::vector<int32_t> states;
};

using GatewayManager = GatewayTest;

TEST_F(GatewayManager, CountsUsersAndSweepsOnlyUnusedOldSessions) {
    NRef<QDGSConnectionManager> manager = nnew<QDGSConnectionManager>();
    int64_t now = 1000;
    manager->setClock([&] { return now; });
    LogCapture log;

    bool created = false;
    NRef<QDGSConnection> first = manager->connectionForToken(NSTR("token-a-secret"), &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(1, manager->usersForToken(NSTR("token-a-secret")));  // the first user counts
    NRef<QDGSConnection> again = manager->connectionForToken(NSTR("token-a-secret"), &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(2, manager->usersForToken(NSTR("token-a-secret")));
    NRef<QDGSConnection> kept = manager->connectionForToken(NSTR("token-kept"), &created);
    now += 100000000;  // 100 s later
    NRef<QDGSConnection> younger = manager->connectionForToken(NSTR("token-young"), &created);
    EXPECT_NE(first.get(), younger.get());

    manager->releaseConnectionForToken(NSTR("token-a-secret"));
    manager->releaseConnectionForToken(NSTR("token-a-secret"));
    manager->releaseConnectionForToken(NSTR("token-young"));
    EXPECT_EQ(0, manager->usersForToken(NSTR("token-a-secret")));
    manager->releaseConnectionForToken(NSTR("token-unknown-secret"));
    EXPECT_TRUE(log.mentions("entry not found for token <REDACTED>"));

    // A session made and started on the fake gateway, with a slow message in flight on it.
    ASSERT_TRUE(startGateway(R"({"slow": [{"hold": true, "plist": {"status": 0}}]})"));
    NRef<NURL> url = NURL::URLWithString(ns(peer.url("/gs")).get());
    first->setRunLoop(loop.get());
    ASSERT_EQ(NResultOK, first->setServerURL(url.get(), NSTR("id"), NSTR("QD"), NSTR("1"), 0, nullptr,
                                             NSTR("d"), NSTR("d")));
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<QDGSMessage> slow = first->newMessage(NSTR("slow"), nullptr, false);
    outcome->listen(slow.get(), true);
    slow->send();
    manager->addMessage(slow.get());
    first->start();
    ASSERT_TRUE(runUntil([&] { return countOf("slow") == 1; }));

    struct Step {
        int64_t at;  // microseconds after the first request
        uint64_t entries;
    } steps[] = {
        {300000000, 3},  // exactly 300 s: not older yet
        {300000001, 2},  // token-a: unused and old; token-young is only 200 s old
        {400000001, 1},  // token-young too; token-kept has a user
        {900000000, 1},
    };
    for (const Step& s : steps) {
        now = 1000 + s.at;
        manager->sweep();
        EXPECT_EQ(s.entries, manager->entryCount()) << s.at;
    }
    EXPECT_EQ(1, manager->usersForToken(NSTR("token-kept")));
    EXPECT_EQ(-1, manager->usersForToken(NSTR("token-a-secret")));
    // The dropped session was closed and its message cancelled.
    EXPECT_FALSE(first->isStarted());
    EXPECT_EQ(0u, manager->messageCount());
    // Only now does the gateway answer; a message still live would see the answer in the loop.
    peer.release();
    ASSERT_TRUE(runUntil([&] { return peer.answersSent("slow") == 1; }));
    runFor(0.5);
    EXPECT_EQ(0, outcome->finishes);
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_TRUE(log.mentions("dropping gs conn"));
    EXPECT_FALSE(log.mentions("token-a-secret"));
    EXPECT_FALSE(log.mentions("token-unknown-secret"));
    loop->cancelPerformSelectorsWithTarget(first.get());
    (void)kept;
}

TEST(GatewayManagerRegistration, SharedManagerAndReporterComeFromTheClassFactory) {
    NRef<QDGSConnectionManager> shared = QDGSConnectionManager::sharedManager();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared.get(), QDGSConnectionManager::sharedManager().get());
    // The base connection asks the factory for its reporter by the interface's name.
    NRef<NObject> reporter = NClassFactory::shared()->createObject(kNClassFactoryName, QDConnInfoGS::kClass);
    ASSERT_TRUE(reporter);
    EXPECT_TRUE(reporter->cast(QDConnInfoGS::kClass));
    EXPECT_TRUE(ncast<QDConnInfoGSImpl>(reporter));
}

TEST(GatewayManagerThreads, RequestsAndReleasesFromSeveralThreadsKeepTheCount) {
    NRef<QDGSConnectionManager> manager = nnew<QDGSConnectionManager>();
    NRef<NString> tokens[] = {ns("token-1"), ns("token-2")};
    NRef<QDGSConnection> held = manager->connectionForToken(tokens[0].get(), nullptr);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            NString* token = tokens[t % 2].get();
            for (int i = 0; i < 200; ++i) {
                NRef<QDGSConnection> s = manager->connectionForToken(token, nullptr);
                if (token == tokens[0].get() && s.get() != held.get()) ++mismatches;
                manager->releaseConnectionForToken(token);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(1, manager->usersForToken(tokens[0].get()));
    EXPECT_EQ(0, manager->usersForToken(tokens[1].get()));
}

using GatewayConnectivityCheck = GatewayTest;

TEST_F(GatewayConnectivityCheck, ReportsTheFirstSettledStateAndDoesNotReconnect) {
    enum Address { kFakePlain, kFakeOverTLS, kRefusing };
    struct Case {
        const char* script;
        Address address;
        int32_t state;
    } cases[] = {
        {R"({"register": [{"plist": {"status": 0, "session_id": "s"}}]})", kFakePlain, kQDGSConnected},
        {"{}", kFakeOverTLS, kQDGSSSLError},  // the fake speaks no TLS
        {"{}", kRefusing, kQDGSNoConnection},
        {R"({"register": [{"body": "<html>maintenance</html>"}]})", kFakePlain, kQDGSServerError},
    };
    peers::RefusingLoopbackPort refusing;
    ASSERT_GT(refusing.port(), 0);
    for (const Case& c : cases) {
        peers::GatewayPeer gateway;
        ASSERT_TRUE(gateway.start(c.script));
        std::string address = gateway.url("/gs");
        if (c.address == kFakeOverTLS)
            address = "https://127.0.0.1:" + std::to_string(gateway.port()) + "/gs";
        if (c.address == kRefusing) address = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/gs";
        NRef<QDGSConnectivityCheck> check = nnew<QDGSConnectivityCheck>();
        NRef<NURL> url = NURL::URLWithString(ns(address).get());
        ASSERT_EQ(NResultOK, check->start(url.get(), NSTR("id"), NSTR("QD"), NSTR("1"), 0, nullptr, NSTR("d"),
                                          NSTR("d")));
        check->connection()->setRunLoop(loop.get());
        check->connection()->setTimeScale(kTimeScale);
        NRef<CheckReports> reports = nnew<CheckReports>();
        check->listeners().addMethod(reports.get(), &CheckReports::reported);
        check->retry();
        ASSERT_TRUE(runUntil([&] { return !reports->states.empty(); })) << address;
        runFor(0.1);  // a reconnect would be due after 5 ms (scaled): none may come
        EXPECT_EQ(std::vector<int32_t>{c.state}, reports->states) << address;
        EXPECT_FALSE(check->connection()->isStarted());
        EXPECT_EQ(kQDGSNoConnection, check->connection()->connectionState());
        size_t registers = 0;
        for (const std::string& line : gateway.requests())
            registers += line.find("/gs/register") != std::string::npos;
        EXPECT_EQ(c.address == kFakePlain ? 1u : 0u, registers) << address;
        loop->cancelPerformSelectorsWithTarget(check->connection().get());
    }
}

TEST_F(GatewayConnectivityCheck, RefusedAddressSettlesAtOnce) {
    NRef<QDGSConnectivityCheck> check = nnew<QDGSConnectivityCheck>();
    NRef<NURL> url = NURL::URLWithString(NSTR("ftp://gw.example.com/gs"));
    EXPECT_EQ(NResultFail,
              check->start(url.get(), NSTR("id"), NSTR("QD"), NSTR("1"), 0, nullptr, NSTR("d"), NSTR("d")));
    NRef<CheckReports> reports = nnew<CheckReports>();
    check->listeners().addMethod(reports.get(), &CheckReports::reported);
    check->retry();
    EXPECT_EQ(std::vector<int32_t>{kQDGSNoConnection}, reports->states);
}

}  // namespace
